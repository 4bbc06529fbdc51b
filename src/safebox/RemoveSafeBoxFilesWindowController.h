#pragma once

#include "safebox/SafeBoxWorkSheet.h"

// The sheet that deletes files of the open SafeBox with their thumbnails:
// Remove or Cancel, then the deletion with its progress. The callback gets
// what was deleted.
class RemoveSafeBoxFilesWindowController : public SafeBoxWorkSheet {
    Q_OBJECT
public:
    RemoveSafeBoxFilesWindowController(
        const QString &imagePath, const QString &safeBoxFolder, QWidget *parent = nullptr);

    // removeFilesWithSheedWindow:SourceFiles:CompletedBlock:
    void removeFilesWithSheedWindow(
        QWidget *window, const QList<SafeBoxFileWorker::Removal> &sourceFiles, WorkCompletedBlock completed);

    QWidget *choiceView = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnRemove_clicked();
    // Cancel on the progress page.
    void btnCancelRemoving();

private:
    QList<SafeBoxFileWorker::Removal> sourceFiles_;
};

#pragma once

#include "safebox/SafeBoxWorkSheet.h"

#include <QStringList>

#include <memory>

class SafeBoxMove;

// The sheet that takes library documents into the open SafeBox: Copy, Move
// or Cancel, then the copy with its progress; a move's sources are deleted
// once they are in the SafeBox, but for those that changed meanwhile or
// cannot be deleted, which stay and are named in the alert that follows.
// Library documents move as a SafeBoxMove, which takes those that went out
// of the library before the callback gets what was handled, and even when
// the sheet has gone.
class CopyFileToSafeBoxWindowController : public SafeBoxWorkSheet {
    Q_OBJECT
public:
    // init: the image; the mount point comes with setSafeBoxFolder.
    explicit CopyFileToSafeBoxWindowController(const QString &imagePath, QWidget *parent = nullptr);

    // copyFilesWithSheedWindow:SourceFiles:CompletedBlock: the documents'
    // file paths.
    void copyFilesWithSheedWindow(QWidget *window, const QStringList &sourceFiles, WorkCompletedBlock completed);
    // What Move does with library documents (the source files are theirs).
    void setMove(std::shared_ptr<SafeBoxMove> move) { move_ = std::move(move); }
    bool isMoveMode() const { return isMoveMode_; }
    QStringList sourceFiles() const { return sourceFiles_; }

    QWidget *choiceView = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnMove = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnCopy_clicked();
    void btnMove_clicked();
    // Cancel on the progress page.
    void btnCancelCopying();

protected:
    void showAlerts(const SafeBoxFileWorker::Result &result) override;

private:
    QStringList sourceFiles_;
    bool isMoveMode_ = false;
    std::shared_ptr<SafeBoxMove> move_;
};

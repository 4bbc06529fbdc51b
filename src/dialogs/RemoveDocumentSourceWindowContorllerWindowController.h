#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QProgressBar;

// The sheet that asks whether to take a document source or watched folder
// out of the library and, on Remove, does so. The caller learns through the
// completion whether the removal was made, and then tells the side bar.
class RemoveDocumentSourceWindowContorllerWindowController : public QDialog {
    Q_OBJECT
public:
    using CompletedBlock = std::function<void(bool removed)>;

    RemoveDocumentSourceWindowContorllerWindowController();

    // Asks as a sheet on `window`; `completed` runs once, when the sheet ends.
    void removeSourceWithPathTitleSheedWindowCompletedBlock(
        const QString &path, const QString &title, QWidget *window, CompletedBlock completed);

    void btnRemove();
    void btnCancel();

    QPushButton *removeButton() const { return btnRemove_; }
    QPushButton *cancelButton() const { return btnCancel_; }
    QString question() const;
    // What stays when the source goes: the folder and its files.
    QString detail() const;

private:
    void alertDidEndReturnCode(int returnCode);

    QString folderPath_;
    QString folderTitle_;
    CompletedBlock completedBlock_;
    QLabel *txtHint_ = nullptr;
    QLabel *txtDetail_ = nullptr;
    QProgressBar *progressIndicator_ = nullptr;
    QPushButton *btnRemove_ = nullptr;
    QPushButton *btnCancel_ = nullptr;
    QPushButton *btnRemoving_ = nullptr;
    bool ended_ = false;
};

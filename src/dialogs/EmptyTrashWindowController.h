#pragma once

#include "dialogs/TrashEmptying.h"

#include <QDialog>

#include <functional>
#include <memory>

class DocumentEdits;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The sheet that empties the library's Trash: asks first, then moves the
// files to the desktop's Trash with a progress bar, the current file's name
// and Cancel, and says at the end how many files stayed.
class EmptyTrashWindowController : public QDialog {
    Q_OBJECT
public:
    // The emptied documents are marked through `edits`, which must outlive
    // the sheet.
    explicit EmptyTrashWindowController(DocumentEdits &edits, QWidget *parent = nullptr);
    ~EmptyTrashWindowController() override;

    // Runs once, when the sheet closes, whatever came of it.
    void setupCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }

    void btnOKClick();
    // Tag 1: the progress page's Cancel, which stops the worker first.
    void btnCancelClick(int tag);
    // Escape and the window's close: the progress page's Cancel there.
    void reject() override;

    QString question() const;
    QString keptMessage() const;
    int progressValue() const;
    int progressMaximum() const;
    // The name of the file the progress page shows.
    QString currentFileName() const;
    // The page shown: 0 question, 1 progress, 2 the files that stayed.
    int page() const;

signals:
    // The worker has finished and its marks are saved.
    void emptied(int documents, int kept);

private:
    void runWorker();
    void finish(const TrashEmptying::Outcome &outcome);
    // Shows a page, the sheet resized to it keeping its top edge and centre.
    void showPage(int index);
    QWidget *makeQuestionPage();
    QWidget *makeProgressPage();
    QWidget *makeKeptPage();

    DocumentEdits &edits_;
    std::shared_ptr<TrashEmptying::Run> run_;
    // Whether the last progress posted has been shown: the worker moves
    // files faster than the sheet can paint them, so it posts only then.
    std::shared_ptr<std::atomic<bool>> progressShown_;
    std::function<void()> closeBlock_;
    QStackedWidget *pages_ = nullptr;
    QLabel *textField_ = nullptr;
    QLabel *textFileName_ = nullptr;
    QLabel *keptText_ = nullptr;
    QProgressBar *progressIndicator_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    int trashCount_ = 0;
};

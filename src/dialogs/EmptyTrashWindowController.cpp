/*
 * Runs a three-page dialog over a QStackedWidget: the question (0), the progress (1) and the
 * result (2). OK switches to the progress page and starts TrashEmptying with a listener. Its
 * counted and progress callbacks reach the window through workerreport, and its done callback
 * calls finish while the window still exists. finish emits emptied, then closes the dialog or
 * shows the result page. Every close runs the close block once, and destroying the dialog stops a
 * worker that is still running.
 */
#include "dialogs/EmptyTrashWindowController.h"

#include "controls/ScreenPlacement.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/WorkerReport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/StringFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using platform::localized;
using namespace std::chrono_literals;

namespace {

QPushButton *addButton(QHBoxLayout *row, const QString &title)
{
    auto *button = new QPushButton(localized(title));
    row->addWidget(button);
    return button;
}

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(14);
    return layout;
}

// A message of the sheet, wrapped to its width.
QLabel *addMessage(QVBoxLayout *layout, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    layout->addWidget(label);
    return label;
}

// The buttons along the bottom, to the right.
QHBoxLayout *addButtonRow(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    layout->addLayout(row);
    return row;
}

// A count as the window's status line writes it, in the user's number
// format ("1,029").
QString countText(qint64 count)
{
    return QLocale().toString(count);
}

} // namespace

EmptyTrashWindowController::EmptyTrashWindowController(DocumentEdits &edits, QWidget *parent)
    : QDialog(parent)
    , edits_(edits)
    , progressShown_(std::make_shared<std::atomic<bool>>(true))
{
    setWindowTitle(localized(QStringLiteral("Empty Trash")));
    setAccessibleName(windowTitle());
    // The question counts what the Trash holds now.
    trashCount_
        = int(DataBaseEngine::dataBaseEngine()
                  .countByObject(QStringLiteral("DBFileInfo"),
                      platform::objectstore::Predicate::parse(QStringLiteral("isTrash == YES && isNeedDelete == NO")))
                  .value);
    pages_ = new QStackedWidget(this);
    // The order added fixes the indices 0, 1 and 2 that showPage and page() use.
    pages_->addWidget(makeQuestionPage());
    pages_->addWidget(makeProgressPage());
    pages_->addWidget(makeKeptPage());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    connect(this, &QDialog::finished, this, [this] {
        // exchange empties closeBlock_ before calling it, so the block runs at most once.
        if (auto block = std::exchange(closeBlock_, nullptr))
            block();
    });
}

EmptyTrashWindowController::~EmptyTrashWindowController()
{
    // Stops the worker if the sheet goes while files are still moving.
    if (run_)
        TrashEmptying::stop(*run_);
}

QWidget *EmptyTrashWindowController::makeQuestionPage()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageLayout(page);
    textField_ = addMessage(layout, question());
    QHBoxLayout *row = addButtonRow(layout);
    QPushButton *cancel = addButton(row, QStringLiteral("Cancel"));
    QPushButton *ok = addButton(row, QStringLiteral("Empty Trash"));
    ok->setDefault(true);
    // Tag 0 closes at once with result 0; no worker is running yet.
    connect(cancel, &QPushButton::clicked, this, [this] { btnCancelClick(0); });
    connect(ok, &QPushButton::clicked, this, &EmptyTrashWindowController::btnOKClick);
    return page;
}

QWidget *EmptyTrashWindowController::makeProgressPage()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageLayout(page);
    textFileName_ = new QLabel;
    textFileName_->setTextFormat(Qt::PlainText);
    textFileName_->setMinimumWidth(380);
    textFileName_->setAccessibleName(localized(QStringLiteral("Current file")));
    progressIndicator_ = new QProgressBar;
    // A range of 0 to 0 shows a busy bar until `counted` sets the real range.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Emptying the Trash")));
    layout->addWidget(textFileName_);
    layout->addWidget(progressIndicator_);
    cancelButton_ = addButton(addButtonRow(layout), QStringLiteral("Cancel"));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { btnCancelClick(1); });
    return page;
}

QWidget *EmptyTrashWindowController::makeKeptPage()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageLayout(page);
    keptText_ = addMessage(layout);
    QPushButton *ok = addButton(addButtonRow(layout), QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    return page;
}

QString EmptyTrashWindowController::question() const
{
    // localizedCount picks the singular or plural string by trashCount_, and the count, in the
    // user's number format, fills its placeholder.
    return platform::format(platform::localizedCount(trashCount_, QStringLiteral("AreYouSureWantToDeleteOneStr"),
                                QStringLiteral("AreYouSureWantToDeleteStr")),
        countText(trashCount_));
}

QString EmptyTrashWindowController::keptMessage() const
{
    return keptText_->text();
}

int EmptyTrashWindowController::progressValue() const
{
    return progressIndicator_->value();
}

int EmptyTrashWindowController::progressMaximum() const
{
    return progressIndicator_->maximum();
}

QString EmptyTrashWindowController::currentFileName() const
{
    return textFileName_->text();
}

int EmptyTrashWindowController::page() const
{
    return pages_->currentIndex();
}

void EmptyTrashWindowController::showPage(int index)
{
    pages_->setCurrentIndex(index);
    screenplacement::resizeKeepingTopAndCentre(this, pages_->currentWidget()->sizeHint());
}

void EmptyTrashWindowController::btnOKClick()
{
    // The page changes first, so from the moment the worker runs, reject() routes Escape to
    // stopping it.
    showPage(1);
    runWorker();
}

void EmptyTrashWindowController::btnCancelClick(int tag)
{
    // The worker stops before its next file; the sheet closes once what it
    // did is marked, so whoever recounts the Trash then sees it.
    if (tag == 1) {
        // Stops the worker and disables Cancel; the sheet stays open until finish sees the outcome
        // as cancelled.
        if (run_)
            TrashEmptying::stop(*run_);
        cancelButton_->setEnabled(false);
        return;
    }
    done(0);
}

void EmptyTrashWindowController::reject()
{
    // Closing while files move would run the close block before their marks
    // are saved, and leave the worker going.
    if (page() == 1) {
        btnCancelClick(1);
        return;
    }
    // On the question and result pages, Escape closes with result 0.
    QDialog::reject();
}

void EmptyTrashWindowController::runWorker()
{
    QPointer<EmptyTrashWindowController> self(this);
    TrashEmptying::Listener listener;
    listener.counted = [self](int count) {
        workerreport::toWindow<EmptyTrashWindowController>(self, [count](EmptyTrashWindowController &window) {
            // Turns the busy bar into a real bar from 0 to `count`.
            window.progressIndicator_->setRange(0, count);
            window.progressIndicator_->setValue(0);
        });
    };
    listener.progress = [self, shown = progressShown_](int position, const QString &fileName) {
        // Throttles the reports: if the last one posted is not yet shown, this one is dropped. If
        // files 1, 2 and 3 come quickly, 1 is posted and 2 and 3 are dropped until the window has
        // set the flag back.
        if (!shown->exchange(false))
            return;
        workerreport::toWindow<EmptyTrashWindowController>(
            self, [shown, position, fileName](EmptyTrashWindowController &window) {
                window.textFileName_->setText(fileName);
                window.progressIndicator_->setValue(position);
                *shown = true;
            });
    };
    listener.done = [self](const TrashEmptying::Outcome &outcome) {
        // The window may be gone by the time the worker finishes, so the outcome is then ignored.
        if (self)
            self->finish(outcome);
    };
    run_ = TrashEmptying::start(edits_, std::move(listener));
}

void EmptyTrashWindowController::finish(const TrashEmptying::Outcome &outcome)
{
    // Emitted before any close, so listeners have the counts before the close block runs.
    emit emptied(int(outcome.emptied.size()), int(outcome.kept.size()));
    // A cancelled run closes with 0 even if some files were already moved; the counts went out in
    // emitted().
    if (outcome.cancelled) {
        done(0);
        return;
    }
    // A refusal means no file was moved; the reason is shown on the result page.
    if (!outcome.refusal.isEmpty()) {
        keptText_->setText(platform::format(
            localized(QStringLiteral("The Trash could not be emptied, so no file was moved: %@")), outcome.refusal));
        showPage(2);
        return;
    }
    if (outcome.kept.isEmpty()) {
        // Every file was moved: the sheet waits 500 ms before closing with result 1.
        platform::dispatch::after(500ms, this, [this] { done(1); });
        return;
    }
    // Some files stayed. The plural follows kept.size(), and the OK button on the result page
    // closes the sheet with result 1.
    keptText_->setText(platform::format(
        platform::localizedCount(outcome.kept.size(),
            QStringLiteral("%@ file could not be moved to the Trash; it stays in the library's Trash."),
            QStringLiteral("%@ files could not be moved to the Trash; they stay in the library's Trash.")),
        countText(outcome.kept.size())));
    showPage(2);
}

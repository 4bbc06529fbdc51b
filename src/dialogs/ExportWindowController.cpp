/*
 * A window-modal dialog that runs a library export on a background context and reports how it
 * ended. start makes the export root and hands a shared Job to a background lookup. The worker
 * reports progress through Job::post, which keeps at most one hand-over waiting for the main
 * queue, and the final outcome is dispatched to end on the main queue. Job reaches the dialog only
 * through a QPointer, so hand-overs that arrive after the dialog is destroyed do nothing. end
 * closes the dialog, reveals the root unless it was removed, and opens a report built by
 * endReport.
 */
#include "dialogs/ExportWindowController.h"

#include "controls/FileManagerReveal.h"
#include "database/QWCoreDataAction.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

using platform::localized;

namespace {

constexpr int kSheetWidth = 420;

} // namespace

// The export as its worker and the sheet share it. The worker hands on only
// the latest progress: while one hand-over waits for the main queue, later
// progress replaces its content instead of queueing more. Hand-overs come
// at most once a frame: waking the main thread for every small document
// cost the worker more than copying it.
struct ExportWindowController::Job {
    // 16 ms, about one frame at 60 Hz.
    static constexpr qint64 kHandOverNanoseconds = 16'000'000;

    explicit Job(QString root)
        : exporter(std::move(root))
    {
        sinceHandOver.start();
    }

    // Runs on the worker thread.
    void post(const ExportProgress &progress)
    {
        std::lock_guard lock(mutex);
        latest = progress;
        // A report with done == 0, which carries the first total, is handed over unless one is
        // already waiting. Otherwise, while a hand-over waits or less than 16 ms have passed, the
        // progress only replaces `latest`.
        if (posted || (progress.done > 0 && sinceHandOver.nsecsElapsed() < kHandOverNanoseconds))
            return;
        posted = true;
        sinceHandOver.restart();
        // The lambda holds a strong reference taken from `self`, which keeps the Job alive until
        // the closure has run.
        platform::dispatch::async(platform::dispatch::mainQueue(), [self = self.lock()] {
            if (!self)
                return;
            // The progress is copied under the lock and shown outside it, so the worker never
            // waits on the widgets.
            ExportProgress progress;
            {
                std::lock_guard lock(self->mutex);
                progress = self->latest;
                // Clearing `posted` lets the next post schedule a new hand-over.
                self->posted = false;
            }
            if (self->sheet)
                self->sheet->showProgress(progress);
        });
    }

    LibraryExport exporter;
    std::weak_ptr<Job> self;
    // The QPointer becomes null once the dialog is destroyed.
    QPointer<ExportWindowController> sheet; // read on the main thread only
    std::mutex mutex;
    ExportProgress latest;
    // True while a hand-over is waiting for the main queue.
    bool posted = false;
    QElapsedTimer sinceHandOver;
};

ExportWindowController::ExportWindowController(const QString &chosenFolder, QWidget *parent)
    : QDialog(parent)
    , chosenFolder_(chosenFolder)
    , revealer_([](const QString &path) { revealInFileManager(path); })
{
    setWindowTitle(localized(QStringLiteral("Export")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSheetWidth);
    auto *layout = new QVBoxLayout(this);
    txtHint_ = new QLabel(this);
    txtHint_->setTextFormat(Qt::PlainText);
    txtHint_->setAccessibleName(localized(QStringLiteral("Document being exported")));
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setTextVisible(false);
    // A 0 to 0 range shows a busy indicator until the first progress arrives.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Export progress")));
    cancelButton_ = new QPushButton(localized(QStringLiteral("Cancel")), this);
    cancelButton_->setAccessibleName(localized(QStringLiteral("Cancel the export")));
    connect(cancelButton_, &QPushButton::clicked, this, &ExportWindowController::btnCancel);
    layout->addWidget(txtHint_);
    layout->addWidget(progressIndicator_);
    layout->addWidget(cancelButton_, 0, Qt::AlignRight);
}

ExportWindowController::~ExportWindowController()
{
    // The worker holds its own reference to the Job, so it runs on until it sees the cancel; since
    // `sheet` is then null, its end is dropped.
    if (job_)
        job_->exporter.cancel();
}

bool ExportWindowController::start(QString *error)
{
    exportFolder_ = LibraryExport::makeExportRoot(chosenFolder_, error);
    if (exportFolder_.isEmpty())
        return false;
    job_ = std::make_shared<Job>(exportFolder_);
    // `self` must be set before the worker starts, because post relies on self.lock().
    job_->self = job_;
    job_->sheet = this;
    // The lambda copies job_, sharing ownership of the Job with the dialog.
    QWCoreDataAction::lookupWithBlockWithBackground([job = job_](platform::objectstore::ManagedObjectContext &context) {
        const ExportOutcome outcome
            = job->exporter.run(context, [&job](const ExportProgress &progress) { job->post(progress); });
        // The outcome is copied into the closure, so it is valid on the main queue.
        platform::dispatch::async(platform::dispatch::mainQueue(), [job, outcome] {
            if (job->sheet)
                job->sheet->end(outcome);
        });
    });
    return true;
}

void ExportWindowController::btnCancel()
{
    if (job_)
        job_->exporter.cancel();
    // The dialog stays open until end is called.
    cancelButton_->setEnabled(false);
}

void ExportWindowController::showProgress(const ExportProgress &progress)
{
    txtHint_->setText(progress.title);
    // Clamped because QProgressBar takes int. The total can also drop during the copy, as trashed
    // documents and folders that cannot be entered are taken out of it.
    progressIndicator_->setRange(0, int(std::min<qint64>(progress.total, INT_MAX)));
    progressIndicator_->setValue(int(std::min<qint64>(progress.done, INT_MAX)));
}

QString ExportWindowController::failureMessage(qint64 notExported)
{
    if (notExported <= 0)
        return {};
    return platform::localizedCount(notExported, QStringLiteral("%1 document was not exported."),
               QStringLiteral("%1 documents were not exported."))
               .arg(notExported)
        + QLatin1Char(' ') + localized(QStringLiteral("The log names each one and why."));
}

namespace {

constexpr int kTitlesInMessage = 10;

QString exportedText(const ExportOutcome &outcome)
{
    // A cancelled export reports its count as cancelled, even when the count is zero.
    if (outcome.cancelled)
        return platform::localizedCount(outcome.exported, QStringLiteral("The export was cancelled after %1 document."),
            QStringLiteral("The export was cancelled after %1 documents."))
            .arg(outcome.exported);
    if (outcome.exported == 0)
        return localized(QStringLiteral("No document was exported."));
    return platform::localizedCount(
        outcome.exported, QStringLiteral("%1 document was exported."), QStringLiteral("%1 documents were exported."))
        .arg(outcome.exported);
}

QString leftOutText(qint64 leftOut)
{
    return platform::localizedCount(leftOut,
        QStringLiteral("%1 document is in no collection or folder and was left out:"),
        QStringLiteral("%1 documents are in no collection or folder and were left out:"))
        .arg(leftOut);
}

// The titles, one a line; those beyond `shown` are counted, not named.
QString titleLines(const QStringList &titles, qint64 count, int shown)
{
    // For example, with 25 titles, a count of 25 and `shown` 10, this gives 10 lines and then "and
    // 15 more". The count can exceed the titles held, so the details can also end with such a
    // line.
    QStringList lines = titles.mid(0, shown);
    if (count > lines.size())
        lines.append(localized(QStringLiteral("and %1 more")).arg(count - lines.size()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ExportWindowController::EndReport ExportWindowController::endReport(const ExportOutcome &outcome)
{
    EndReport report;
    report.text = exportedText(outcome);
    QStringList parts;
    if (outcome.leftOut > 0) {
        parts.append(leftOutText(outcome.leftOut) + QLatin1Char('\n')
            + titleLines(outcome.leftOutTitles, outcome.leftOut, kTitlesInMessage));
        // Details are added only when the message cannot name every left-out document.
        if (outcome.leftOut > kTitlesInMessage)
            report.details = titleLines(outcome.leftOutTitles, outcome.leftOut, int(outcome.leftOutTitles.size()));
    }
    if (const QString failures = failureMessage(outcome.notExported); !failures.isEmpty())
        parts.append(failures);
    report.informative = parts.join(QStringLiteral("\n\n"));
    // A warning icon is used whenever any document was left out or not exported.
    report.warns = outcome.leftOut > 0 || outcome.notExported > 0;
    return report;
}

void ExportWindowController::end(const ExportOutcome &outcome)
{
    // Releases the dialog's reference; the worker's closure holds the last one.
    job_.reset();
    emit exportEnded(outcome);
    close();
    // When the root was removed, there is nothing left to reveal.
    if (revealer_ && !outcome.rootRemoved)
        revealer_(exportFolder_);
    const EndReport report = endReport(outcome);
    // The box is parented to the dialog's parent, so it outlives the closed dialog.
    auto *alert = new QMessageBox(report.warns ? QMessageBox::Warning : QMessageBox::Information,
        localized(QStringLiteral("Export")), report.text, QMessageBox::Ok, parentWidget());
    alert->setObjectName(QStringLiteral("exportReport"));
    // Titles are the user's text, never markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(report.informative);
    alert->setDetailedText(report.details);
    alert->setWindowModality(Qt::WindowModal);
    // With this attribute the box deletes itself when closed; open() does not block.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

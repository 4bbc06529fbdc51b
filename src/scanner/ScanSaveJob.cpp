/*
 * Runs one save of pages: start copies the pages, the format and the shared cancel flag into a
 * task on a global queue that calls scansaving::writePages. Progress after each page, and the
 * final result, come back through callbacks made by tiedFromWorker for this job. The progress
 * sheet is built at construction but opens only if the save is still running after 400 ms.
 * Cancelling sets the shared flag, and the writer's page callback then returns false. finished
 * reports a cancel only when no file was written.
 */
#include "scanner/ScanSaveJob.h"

#include "controls/INAppStoreWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dispatch = platform::dispatch;
using platform::localized;
using platform::tiedFromWorker;

namespace {

// A save quicker than this finishes without a sheet flashing up.
constexpr std::chrono::milliseconds kShowProgressAfter(400);

QString progressText(int written, qsizetype total)
{
    // Names the page being written: with 0 written of 3 it reads "Saving page 1 of 3…".
    return localized(QStringLiteral("Saving page %1 of %2…")).arg(written + 1).arg(total);
}

} // namespace

ScanSaveJob::ScanSaveJob(INAppStoreWindow *window, QList<scansaving::Page> pages, scansaving::Format format)
    : window_(window)
    , pages_(std::move(pages))
    , format_(format)
{
    makeProgressSheet(window);
}

void ScanSaveJob::makeProgressSheet(QWidget *window)
{
    progressSheet_ = new QDialog(window);
    progressSheet_->setWindowTitle(localized(QStringLiteral("Save")));
    progressSheet_->setAccessibleName(localized(QStringLiteral("Saving the pages")));
    progressSheet_->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(progressSheet_);
    progressLabel_ = new QLabel(progressText(0, pages_.size()), progressSheet_);
    layout->addWidget(progressLabel_);
    progressBar_ = new QProgressBar(progressSheet_);
    progressBar_->setAccessibleName(localized(QStringLiteral("Pages saved")));
    // One step per page.
    progressBar_->setRange(0, int(pages_.size()));
    progressBar_->setValue(0);
    progressBar_->setMinimumWidth(300);
    layout->addWidget(progressBar_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(localized(QStringLiteral("Cancel")), progressSheet_);
    cancelButton_->setAccessibleName(localized(QStringLiteral("Cancel the save")));
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, &ScanSaveJob::cancel);
    // Escape and closing the sheet cancel as the button does.
    connect(progressSheet_, &QDialog::rejected, this, &ScanSaveJob::cancel);
}

ScanSaveJob::~ScanSaveJob()
{
    // A worker still running sees the flag at its next page.
    cancelled_->store(true);
    // The QPointer is null when the window went first and took the sheet with it.
    delete progressSheet_.data();
}

void ScanSaveJob::start()
{
    // A second start does nothing.
    if (running_)
        return;
    running_ = true;
    dispatch::after(kShowProgressAfter, this, [this] { showProgressSheet(); });
    const auto written = tiedFromWorker(this, [this](int count) { pageWritten(count); });
    const auto finished
        = tiedFromWorker(this, [this](const QStringList &paths, const QString &error) { done(paths, error); });
    // The worker gets copies, and the shared pointer keeps the flag alive even after the job is
    // gone.
    const auto pages = pages_;
    const auto format = format_;
    const auto cancelled = cancelled_;
    dispatch::async(dispatch::globalQueue(), [written, finished, pages, format, cancelled] {
        const auto onPage = [written, cancelled](int count) {
            written(count);
            // false once cancelled, which asks writePages to stop.
            return !cancelled->load();
        };
        QString error;
        const QStringList paths = scansaving::writePages(pages, format, scansaving::scansFolder(), onPage, &error);
        finished(paths, error);
    });
}

void ScanSaveJob::cancel()
{
    cancelled_->store(true);
    // The flag is set even before start or after the save has finished; only the sheet's text
    // waits for a running save.
    if (!running_ || !progressSheet_)
        return;
    progressLabel_->setText(localized(QStringLiteral("Cancelling…")));
    cancelButton_->setEnabled(false);
}

void ScanSaveJob::pageWritten(int written)
{
    // After a cancel the bar stays where it stopped, under "Cancelling…".
    if (!running_ || cancelled_->load() || !progressSheet_)
        return;
    progressBar_->setValue(written);
    // With all 3 of 3 written, the label keeps "Saving page 3 of 3…" instead of naming a fourth
    // page.
    if (written < pages_.size())
        progressLabel_->setText(progressText(written, pages_.size()));
}

void ScanSaveJob::showProgressSheet()
{
    // The delayed call does nothing when the save has already finished.
    if (!running_ || !progressSheet_ || progressSheet_->isVisible())
        return;
    progressSheet_->open();
    if (window_)
        window_->positionSheet(progressSheet_);
}

void ScanSaveJob::done(const QStringList &paths, const QString &error)
{
    running_ = false;
    if (progressSheet_)
        progressSheet_->hide();
    // A cancel that came after every page was written still reports the files as saved.
    emit finished(paths, error, cancelled_->load() && paths.isEmpty());
}

/*
 * Builds the progress page the copy and remove sheets share, makes the worker when a subclass
 * starts its work, and gives out the worker's progress and completion callbacks for this sheet. A
 * subclass sets its hooks and completion callback, then calls startWork(total), which shows the
 * progress page and makes a worker carrying the hooks as set at that moment. Progress updates the
 * status line and bar. Completion fills the bar, drops the worker so the sheet is no longer busy,
 * shows any alert, ends the sheet, then calls the stored callback.
 */
#include "safebox/SafeBoxWorkSheet.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Tied.h"
#include "safebox/SafeBoxForms.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

using namespace safeboxforms;
using platform::localized;

namespace {

constexpr int kSheetWidth = 420;

} // namespace

SafeBoxWorkSheet::SafeBoxWorkSheet(const QString &imagePath, const QString &safeBoxFolder, QWidget *parent)
    : SafeBoxSheet(parent)
    , imagePath_(imagePath)
    , safeBoxFolder_(safeBoxFolder)
{
    buildStatusPage();
}

void SafeBoxWorkSheet::buildStatusPage()
{
    statuView = makePage(localized(QStringLiteral("Progress")), kSheetWidth);
    txtCopyingHint = addText(statuView, {});
    txtCopyingHint->setTextFormat(Qt::PlainText);
    txtCopyingHint->setWordWrap(false);
    // The status line does not wrap, so this width is what the elided text in progressBlock fits
    // into.
    txtCopyingHint->setMinimumWidth(kSheetWidth - 40);
    progressIndicator = addProgress(statuView, false);
    // Each sheet connects this button to its own cancel action.
    btnCancelWork = addButton(addButtonRow(statuView), localized(QStringLiteral("Cancel")));
    addPage(statuView);
}

void SafeBoxWorkSheet::cancel()
{
    // Before startWork or after completion there is no worker, and nothing happens.
    if (!worker_)
        return;
    worker_->cancel();
    // The work stops after the current item and the completion callback still comes; a second
    // press has nothing more to do.
    btnCancelWork->setEnabled(false);
}

std::shared_ptr<SafeBoxFileWorker> SafeBoxWorkSheet::startWork(int total)
{
    progressIndicator->setRange(0, total);
    progressIndicator->setValue(0);
    showPage(statuView);
    worker_ = std::make_shared<SafeBoxFileWorker>(imagePath_, safeBoxFolder_);
    // The hooks are copied into the worker now, so setting them after startWork does not reach
    // this worker.
    worker_->setBeforeOriginalGoes(beforeOriginalGoes_);
    worker_->setAfterCopyNoted(afterCopyNoted_);
    return worker_;
}

SafeBoxFileWorker::ProgressBlock SafeBoxWorkSheet::progressBlock()
{
    return platform::tied(this, [this](const QString &status, int handled, int) {
        // A name may hold a line break; the status line shows one line.
        QString line = status;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Eliding in the middle keeps both the start and the end of a long name in view at the
        // label's current width.
        txtCopyingHint->setText(
            txtCopyingHint->fontMetrics().elidedText(line, Qt::ElideMiddle, txtCopyingHint->width()));
        // The accessible name keeps the whole line that the elided text cuts.
        txtCopyingHint->setAccessibleName(line);
        progressIndicator->setValue(handled);
    });
}

SafeBoxFileWorker::CompletedBlock SafeBoxWorkSheet::completedBlock()
{
    return platform::tied(this, [this](const SafeBoxFileWorker::Result &result) {
        progressIndicator->setValue(progressIndicator->maximum());
        // With the worker gone, isBusy is false, so the sheet can end.
        worker_.reset();
        // Copied before endSheet, which closes the sheet and runs the sheet's own end callback
        // before this one.
        const WorkCompletedBlock completed = completedBlock_;
        showAlerts(result);
        endSheet(Accepted);
        if (completed)
            completed(result);
    });
}

void SafeBoxWorkSheet::showAlerts(const SafeBoxFileWorker::Result &result)
{
    if (result.error.isEmpty())
        return;
    auto *alert = new QMessageBox(
        QMessageBox::Warning, localized(QStringLiteral("SafeBox")), result.error, QMessageBox::Ok, parentWidget());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

/*
 * Runs the merge sheet. The constructor builds a two-page stack: an indeterminate progress bar
 * with Cancel, then a wrapping text label with Done. mergePDFWithCompletedBlock starts a PDFMerge
 * whose completion lands in onMerged. onMerged either shows an apology or places the file into the
 * library on a background queue and inserts its record back on the main queue. Cancellation is
 * held both in cancelled_ and in the PDFMerge's own flag, and each step after the merge checks
 * them, so a cancelled or destroyed sheet inserts no record and discards a file already placed.
 */
#include "dialogs/MergePDFWindowController.h"

#include "controls/ScreenPlacement.h"
#include "dialogs/MergedDocument.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Tied.h"
#include "support/PDFMerge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using platform::localized;

namespace {

// Puts content above a row with the button pushed to the right; the returned page has no parent
// until the stack adopts it.
QWidget *pageWith(QWidget *content, QPushButton *button)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(14);
    layout->addWidget(content);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    return widget;
}

// The result page's text: a merge that left files out says which and why.
QString mergedText(const QStringList &skipped)
{
    if (skipped.isEmpty())
        return localized(QStringLiteral("The PDFs were merged into a new document of the library."));
    return localized(
               QStringLiteral("The new document of the library holds only some of the PDFs; these were left out:"))
        + QStringLiteral("\n\n") + skipped.join(QLatin1Char('\n'));
}

} // namespace

MergePDFWindowController::MergePDFWindowController(
    const QStringList &paths, const platform::objectstore::ObjectID &node, const QStringList &tags, QWidget *parent)
    : QDialog(parent)
    , filePaths_(paths)
    , dbNode_(node)
    , tags_(tags)
{
    setWindowTitle(localized(QStringLiteral("Merge PDF")));
    setAccessibleName(windowTitle());
    progress_ = new QProgressBar;
    // A 0..0 range shows a busy bar while the merge runs; showResult and btnCancelClick switch to
    // 0..1 to stop it.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMinimumWidth(360);
    progress_->setAccessibleName(localized(QStringLiteral("Merging")));
    auto *cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    connect(cancel, &QPushButton::clicked, this, &MergePDFWindowController::btnCancelClick);
    txtHint_ = new QLabel;
    txtHint_->setWordWrap(true);
    txtHint_->setMinimumWidth(360);
    auto *finished = new QPushButton(localized(QStringLiteral("Done")));
    finished->setDefault(true);
    connect(finished, &QPushButton::clicked, this, &MergePDFWindowController::btnFinishedClick);
    // Page 0 is the progress page and page 1 the result page; page() and showResult depend on this
    // order of addWidget calls.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(pageWith(progress_, cancel));
    pages_->addWidget(pageWith(txtHint_, finished));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

MergePDFWindowController::~MergePDFWindowController()
{
    // A merge still running when the sheet goes away is told to stop.
    if (pdfMerge_)
        pdfMerge_->setIsCancel(true);
}

int MergePDFWindowController::page() const
{
    return pages_->currentIndex();
}

QString MergePDFWindowController::hint() const
{
    return txtHint_->text();
}

void MergePDFWindowController::mergePDFWithCompletedBlock(std::function<void()> completed)
{
    completedBlock_ = std::move(completed);
    // Each call makes a new PDFMerge; titles_ is read here, so setDocumentTitles must come first
    // for failures to name the files by title.
    pdfMerge_ = std::make_shared<PDFMerge>(filePaths_);
    pdfMerge_->setInputNames(titles_);
    pdfMerge_->setCompletedBlock(platform::tied(this, [this](const QString &mergedPath) { onMerged(mergedPath); }));
    pdfMerge_->mergeWaitUntilDone(false);
}

void MergePDFWindowController::onMerged(const QString &mergedPath)
{
    // A cancel from either side drops the result before anything is placed in the library.
    if (cancelled_ || pdfMerge_->isCancel())
        return;
    if (mergedPath.isEmpty()) {
        // Unusable inputs stay unusable: only a failed write is worth another try.
        const QStringList errors = pdfMerge_->errors();
        // The retry wording is chosen when the merge gave no errors or its write failed; otherwise
        // the sheet says none of the files could be merged and lists the errors.
        showApology(errors.join(QLatin1Char('\n')), errors.isEmpty() || pdfMerge_->writeFailed());
        return;
    }
    // The preview comes from the helper process and the move may copy across
    // file systems: neither runs on the interface thread.
    QPointer<MergePDFWindowController> self(this);
    platform::dispatch::async(platform::dispatch::globalQueue(), [self, mergedPath] {
        const mergeddocument::Placed placed = mergeddocument::placeInLibrary(mergedPath);
        platform::dispatch::async(platform::dispatch::mainQueue(), [self, placed] {
            // A file already moved into the library is taken out again when nothing will record
            // it.
            if (!self || self->cancelled_) {
                mergeddocument::discard(placed);
                return;
            }
            if (!placed.ok()) {
                self->showApology(placed.error);
                return;
            }
            QString error;
            const platform::objectstore::ObjectID document
                = mergeddocument::insertRecord(placed, self->dbNode_, self->tags_, &error);
            if (document.isNull()) {
                self->showApology(error);
                return;
            }
            self->merged_ = document;
            // Errors left after a successful merge are the files it skipped; mergedText lists them
            // under the partial-result wording.
            self->showResult(mergedText(self->pdfMerge_->errors()));
            emit self->mergeEnded(true);
        });
    });
}

void MergePDFWindowController::showApology(const QString &reason, bool mayRetry)
{
    // The heading depends on mayRetry; any reason follows after a blank line.
    QString text = localized(mayRetry ? QStringLiteral("Sorry the merge is failed, please try it again.")
                                      : QStringLiteral("None of the chosen files could be merged:"));
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    showResult(text);
    emit mergeEnded(false);
}

void MergePDFWindowController::showResult(const QString &text)
{
    progress_->setRange(0, 1);
    txtHint_->setText(text);
    pages_->setCurrentIndex(1);
    // The result page is usually a different size from the progress page, so the sheet is resized
    // to its size hint.
    screenplacement::resizeKeepingTopAndCentre(this, pages_->currentWidget()->sizeHint());
}

void MergePDFWindowController::btnFinishedClick()
{
    // The block is cleared with std::exchange before it runs, so a second click cannot run it
    // again.
    done(1);
    if (auto completed = std::exchange(completedBlock_, nullptr))
        completed();
}

void MergePDFWindowController::btnCancelClick()
{
    // Set before done(0), so a late merge result or main-queue step sees it and stops;
    // completedBlock_ is never called on this path.
    cancelled_ = true;
    if (pdfMerge_)
        pdfMerge_->setIsCancel(true);
    progress_->setRange(0, 1);
    done(0);
}

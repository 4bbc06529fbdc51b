/*
 * Builds a dialog of two stacked pages: a choice page with two check boxes and Rebuild, and a
 * building page with a hint label and a busy bar. btnRebuild switches to the building page and
 * sends the work to a global dispatch queue, either previews of the given documents (runItems) or
 * the ticked index and previews (runChosen). The worker and the window share one Work through a
 * shared_ptr, so the cancel flag and the completion outlive a closed window. Updates reach the
 * window through a QPointer, which goes null once the window is destroyed. The dialog closes with
 * done(1) and emits rebuildEnded only when the work was not cancelled.
 */
#include "dialogs/RebuildContentWindowController.h"

#include "contentindex/QWIndexManager.h"
#include "controls/ScreenPlacement.h"
#include "dialogs/PreviewRebuild.h"
#include "dialogs/WorkerReport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StringFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using platform::localized;

// What the worker shares with the window: the window may close first.
struct RebuildContentWindowController::Work {
    // Atomic because the main thread sets it (Cancel, destructor) while the worker thread reads
    // it, and it is passed by reference into PreviewRebuild::rebuild.
    std::atomic<bool> cancel {false};
    // Set only by the documents constructor; runItems takes it out with std::exchange, so it runs
    // at most once.
    std::function<void()> completed;
};

RebuildContentWindowController::RebuildContentWindowController(QWidget *parent)
    : QDialog(parent)
    , work_(std::make_shared<Work>())
{
    build();
}

RebuildContentWindowController::RebuildContentWindowController(
    const std::vector<platform::objectstore::ObjectID> &documents, std::function<void()> completed, QWidget *parent)
    : QDialog(parent)
    , work_(std::make_shared<Work>())
    , needRebuildItems_(documents)
{
    work_->completed = std::move(completed);
    // The pages must exist before btnRebuild, which switches to the building page and reads the
    // check boxes.
    build();
    // With documents the choice page is skipped and work starts at once; an empty list leaves the
    // choice page showing.
    if (!needRebuildItems_.empty())
        btnRebuild();
}

RebuildContentWindowController::~RebuildContentWindowController()
{
    // A worker still running sees the flag through its own copy of work_, so a window destroyed
    // mid-rebuild stops the work and skips done(1).
    work_->cancel = true;
}

void RebuildContentWindowController::build()
{
    setWindowTitle(localized(QStringLiteral("Rebuild")));
    setAccessibleName(windowTitle());
    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeChoicePage());
    pages_->addWidget(makeBuildingPage());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // Both boxes start unticked, so Rebuild starts disabled.
    btnChangeClick();
}

QWidget *RebuildContentWindowController::makeChoicePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(new QLabel(localized(QStringLiteral("Choose what to rebuild:"))));
    btnIndexChecker_ = new QCheckBox(localized(QStringLiteral("Content index")));
    btnPreviewChecker_ = new QCheckBox(localized(QStringLiteral("Previews of all documents")));
    for (QCheckBox *box : {btnIndexChecker_, btnPreviewChecker_}) {
        connect(box, &QCheckBox::toggled, this, &RebuildContentWindowController::btnChangeClick);
        layout->addWidget(box);
    }
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    // Tag 1: nothing is running on the choice page, so Cancel only closes.
    connect(cancel, &QPushButton::clicked, this, [this] { btnCancel(1); });
    btnRebuild_ = new QPushButton(localized(QStringLiteral("Rebuild")));
    btnRebuild_->setDefault(true);
    connect(btnRebuild_, &QPushButton::clicked, this, &RebuildContentWindowController::btnRebuild);
    row->addWidget(cancel);
    row->addWidget(btnRebuild_);
    layout->addSpacing(8);
    layout->addLayout(row);
    return page;
}

QWidget *RebuildContentWindowController::makeBuildingPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 16);
    txtHint_ = new QLabel;
    txtHint_->setTextFormat(Qt::PlainText);
    txtHint_->setMinimumWidth(360);
    txtHint_->setAccessibleName(localized(QStringLiteral("Document being rebuilt")));
    progressIndicator_ = new QProgressBar;
    // A 0..1 range draws an idle bar; showBuildingView switches it to 0..0, which draws a busy
    // bar.
    progressIndicator_->setRange(0, 1);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setAccessibleName(localized(QStringLiteral("Rebuilding")));
    layout->addWidget(txtHint_);
    layout->addWidget(progressIndicator_);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    // Tag 2 also raises the cancel flag, so the worker stops and its closing steps skip done(1).
    connect(cancel, &QPushButton::clicked, this, [this] { btnCancel(2); });
    row->addWidget(cancel);
    layout->addLayout(row);
    return page;
}

QString RebuildContentWindowController::hint() const
{
    return txtHint_->text();
}

bool RebuildContentWindowController::isBuilding() const
{
    // Index 1 is the building page, the second page added in build.
    return pages_->currentIndex() == 1;
}

void RebuildContentWindowController::btnChangeClick()
{
    btnRebuild_->setEnabled(btnIndexChecker_->isChecked() || btnPreviewChecker_->isChecked());
}

void RebuildContentWindowController::btnCancel(int tag)
{
    // Tags other than 1 and 2 do nothing.
    if (tag == 2)
        work_->cancel = true;
    if (tag == 1 || tag == 2)
        done(0);
}

void RebuildContentWindowController::showBuildingView()
{
    pages_->setCurrentIndex(1);
    // Fits the window to the building page's size hint while keeping its top edge and horizontal
    // centre in place.
    screenplacement::resizeKeepingTopAndCentre(this, pages_->currentWidget()->sizeHint());
    progressIndicator_->setRange(0, 0);
}

void RebuildContentWindowController::btnRebuild()
{
    showBuildingView();
    // needRebuildItems_ is filled only by the documents constructor.
    if (!needRebuildItems_.empty())
        runItems();
    else
        runChosen(btnIndexChecker_->isChecked(), btnPreviewChecker_->isChecked());
}

PreviewRebuild::Progress RebuildContentWindowController::progressIn(QPointer<RebuildContentWindowController> self)
{
    // Runs on the worker thread once per document; the title is captured by value because the
    // update may run after this call returns.
    return [self](const QString &title) {
        workerreport::toWindow<RebuildContentWindowController>(self, [title](RebuildContentWindowController &window) {
            window.txtHint_->setText(platform::format(localized(QStringLiteral("Rebuild Preview(\"%@\")")), title));
        });
    };
}

void RebuildContentWindowController::runItems()
{
    QPointer<RebuildContentWindowController> self(this);
    // The lambda copies work_ and the item list, so the worker thread never reads members of a
    // window that may already be gone.
    platform::dispatch::async(platform::dispatch::globalQueue(), [self, work = work_, items = needRebuildItems_] {
        PreviewRebuild::rebuild(PreviewRebuild::targetsOf(items), work->cancel, progressIn(self));
        platform::dispatch::async(platform::dispatch::mainQueue(), [self, work] {
            // self is null once the window is destroyed; cancel is set by Cancel or by the
            // destructor; either one skips done(1).
            if (self && !work->cancel) {
                emit self->rebuildEnded();
                self->done(1);
            }
            // Runs the completion even after a cancel or a closed window, and clears it so it
            // cannot run a second time.
            if (auto completed = std::exchange(work->completed, nullptr))
                completed();
        });
    });
}

void RebuildContentWindowController::runChosen(bool index, bool previews)
{
    QPointer<RebuildContentWindowController> self(this);
    platform::dispatch::async(platform::dispatch::globalQueue(), [self, work = work_, index, previews] {
        // The index is rebuilt before the previews, and each step is skipped once cancel is set.
        if (index && !work->cancel) {
            workerreport::toWindow<RebuildContentWindowController>(self, [](RebuildContentWindowController &window) {
                window.txtHint_->setText(localized(QStringLiteral("Rebuilding the content index...")));
            });
            QWIndexManager::indexManager().rebuildAndWait();
        }
        if (previews && !work->cancel) {
            PreviewRebuild::rebuild(PreviewRebuild::allTargets(), work->cancel, progressIn(self));
        }
        // cancel is read only when this update runs, so a cancel between the end of the work and
        // this point still keeps the window from ending with done(1).
        workerreport::toWindow<RebuildContentWindowController>(self, [work](RebuildContentWindowController &window) {
            if (work->cancel)
                return;
            emit window.rebuildEnded();
            window.done(1);
        });
    });
}

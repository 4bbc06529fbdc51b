/*
 * Routes each add-files request from the notification centre into one queued import, drives the
 * import's visible stages and handles the stop alert. The constructor registers every observer.
 * onAddFilesToLibrary completes the request from the side bars' selection. It then picks an
 * operation: either it opens the ask sheet, whose answer comes back through askWindowSheetDidEnd,
 * or it hands the request to enqueue_. Status notifications show the Importing node and progress
 * view, and the save-finished stage runs finishBatch, which tears the view down, selects and names
 * nodes, wakes the index and shows the hint. Each side-bar call goes to sideBars_ when set, else
 * to the no-op noSideBars_.
 */
#include "importing/ImportCoordinator.h"

#include "contentindex/QWIndexManager.h"
#include "controls/QWProgressIndicator.h"
#include "database/DataBaseEngine.h"
#include "database/NodeKind.h"
#include "import/ImportKeys.h"
#include "import/QWFileFolderImport.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImport.h"
#include "import/QWFileImportQueue.h"
#include "importing/ImportHintWindowController.h"
#include "importing/ImportingSettings.h"
#include "importing/KeepWindowAskController.h"
#include "importing/QWImportViewController.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMessageBox>
#include <QPushButton>

using importrequest::Operation;
using platform::localized;
using platform::objectstore::ObjectID;

namespace {

// The ask sheet opens this long after the request through dispatch::after, not inside the
// notification handler that received it.
constexpr std::chrono::milliseconds kAskSheetDelay {100};

// The stop alert's return codes.
constexpr int kDeleteDocuments = 1;
// The alert's lambda maps every button other than delete and keep to this code, including the
// Escape button.
constexpr int kContinueImporting = 0;
constexpr int kKeepDocuments = -1;

} // namespace

// The default gives the plain localized name without looking for a clash; side bars that know the
// tree override it.
QString ImportSideBars::newSubFolderName() const
{
    return localized(QStringLiteral("UntitledFolder"));
}

// The index waker and enqueue defaults are the production ones, which the setters replace.
// Observers are registered before the constructor returns, so a notification posted later already
// reaches this object.
ImportCoordinator::ImportCoordinator(QWFileImportQueue &queue, QWidget *window, QWidget *centerView, QObject *parent)
    : QObject(parent)
    , queue_(queue)
    , window_(window)
    , centerView_(centerView)
    , indexWaker_([] { QWIndexManager::indexManager().buildNeedIndexItem(); })
    , enqueue_([this](Operation operation, const QVariantMap &options) { queueImport(operation, options); })
{
    registerObservers();
}

// Observers go first, so no captured `this` can run while the object is being destroyed; deleting
// through a null QPointer does nothing.
ImportCoordinator::~ImportCoordinator()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete importViewController_;
}

QWImportViewController *ImportCoordinator::importViewController() const
{
    return importViewController_;
}

QMessageBox *ImportCoordinator::stopAlert() const
{
    return stopAlert_;
}

ImportHintWindowController *ImportCoordinator::hintWindow() const
{
    return hintWindow_;
}

// Each lambda hands on the notification's object as a map; the two index notifications ignore
// their payload.
void ImportCoordinator::registerObservers()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(this, ImportRequest::kNotificationName,
        [this](const platform::Notification &note) { onAddFilesToLibrary(note.object.toMap()); });
    center.observe(this, importkey::fileImportNotification,
        [this](const platform::Notification &note) { onFileImportNotification(note.object.toMap()); });
    center.observe(this, QWImportViewController::kStopImportingNotification,
        [this](const platform::Notification &) { onStopImporting(); });
    center.observe(this, QStringLiteral("QWIndexManagerIndexing"),
        [this](const platform::Notification &) { onQWIndexManagerIndexing(); });
    center.observe(this, QStringLiteral("QWIndexManagerIndexFinished"),
        [this](const platform::Notification &) { onQWIndexManagerIndexFinished(); });
}

void ImportCoordinator::onQWIndexManagerIndexing()
{
    (sideBars_ ? sideBars_ : &noSideBars_)->showIndexingNode(true);
}

void ImportCoordinator::onQWIndexManagerIndexFinished()
{
    (sideBars_ ? sideBars_ : &noSideBars_)->showIndexingNode(false);
}

// The sub-side-bar selection counts only when the library kind shows a folder tree, and a request
// left with no paths after completion is dropped. hasFolder short-circuits, so the folder check on
// disk runs only when the keep-asking setting is on and the request brings no new tags. Ask opens
// the sheet; every other operation is queued at once.
void ImportCoordinator::onAddFilesToLibrary(const QVariantMap &request)
{
    ImportSideBars &bars = sideBars_ ? *sideBars_ : noSideBars_;
    const importrequest::LibrarySelection library = bars.librarySelection();
    const ImportRequest completed = importrequest::completeRequest(ImportRequest::fromMap(request), library,
        NodeKind::of(library.type).showsFolderTree() ? bars.subSideBarSelection() : importrequest::SubSelection {});
    if (completed.paths.isEmpty())
        return;
    const bool keepAsk = ImportingSettings::keepImportWindowAsk();
    const bool hasFolder
        = keepAsk && !completed.newTags && QWFileFormatManager::fileFormatManager().isExistFolder(completed.paths);
    const Operation operation
        = importrequest::chooseOperation(completed, keepAsk, ImportingSettings::hierarchicalFolder(), hasFolder);
    const QVariantMap options = completed.toMap();
    if (operation == Operation::Ask)
        askHowToImport(options);
    else
        enqueue_(operation, options);
}

// Only FolderStructure gets the folder import; every other operation becomes a flat file import.
void ImportCoordinator::queueImport(Operation operation, const QVariantMap &options)
{
    if (operation == Operation::FolderStructure)
        queue_.addOperation(std::make_shared<QWFileFolderImport>(options, nullptr));
    else
        queue_.addOperation(std::make_shared<QWFileImport>(options, nullptr));
}

// Options are captured by value, so the delayed lambda and the sheet's answer still hold them
// after the request handler has returned.
void ImportCoordinator::askHowToImport(const QVariantMap &options)
{
    platform::dispatch::after(kAskSheetDelay, this, [this, options] {
        auto *sheet = new KeepWindowAskController(window_);
        connect(sheet, &QDialog::finished, this,
            [this, options](int returnCode) { askWindowSheetDidEnd(returnCode, options); });
        sheet->open();
        // Emitted after open(), so a test can answer the sheet already shown.
        emit askSheetShown(sheet);
    });
}

// A cancelled sheet queues nothing. Code 1 keeps the folder structure, and any other code imports
// flat.
void ImportCoordinator::askWindowSheetDidEnd(int returnCode, const QVariantMap &options)
{
    if (returnCode == KeepWindowAskController::kCancelled)
        return;
    enqueue_(returnCode == 1 ? Operation::FolderStructure : Operation::Flat, options);
}

// The view is made once and reused by later stages until removeImportView deletes it; with no
// center view it stays null and callers skip it.
QWImportViewController *ImportCoordinator::showImportView()
{
    if (!importViewController_ && centerView_) {
        importViewController_ = new QWImportViewController(centerView_);
        importViewController_->setGeometry(centerView_->rect());
        importViewController_->show();
        importViewController_->raise();
    }
    return importViewController_;
}

// Only four stages are handled and any other status is ignored. Progress and the two preparing
// stages create the view on demand, so a progress update arriving before importStart still shows
// it.
void ImportCoordinator::onFileImportNotification(const QVariantMap &status)
{
    const QString stage = status.value(importkey::status).toString();
    ImportSideBars &bars = sideBars_ ? *sideBars_ : noSideBars_;
    if (stage == importkey::progress) {
        if (QWImportViewController *view = showImportView())
            view->showProgressByOptions(status);
    } else if (stage == importkey::importStart) {
        bars.showImportingNode(true);
        if (QWImportViewController *view = showImportView()) {
            view->txtTitle()->setText(localized(QStringLiteral("Preparing to import")));
            view->progress()->setDoAnimation(true);
        }
    } else if (stage == importkey::saveDataBaseStart) {
        if (QWImportViewController *view = showImportView()) {
            view->progress()->setDoAnimation(true);
            view->txtTitle()->setText(localized(QStringLiteral("Preparing save to data")));
        }
    } else if (stage == importkey::saveDataBaseFinished) {
        finishBatch(status);
    }
}

void ImportCoordinator::finishBatch(const QVariantMap &status)
{
    // Bumped before anything else, so an answer reaching importingAlertDidEnd for an alert opened
    // before this save finds a different count and only continues.
    ++finishedBatches_;
    LogMessage(QStringLiteral("Import"), 1, QStringLiteral("An import was saved to the library"));
    if (stopAlert_) {
        // The batch the alert asked about is saved: its answer no longer
        // applies, and the import it paused has gone on.
        stopAlert_->disconnect(this);
        stopAlert_->close();
        stopAlert_->deleteLater();
        queue_.continueImport();
    }
    // The view goes before the node is hidden and a library node is selected, so no stale progress
    // stays over the new selection.
    removeImportView();
    (sideBars_ ? sideBars_ : &noSideBars_)->showImportingNode(false);
    selectAfterSave(status.value(importkey::lastSelectNode));
    addNewFolder(status);
    // The index is woken only after the new folder exists, and the hint comes last, over the
    // updated window.
    if (indexWaker_)
        indexWaker_();
    platform::NotificationCenter::defaultCenter().post(kRefreshItemCount, QStringLiteral("Tag,Collection"));
    showHint(status);
}

// The QPointer clears on delete, so importViewController() returns null afterwards and the next
// showImportView builds a fresh view.
void ImportCoordinator::removeImportView()
{
    if (!importViewController_)
        return;
    importViewController_->progress()->setDoAnimation(false);
    importViewController_->removeFromSuperView();
    delete importViewController_;
}

// Falls back to the Documents node when the handle yields no node or the side bar cannot find it
// in the tree.
void ImportCoordinator::selectAfterSave(const QVariant &lastSelectNode)
{
    ImportSideBars &bars = sideBars_ ? *sideBars_ : noSideBars_;
    const std::shared_ptr<void> node = importrequest::nodeFromHandle(lastSelectNode);
    if (!node || !bars.selectLibraryNode(node))
        bars.selectDocumentsNode();
}

// A filesystem item without a valid new node plus action builds a tree from the item; with no
// item, a missing new node does nothing, and a node without the action is added under `parent`.
// Only a valid node with the action goes on, first to Collections when the library kind shows no
// folder tree, then to naming.
void ImportCoordinator::addNewFolder(const QVariantMap &status)
{
    ImportSideBars &bars = sideBars_ ? *sideBars_ : noSideBars_;
    const QVariant newNode = status.value(importkey::newNode);
    const bool doNewFolderAction = status.value(importkey::doNewFolderAction).toBool();
    const QVariant parent = status.value(importkey::dbNode);
    if (status.contains(importkey::fileSystemItem)) {
        if (!(newNode.isValid() && doNewFolderAction)) {
            bars.newFolderFromFileSystemItem(status.value(importkey::fileSystemItem), parent);
            return;
        }
    } else if (!newNode.isValid()) {
        return;
    } else if (!doNewFolderAction) {
        bars.newFolderFromDBNode(newNode, parent);
        return;
    }
    if (!NodeKind::of(bars.librarySelection().type).showsFolderTree())
        bars.selectCollectionsNode();
    nameNewFolder(newNode);
}

// A missing context, a null identifier or an object that is not a DBNode is logged and leaves
// everything unchanged. The title is set before the side bar gains the node, and then the change
// is saved.
void ImportCoordinator::nameNewFolder(const QVariant &newNode)
{
    ImportSideBars &bars = sideBars_ ? *sideBars_ : noSideBars_;
    const QString title = bars.newSubFolderName();
    DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
    const auto context = engine.context();
    const ObjectID identifier = newNode.value<ObjectID>();
    auto *record = context && !identifier.isNull()
        ? dynamic_cast<DBNode *>(context->existingObjectWithID(identifier).get())
        : nullptr;
    if (!record) {
        LogMessage(QStringLiteral("Import"), 1, QStringLiteral("The folder of an import is gone before it was named"));
        return;
    }
    record->setTitle(title);
    bars.newFolderFromDBNode(newNode, QVariant());
    engine.save();
}

// Lost and renamed paths are joined, so either list alone can make the hint appear, subject to the
// show setting.
void ImportCoordinator::showHint(const QVariantMap &status)
{
    const QStringList lost = status.value(importkey::lostFiles).toStringList();
    const ImportHintWindowController::Renamed renamed {
        status.value(importkey::renamedFiles).toStringList(), status.value(importkey::renamedNames).toStringList()};
    // A file that came in under another name is news, as one left out is.
    if (!importrequest::shouldShowHint(lost + renamed.paths, ImportingSettings::showImportedHint()))
        return;
    // Only one hint is open at a time; the window deletes itself on close and the QPointer clears.
    if (hintWindow_)
        hintWindow_->close();
    hintWindow_ = new ImportHintWindowController(lost, status.value(importkey::successCount).toLongLong(), window_,
        status.value(importkey::lostFileReasons).toStringList(), renamed);
    hintWindow_->setWindowFlag(Qt::WindowStaysOnTopHint);
    hintWindow_->show();
    hintWindow_->raise();
    hintWindow_->activateWindow();
}

// No second alert is opened while one is up or when nothing is importing, and a true result from
// pauseImport ends here too. The batch count is recorded so the answer can be matched to this
// batch.
void ImportCoordinator::onStopImporting()
{
    if (stopAlert_ || !queue_.isImporing() || queue_.pauseImport())
        return;
    stopForBatch_ = finishedBatches_;
    // Deleted on close and opened window-modal with open(), so this returns at once and the answer
    // arrives through buttonClicked.
    auto *alert = new QMessageBox(window_);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(localized(QStringLiteral("Stop Import")));
    alert->setInformativeText(localized(QStringLiteral("Ask Stop Import")));
    QPushButton *deleteButton
        = alert->addButton(localized(QStringLiteral("Delete Document")), QMessageBox::DestructiveRole);
    QPushButton *continueButton
        = alert->addButton(localized(QStringLiteral("Continue Importing")), QMessageBox::RejectRole);
    QPushButton *keepButton = alert->addButton(localized(QStringLiteral("Keep Documents")), QMessageBox::AcceptRole);
    alert->setDefaultButton(deleteButton);
    alert->setEscapeButton(continueButton);
    connect(alert, &QMessageBox::buttonClicked, this, [this, deleteButton, keepButton](QAbstractButton *button) {
        importingAlertDidEnd(button == deleteButton ? kDeleteDocuments
                : button == keepButton              ? kKeepDocuments
                                                    : kContinueImporting);
    });
    stopAlert_ = alert;
    alert->open();
}

// A stale answer only resumes the queue. For example, an alert opened at count 3 stores 3; the
// batch is saved and the count becomes 4, so a later "Delete Document" continues instead of
// deleting the next batch's files.
void ImportCoordinator::importingAlertDidEnd(int returnCode)
{
    if (stopForBatch_ != finishedBatches_) {
        queue_.continueImport();
        return;
    }
    if (returnCode == kDeleteDocuments)
        queue_.deleteImported();
    else if (returnCode == kKeepDocuments)
        queue_.saveImported();
    else
        queue_.continueImport();
}

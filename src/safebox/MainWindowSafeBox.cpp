/*
 * Ties the SafeBox to the main window: it shows the setup or login panel over the document view
 * while the SafeBox node is selected and locked, lists the unlocked volume's files as documents,
 * and runs the toolbar's lock and settings, the copy, move and remove sheets, and a lock that
 * waits for them. Login success arrives as a notification carrying the mount point, which becomes
 * safeBoxAttactPath_; a folder syncer then lists it and showNodeAgain redraws the node. The open
 * device and session go through the Window callbacks when given, else into this object's own
 * fields.
 */
#include "safebox/MainWindowSafeBox.h"

#include "browserdata/QWDataSourceManager.h"
#include "browserdata/QWSectionData.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/MAAttachedWindow.h"
#include "database/DBHelper.h"
#include "database/LibraryNotices.h"
#include "documents/DocumentSections.h"
#include "import/QWLibraryFileManager.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Tied.h"
#include "quicklook/ItemFilePath.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/RemoveSafeBoxFilesWindowController.h"
#include "safebox/SafeBoxFolderSyncer.h"
#include "safebox/SafeBoxMove.h"
#include "safebox/SafeBoxSettingViewController.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxXPCClient.h"
#include "safebox/SafeboxSetupWindowController.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarDataSource.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using platform::localized;

namespace {

// The toolbar's left edge is this far in from the right of the centre view's toolbar: at a width
// of 800 it sits at x 636.
constexpr int kToolBarOffset = 164;
constexpr QSize kToolBarSize(82, 38);
// The two buttons split the 82-wide bar: lock from 0 to 41, settings from 41 to 82.
constexpr QRect kLockFrame(0, 3, 41, 32);
constexpr QRect kSettingFrame(41, 3, 41, 32);

QString imagePath()
{
    // Whether this file exists decides between login and setup.
    return QWLibraryFileManager::defaultManager().safeBoxFile();
}

// A pop-over centred below a button near the screen's edge would reach past
// it: it opens towards the other side instead, its arrow still on the button.
void keepOnScreen(MAAttachedWindow *popover)
{
    const QRect screen = popover->screen()->availableGeometry();
    // A pop-over narrower than the screen overflows on one side only; the right is tested first.
    if (popover->geometry().right() > screen.right())
        popover->setPointSide(popover->point(), attached::BelowLeft);
    else if (popover->geometry().left() < screen.left())
        popover->setPointSide(popover->point(), attached::BelowRight);
}

QIcon themeIcon(const QString &name)
{
    QIcon icon;
    const QWThemeObject *object = QWThemeManager::themeManager().themeObjectWithName(name);
    const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
    // A missing theme object or sprite gives an empty icon.
    if (!sprite)
        return icon;
    // Both 1x and 2x pixmaps go in, so the icon has one for either screen ratio.
    for (qreal ratio : {1.0, 2.0}) {
        if (const ThemeImage normal = sprite->normal())
            icon.addPixmap(normal->pixmap(ratio), QIcon::Normal);
        if (const ThemeImage highlighted = sprite->hightlight())
            icon.addPixmap(highlighted->pixmap(ratio), QIcon::Active);
    }
    return icon;
}

QToolButton *toolButton(QWidget *bar, const QRect &frame, const QString &name)
{
    auto *button = new QToolButton(bar);
    button->setGeometry(frame);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

MainWindowSafeBox::MainWindowSafeBox(Window window, QObject *parent)
    : QObject(parent)
    , window_(std::move(window))
{
    platform::NotificationCenter::defaultCenter().observe(this, SafeBoxSetupViewController::kLoginSuccessNotification,
        [this](const platform::Notification &note) { onSafeBoxLoginSuccess(note.object.toString()); });
    window_.window->installEventFilter(this);
    window_.centerView->installEventFilter(this);
    window_.centerViewToolBar->installEventFilter(this);
    // Asked on each use, so the side bar sees an empty path once the SafeBox is locked.
    window_.librarySideBar->setSafeBoxDiskProvider([this] { return safeBoxAttactPath_; });
    connect(window_.librarySideBar, &SideBarDataSource::moveDataToSafeBox, this, &MainWindowSafeBox::moveDataToSafeBox);
}

bool MainWindowSafeBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_.window && event->type() == QEvent::WindowActivate)
        onWindowDidBecomeKey();
    else if (watched == window_.centerView && event->type() == QEvent::Resize)
        layoutSafeBoxSetupView();
    else if (watched == window_.centerViewToolBar && event->type() == QEvent::Resize)
        placeToolBar();
    // The filters only watch: every event still reaches its widget.
    return false;
}

// ---- The open SafeBox's device and session ---------------------------------

QString MainWindowSafeBox::recordedDisk() const
{
    // The window's recorder wins when set; the own fields serve only when the window gives none.
    return window_.recordedDisk ? window_.recordedDisk() : ownDisk_;
}

QVariantMap MainWindowSafeBox::recordedSession() const
{
    return window_.recordedSession ? window_.recordedSession() : ownSession_;
}

void MainWindowSafeBox::record(const QString &disk, const QVariantMap &session)
{
    if (window_.record) {
        window_.record(disk, session);
        return;
    }
    ownDisk_ = disk;
    ownSession_ = session;
}

void MainWindowSafeBox::forgetOpenSafeBox()
{
    // An empty disk means no SafeBox is open, which is what onSafeboxLock tests.
    record({}, {});
}

// ---- Panel and list ------------------------------------------------------

bool MainWindowSafeBox::safeBoxNodeSelected() const
{
    const SideBarDataSource *library = window_.librarySideBar;
    // A side bar with no selection gives false, even when it has no SafeBox node either.
    return library->selectedNode() && library->selectedNode() == library->safeBoxNode();
}

void MainWindowSafeBox::setSafeBoxBadge(qint64 count, bool busy)
{
    // A side bar without the SafeBox node gets no badge.
    if (QWNode *node = window_.librarySideBar->safeBoxNode()) {
        node->setIsBusy(busy);
        node->setRightNumber(count);
    }
}

void MainWindowSafeBox::showForSafeBoxNode()
{
    // None of the library's documents is shown here: the status line must
    // not go on counting those of the node shown before.
    QWDataSourceManager::shareDataSourceManager().removeAllObjects();
    window_.documentSections->sections().clear();
    window_.reloadDocuments();
    // Unlocked: the listed files are shown, without the login panel.
    if (!safeBoxAttactPath_.isEmpty()) {
        loadSafeBoxDataSource();
        return;
    }
    window_.updateStatusLine();
    // An image on disk means there is a SafeBox to log into; without one the panel offers setup.
    const auto mode = QFileInfo::exists(imagePath()) ? SafeBoxSetupViewController::Mode::Login
                                                     : SafeBoxSetupViewController::Mode::Setup;
    // A panel of the other mode (the image appeared or went since it was made) is replaced.
    if (safeBoxSetupVC_ && safeBoxSetupVC_->bSetupMode() != (mode == SafeBoxSetupViewController::Mode::Setup))
        delete safeBoxSetupVC_;
    if (!safeBoxSetupVC_) {
        safeBoxSetupVC_ = new SafeBoxSetupViewController(mode, window_.centerView);
        safeBoxSetupVC_->setCoveredView(window_.collectionView);
        // The login records the device and session it opens through this object.
        safeBoxSetupVC_->setSessionRecorder(
            [this](const QString &disk, const QVariantMap &session) { record(disk, session); });
    }
    // Centred before it is shown.
    layoutSafeBoxSetupView();
    safeBoxSetupVC_->show();
    safeBoxSetupVC_->raise();
    safeBoxSetupVC_->makeFirstResponerToInput();
}

void MainWindowSafeBox::leaveSafeBoxNode()
{
    if (safeBoxSetupVC_)
        safeBoxSetupVC_->hide();
    if (safeboxToolBar_)
        safeboxToolBar_->hide();
}

// The list is read anew by the window's road, which keeps the view and the
// selected files still listed; the locked SafeBox shows its login there.
void MainWindowSafeBox::showNodeAgain()
{
    // Only while the SafeBox node is the one shown.
    if (!safeBoxNodeSelected())
        return;
    if (window_.showNodeAgain)
        window_.showNodeAgain();
    else
        showForSafeBoxNode();
}

void MainWindowSafeBox::onSafeBoxLoginSuccess(const QString &mountPoint)
{
    if (mountPoint.isEmpty())
        return;
    safeBoxAttactPath_ = mountPoint;
    // Deleted later rather than at once, so it stays alive until control is back in the event
    // loop.
    if (safeBoxSetupVC_)
        safeBoxSetupVC_->deleteLater();
    safeBoxSetupVC_ = nullptr;
    refreshSafeBoxDataSource();
    finishInterruptedMoves();
}

// The moves the end of an earlier run cut short, their originals still in the
// library, finish in the SafeBox just opened; the user reads what became of
// each document.
void MainWindowSafeBox::finishInterruptedMoves()
{
    // No interrupted moves: nothing to finish or report.
    const QList<SafeBoxMoveJournal::Entry> waiting = SafeBoxMoveJournal::takeWaitingForUnlock();
    if (waiting.isEmpty())
        return;
    SafeBoxMove::resuming(waiting, DBHelper::libraryFolder())
        ->finish(std::make_shared<SafeBoxFileWorker>(imagePath(), safeBoxAttactPath_),
            platform::tied(this, [this](const SafeBoxFileWorker::Result &result) {
                platform::NotificationCenter::defaultCenter().post(
                    librarynotice::kRefreshItemCountNotification, QStringLiteral("All"));
                refreshSafeBoxDataSource();
                // Nothing to say when the start told of every document.
                if (const QString notice = SafeBoxMove::noticeOfFinished(result); !notice.isEmpty())
                    window_.alert(notice);
            }));
}

void MainWindowSafeBox::refreshSafeBoxDataSource()
{
    // At most one listing runs at a time; a call made meanwhile is dropped, not queued.
    if (safeBoxAttactPath_.isEmpty() || bLoadingSafeBoxDataSource_)
        return;
    bLoadingSafeBoxDataSource_ = true;
    // The old count stays on the badge, marked busy, while the folder is listed.
    setSafeBoxBadge(safeBoxDataSource_.size(), true);
    // Kept so the answer can be checked against the path open when it arrives.
    const QString folder = safeBoxAttactPath_;
    std::make_shared<SafeBoxFolderSyncer>(folder)->startSyncWithCompleted(
        platform::tied(this, [this, folder](const QVariantList &files, const QString &) {
            bLoadingSafeBoxDataSource_ = false;
            // The SafeBox was locked while it was listed.
            if (safeBoxAttactPath_ != folder) {
                setSafeBoxBadge(0, false);
                return;
            }
            // The files are stored even when another node is shown; showNodeAgain draws them only
            // on the SafeBox node.
            safeBoxDataSource_ = files;
            setSafeBoxBadge(files.size(), false);
            showNodeAgain();
        }));
}

void MainWindowSafeBox::loadSafeBoxDataSource()
{
    if (safeBoxAttactPath_.isEmpty())
        return;
    // Made once; later calls only show it again.
    makeToolBar();
    safeboxToolBar_->show();
    QVariantList items;
    // Each file's map becomes a SafeBox item that also holds the mount point.
    for (const QVariant &file : std::as_const(safeBoxDataSource_))
        items.append(
            QVariant::fromValue<QWItemDataPtr>(std::make_shared<QWSafeBoxItemData>(file.toMap(), safeBoxAttactPath_)));
    // The whole SafeBox is one untitled section.
    window_.documentSections->sections() = {std::make_shared<QWSectionData>(QString(), items)};
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::SafeBoxFiles);
    window_.reloadDocuments();
    // The status line counts the files just listed.
    window_.updateStatusLine();
}

void MainWindowSafeBox::makeToolBar()
{
    if (safeboxToolBar_)
        return;
    safeboxToolBar_ = new QWidget(window_.centerViewToolBar);
    safeboxToolBar_->setAccessibleName(localized(QStringLiteral("SafeBox")));
    safeboxToolBar_->resize(kToolBarSize.width(), window_.centerViewToolBar->height());
    btnSafeBoxLock_ = toolButton(safeboxToolBar_, kLockFrame, localized(QStringLiteral("Lock the SafeBox")));
    btnSafeBoxLock_->setIcon(themeIcon(QStringLiteral("SafeBoxLockIcon")));
    btnSafeBoxSetting_ = toolButton(safeboxToolBar_, kSettingFrame, localized(QStringLiteral("SafeBox Settings")));
    btnSafeBoxSetting_->setIcon(themeIcon(QStringLiteral("SafeBoxSettingIcon")));
    connect(btnSafeBoxLock_, &QToolButton::clicked, this, &MainWindowSafeBox::onSafeboxLock);
    connect(btnSafeBoxSetting_, &QToolButton::clicked, this, &MainWindowSafeBox::onSafeboxSetting);
    placeToolBar();
}

void MainWindowSafeBox::placeToolBar()
{
    // Before the toolbar is made there is nothing to place.
    if (safeboxToolBar_)
        safeboxToolBar_->move(window_.centerViewToolBar->width() - kToolBarOffset, 0);
}

void MainWindowSafeBox::layoutSafeBoxSetupView()
{
    // A resize of the centre view moves the toolbar too.
    placeToolBar();
    if (!safeBoxSetupVC_)
        return;
    const QSize centre = window_.centerView->size();
    const QSize panel = safeBoxSetupVC_->size();
    // Rounded to whole pixels: a view 801 wide with a panel 400 wide puts the panel at x 201.
    safeBoxSetupVC_->move(int(std::round((centre.width() - panel.width()) / 2.0)),
        int(std::round((centre.height() - panel.height()) / 2.0)));
}

// ---- Settings, resize and password ---------------------------------------

void MainWindowSafeBox::closeSettingPopover()
{
    if (safeBoxSettingPopver_)
        safeBoxSettingPopver_->close();
}

void MainWindowSafeBox::onSafeboxSetting()
{
    // A click while locked, or with the pop-over already open, does nothing.
    if (safeBoxAttactPath_.isEmpty() || safeBoxSettingPopver_)
        return;
    auto *content = new SafeBoxSettingViewController(safeBoxAttactPath_, imagePath());
    // The point below the button's centre, in window coordinates, where the pop-over's arrow
    // points.
    const QPoint below = btnSafeBoxSetting_->mapTo(
        window_.window, QPoint(btnSafeBoxSetting_->width() / 2, btnSafeBoxSetting_->height()));
    safeBoxSettingPopver_ = MAAttachedWindow::create(content, below, window_.window, attached::Below, 2);
    keepOnScreen(safeBoxSettingPopver_);
    // The pane may be gone when the callback runs; the guard then ignores the choice.
    QPointer<SafeBoxSettingViewController> pane(content);
    content->setupCallBack([this, pane](int choice) {
        if (!pane)
            return;
        // Read before the pop-over closes, since closing it leads to its deletion.
        const quint64 usage = pane->usage();
        const SafeBoxSpace space = pane->space();
        closeSettingPopover();
        // Resize starts from the current space; any other choice changes the password.
        SafeboxSetupWindowController *sheet = choice == SafeBoxSettingViewController::Resize
            ? SafeboxSetupWindowController::initWithResizeMode(imagePath(), space)
            : SafeboxSetupWindowController::initWithChangePassword(imagePath());
        sheet->setSafeBoxUsage(usage);
        // The sheet is given the open device and session the SafeBox was unlocked with.
        sheet->setOpenSafeBox(recordedDisk(), recordedSession());
        sheet->beginSheedWithWindow(window_.window, [this, choice](int code) {
            if (choice == SafeBoxSettingViewController::Resize)
                onResizeEnded(code);
            else
                onPasswordEnded(code);
        });
    });
    SafeBoxSettingViewController::stylePopover(safeBoxSettingPopver_);
    safeBoxSettingPopver_->setAttribute(Qt::WA_DeleteOnClose);
    safeBoxSettingPopver_->show();
}

void MainWindowSafeBox::onResizeEnded(int returnCode)
{
    // A cancelled sheet changes nothing.
    if (returnCode != SafeboxSetupWindowController::Done)
        return;
    // The sheet has detached the image already.
    closeShownSafeBox();
    // Forgotten before the node is redrawn, so it shows the login panel.
    forgetOpenSafeBox();
    showNodeAgain();
}

void MainWindowSafeBox::closeShownSafeBox()
{
    safeBoxDataSource_.clear();
    setSafeBoxBadge(0, false);
    if (safeboxToolBar_)
        safeboxToolBar_->hide();
    safeBoxAttactPath_.clear();
}

void MainWindowSafeBox::onPasswordEnded(int returnCode)
{
    if (returnCode != SafeboxSetupWindowController::Done)
        return;
    // The SafeBox is locked after a password change, so the login panel asks for the new password.
    onSafeboxLock();
    // The closing sheet gives the focus back to what held it before; the
    // login field takes it once the window is its own again.
    QTimer::singleShot(0, this, [this] {
        // The panel may be hidden or gone by now, for instance when another node is selected or
        // the lock waits for running work.
        if (!safeBoxSetupVC_ || !safeBoxSetupVC_->isVisible())
            return;
        window_.window->activateWindow();
        safeBoxSetupVC_->makeFirstResponerToInput();
    });
}

// ---- Lock -----------------------------------------------------------------

void MainWindowSafeBox::onSafeboxLock()
{
    // Nothing recorded: no SafeBox is open to lock.
    if (recordedDisk().isEmpty())
        return;
    if (runningWork_) {
        // The item in hand is finished first; the lock follows the sheet.
        lockWaitsForWork_ = true;
        // The lock runs when the sheet is destroyed, as trackWork arranges.
        runningWork_->cancel();
        return;
    }
    lockNow();
}

// The panel is locked at once and the folder forgotten, so nothing writes
// into it; the device stays recorded until its detach has answered, so that
// a detach that failed is made again by the quit or the next start.
void MainWindowSafeBox::lockNow()
{
    const QString disk = recordedDisk();
    // The detach is asked for first; the panel locks without waiting for its answer.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(disk,
        platform::tied(
            this, [this, disk](bool detached, const QString &error) { lockedAfterDetach(disk, detached, error); }));
    closeShownSafeBox();
    record(disk, {});
    showNodeAgain();
}

void MainWindowSafeBox::lockedAfterDetach(const QString &disk, bool detached, const QString &error)
{
    if (detached) {
        // A SafeBox opened again meanwhile records a different disk and stays recorded.
        if (recordedDisk() == disk)
            forgetOpenSafeBox();
        emit locked(true);
        return;
    }
    window_.alert(
        localized(QStringLiteral("The SafeBox is locked, but its volume could not be closed (%1). Close what uses "
                                 "its files; it will be closed when you quit."))
            .arg(error));
    // Reported after the alert, so listeners learn the volume is still attached.
    emit locked(false);
}

void MainWindowSafeBox::onWindowDidBecomeKey()
{
    // A notice left by the start is shown when the window becomes active and one is there.
    if (const QString notice = SafeBoxMoveJournal::takeStartNotice(); !notice.isEmpty())
        window_.alert(notice);
    // No open SafeBox, or its image still attached at the mount point: nothing to do.
    if (recordedDisk().isEmpty() || safeBoxAttactPath_.isEmpty()
        || platform::diskimage::isAttachedAt(imagePath(), safeBoxAttactPath_))
        return;
    // The volume went away (unmounted from outside, or its image removed or
    // replaced): whatever is still mounted there is taken down.
    SafeBoxXPCClient::init()->detachWithCompletedBlock(
        recordedDisk(), [](bool, const QString &) {}, true);
    closeShownSafeBox();
    forgetOpenSafeBox();
    showNodeAgain();
}

// ---- Copy, move and remove -------------------------------------------------

void MainWindowSafeBox::trackWork(SafeBoxWorkSheet *sheet)
{
    // Only the latest sheet is tracked; a waiting lock runs when that sheet is destroyed.
    runningWork_ = sheet;
    connect(sheet, &QObject::destroyed, this, [this] {
        // Cleared as it is read, so one request to lock locks once.
        if (std::exchange(lockWaitsForWork_, false))
            lockNow();
    });
}

void MainWindowSafeBox::stopWork()
{
    if (runningWork_)
        runningWork_->cancel();
}

void MainWindowSafeBox::copyToSafeBox(const QList<QWItemDataPtr> &items)
{
    if (safeBoxAttactPath_.isEmpty()) {
        window_.alert(localized(QStringLiteral("Open the SafeBox first: select it in the side "
                                               "bar and enter its password.")));
        return;
    }
    QList<QWItemDataPtr> documents;
    QList<SafeBoxMove::Document> moving;
    QStringList paths;
    for (const QWItemDataPtr &item : items) {
        // SafeBox items, null items and items without a data record are left out.
        if (!item || item->isSafeBoxItem() || !item->data())
            continue;
        documents.append(item);
        moving.append(SafeBoxMove::documentOf(item));
        // documents, moving and paths grow together, so an index the worker reports as handled
        // names the same document in each.
        paths.append(moving.last().path);
    }
    if (documents.isEmpty())
        return;
    auto *sheet = new CopyFileToSafeBoxWindowController(imagePath());
    sheet->setSafeBoxFolder(safeBoxAttactPath_);
    sheet->setMove(std::make_shared<SafeBoxMove>(moving, DBHelper::libraryFolder()));
    trackWork(sheet);
    // If the sheet is gone when the work ends, moved is false.
    QPointer<CopyFileToSafeBoxWindowController> copier(sheet);
    sheet->copyFilesWithSheedWindow(
        window_.window, paths, [this, copier, documents](const SafeBoxFileWorker::Result &result) {
            onCopied(documents, copier && copier->isMoveMode(), result);
        });
}

void MainWindowSafeBox::moveDataToSafeBox(const QStringList &paths)
{
    QList<QWItemDataPtr> dropped;
    // Only documents shown now are found: a dropped path matching none of them is left out.
    for (const QWSectionDataPtr &section : window_.documentSections->sections())
        for (const QVariant &data : section->datas())
            if (const QWItemDataPtr item = data.value<QWItemDataPtr>();
                item && !item->isSafeBoxItem() && paths.contains(itemFilePath(item)))
                dropped.append(item);
    copyToSafeBox(dropped);
}

void MainWindowSafeBox::onCopied(const QList<QWItemDataPtr> &items, bool moved, const SafeBoxFileWorker::Result &result)
{
    if (moved) {
        // Only those whose originals went, which the move has taken out of
        // the library: a document that stayed (changed during the move, or
        // its file not removable) keeps its record, tags and backups, and
        // the sheet's alert has named it.
        QList<QWItemDataPtr> left;
        // handled holds indexes into the list passed to copyToSafeBox.
        for (const int index : result.handled)
            left.append(items.value(index));
        takeOutOfView(left);
    }
    // The SafeBox list is read again after a copy and a move alike.
    refreshSafeBoxDataSource();
}

void MainWindowSafeBox::takeOutOfView(const QList<QWItemDataPtr> &moved)
{
    if (moved.isEmpty())
        return;
    // The item counts are refreshed once the documents have left the view.
    window_.removeDocuments(moved, [] {
        platform::NotificationCenter::defaultCenter().post(
            librarynotice::kRefreshItemCountNotification, QStringLiteral("All"));
    });
}

void MainWindowSafeBox::deleteFromSafeBox(const QList<QWItemDataPtr> &items)
{
    // A locked SafeBox has nothing to remove.
    if (safeBoxAttactPath_.isEmpty())
        return;
    QList<SafeBoxFileWorker::Removal> removals;
    for (const QWItemDataPtr &item : items)
        if (item && item->isSafeBoxItem())
            removals.append({item->filePath(), item->thumbPath()});
    if (removals.isEmpty())
        return;
    auto *sheet = new RemoveSafeBoxFilesWindowController(imagePath(), safeBoxAttactPath_);
    trackWork(sheet);
    sheet->removeFilesWithSheedWindow(window_.window, removals, [this](const SafeBoxFileWorker::Result &result) {
        // Nothing removed leaves the list as it was.
        if (!result.handled.isEmpty())
            refreshSafeBoxDataSource();
    });
}

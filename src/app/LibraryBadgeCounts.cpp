/*
 * Keeps both side bars' badge counts through a SideBarCountCoordinator, which calls back into this
 * object as its delegate. Library notifications start the counts, and the coordinator asks here
 * for the nodes to fill. Its results come back as repaints, favourite refreshes and the Empty
 * Trash state. The side bars and menus are held as QPointers, so each callback does nothing once
 * its target is gone.
 */
#include "app/LibraryBadgeCounts.h"

#include "database/LibraryNotices.h"

#include "app/AppMenuController.h"
#include "app/LibrarySideBarHookup.h"
#include "app/SubSideBarHookup.h"
#include "database/DBRecords.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarCountCoordinator.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SubSideBarDataSource.h"

namespace {

} // namespace

LibraryBadgeCounts::LibraryBadgeCounts(
    LibrarySideBarHookup *sideBar, SubSideBarHookup *subSideBar, AppMenuController *menus, QObject *parent)
    : QObject(parent)
    , sideBar_(sideBar)
    , subSideBar_(subSideBar)
    , menus_(menus)
    , coordinator_(std::make_unique<SideBarCountCoordinator>(*this))
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // The notification's object says what to recount and is passed on unchanged.
    center.observe(this, librarynotice::kRefreshItemCountNotification,
        [this](const platform::Notification &note) { coordinator_->onRefreshItemCountNotification(note.object); });
    // Every change of tags counts the tags again, stored or taken back.
    center.observe(this, librarynotice::kTagChangeNotification, [this](const platform::Notification &) {
        // A tag change always recounts the tags, whatever the notice carries.
        coordinator_->onRefreshItemCountNotification(librarynotice::kTagCounts);
    });
}

LibraryBadgeCounts::~LibraryBadgeCounts()
{
    // Observers are removed so that their lambdas, which capture this, never run after
    // destruction.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

SideBarCountNodes LibraryBadgeCounts::sideBarCountNodes()
{
    SideBarCountNodes nodes;
    // Without the library side bar, every node is left at its default.
    if (!sideBar_)
        return nodes;
    const SideBarDataSource *library = sideBar_->dataSource();
    nodes.documentsNode = library->documentsNode();
    nodes.trashNode = library->trashNode();
    nodes.indexFolderNode = library->indexFolderNode();
    nodes.sourceFolderNode = library->sourceFolderNode();
    nodes.iCloudNode = library->iCloudNode();
    // Without the second side bar, the library nodes are still filled, but the collection and tag
    // nodes stay at their defaults.
    if (subSideBar_) {
        const SubSideBarDataSource *second = subSideBar_->dataSource();
        nodes.collectionsRoot = second->collectionsRoot();
        nodes.tagsRoot = second->tagsRoot();
        nodes.uncollectionNode = second->uncollectionNode();
        nodes.untagNode = second->untagNode();
    }
    return nodes;
}

void LibraryBadgeCounts::refreshFavoriteByNode(QWNode *node)
{
    if (sideBar_)
        sideBar_->dataSource()->refreshFavoriteByNode(node);
}

void LibraryBadgeCounts::setBEmptyTrash(bool enabled)
{
    if (menus_)
        menus_->setBEmptyTrash(enabled);
}

void LibraryBadgeCounts::reloadLibrarySideBar()
{
    // Only the viewport is repainted, because the badges are drawn from the nodes and the model
    // itself has not changed.
    if (sideBar_ && sideBar_->view())
        sideBar_->view()->viewport()->update();
}

void LibraryBadgeCounts::reloadSecondSideBar()
{
    // The same repaint-only update as for the library side bar, applied to the second side bar.
    if (subSideBar_ && subSideBar_->view())
        subSideBar_->view()->viewport()->update();
}

#include "app/LibraryBadgeCounts.h"

#include "database/LibraryNotices.h"

#include "app/AppMenuController.h"
#include "app/LibrarySideBarHookup.h"
#include "database/DBRecords.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarCountCoordinator.h"
#include "sidebar/SideBarDataSource.h"

namespace {

} // namespace

LibraryBadgeCounts::LibraryBadgeCounts(LibrarySideBarHookup *sideBar, AppMenuController *menus, QObject *parent)
    : QObject(parent)
    , sideBar_(sideBar)
    , menus_(menus)
    , coordinator_(std::make_unique<SideBarCountCoordinator>(*this))
{
    platform::NotificationCenter::defaultCenter().observe(this, librarynotice::kRefreshItemCountNotification,
        [this](const platform::Notification &note) { coordinator_->onRefreshItemCountNotification(note.object); });
}

LibraryBadgeCounts::~LibraryBadgeCounts()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

SideBarCountNodes LibraryBadgeCounts::sideBarCountNodes()
{
    SideBarCountNodes nodes;
    if (!sideBar_)
        return nodes;
    const SideBarDataSource *library = sideBar_->dataSource();
    nodes.documentsNode = library->documentsNode();
    nodes.trashNode = library->trashNode();
    nodes.indexFolderNode = library->indexFolderNode();
    nodes.sourceFolderNode = library->sourceFolderNode();
    nodes.iCloudNode = library->iCloudNode();
    standInForSecondSideBar(nodes);
    return nodes;
}

void LibraryBadgeCounts::standInForSecondSideBar(SideBarCountNodes &nodes)
{
    tagsStandIn_ = QWNode::create();
    foldersStandIn_ = QWNode::create();
    for (const QWNodePtr &favorite : sideBar_->dataSource()->favoritesNode()->children()) {
        if (favorite->nodeType() == QWNodeTypeTag && favorite->dataRecord<DBTag>()) {
            QWNodePtr tag = QWNode::create(favorite->title(), QWNodeTypeTag);
            tag->setData(favorite->data());
            tagsStandIn_->addChild(tag);
        } else if (favorite->nodeType() == QWNodeTypeFolder && favorite->dbNode()) {
            foldersStandIn_->addChild(QWNode::createWithDBNode(favorite->dbNode()));
        }
    }
    nodes.tagsRoot = tagsStandIn_.get();
    nodes.collectionsRoot = foldersStandIn_.get();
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
    if (sideBar_ && sideBar_->view())
        sideBar_->view()->viewport()->update();
}

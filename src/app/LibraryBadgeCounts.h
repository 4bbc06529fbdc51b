#pragma once

#include "sidebar/ItemCountApplier.h"
#include "sidebar/QWNode.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppMenuController;
class LibrarySideBarHookup;
class SideBarCountCoordinator;

// Keeps the library side bar's badges and the Empty Trash command in step
// with the library: every "RefreshItemCountNotification" starts a count in
// the background, and its result lands in the side bar's nodes.
class LibraryBadgeCounts : public QObject, public SideBarCountDelegate {
    Q_OBJECT
public:
    LibraryBadgeCounts(LibrarySideBarHookup *sideBar, AppMenuController *menus, QObject *parent = nullptr);
    ~LibraryBadgeCounts() override;

    SideBarCountNodes sideBarCountNodes() override;
    void refreshFavoriteByNode(QWNode *node) override;
    void setBEmptyTrash(bool enabled) override;
    void reloadLibrarySideBar() override;

private:
    // Until the window shows the second side bar, whose tag and folder trees
    // the counts walk, its trees are stood in for by copies of the library
    // side bar's favourite tags and folders: their counts are copied onto
    // the favourites as the full trees' would be.
    void standInForSecondSideBar(SideBarCountNodes &nodes);

    QPointer<LibrarySideBarHookup> sideBar_;
    QPointer<AppMenuController> menus_;
    std::unique_ptr<SideBarCountCoordinator> coordinator_;
    QWNodePtr tagsStandIn_;
    QWNodePtr foldersStandIn_;
};

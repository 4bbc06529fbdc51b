#pragma once

#include "sidebar/ItemCountApplier.h"
#include "sidebar/QWNode.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppMenuController;
class LibrarySideBarHookup;
class SubSideBarHookup;
class SideBarCountCoordinator;

// Keeps both side bars' badges and the Empty Trash command in step
// with the library: every "RefreshItemCountNotification" starts a count in
// the background, and its result lands in the side bar's nodes.
class LibraryBadgeCounts : public QObject, public SideBarCountDelegate {
    Q_OBJECT
public:
    LibraryBadgeCounts(LibrarySideBarHookup *sideBar, SubSideBarHookup *subSideBar, AppMenuController *menus,
        QObject *parent = nullptr);
    ~LibraryBadgeCounts() override;

    SideBarCountNodes sideBarCountNodes() override;
    void refreshFavoriteByNode(QWNode *node) override;
    void setBEmptyTrash(bool enabled) override;
    void reloadLibrarySideBar() override;
    void reloadSecondSideBar() override;

private:
    QPointer<LibrarySideBarHookup> sideBar_;
    QPointer<SubSideBarHookup> subSideBar_;
    QPointer<AppMenuController> menus_;
    std::unique_ptr<SideBarCountCoordinator> coordinator_;
};

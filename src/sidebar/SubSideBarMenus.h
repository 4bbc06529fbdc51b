#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class QWNode;
class SubSideBarDataSource;
class SubSideBarMerge;

// The context menus of the second side bar, their commands and the sheets
// that confirm the ones that lose something; and the menu of the folders
// documents may be filed in. Owned by the data source, whose rows the
// commands change. Main thread only.
class SubSideBarMenus {
public:
    // The commands of the context menus, kept in each item's data.
    enum MenuTag {
        NewFolderTag = 1000,
        RenameFolderTag = 1001,
        SortFolderTag = 1002,
        DeleteFolderTag = 1003,
        NewFolderAtRootTag = 1010,
        NewCollectionTag = 1011,
        SortCollectionsTag = 1012,
        EditSmartFolderTag = 1200,
        RenameSmartFolderTag = 1201,
        DeleteSmartFolderTag = 1202,
        DuplicateSmartFolderTag = 1210,
        NewFolderInCollectionTag = 2000,
        RenameCollectionTag = 2001,
        SortCollectionTag = 2002,
        DeleteCollectionTag = 2003,
        RenameTagTag = 3001,
        SortByNameTag = 3002,
        SortByCountTag = 3003,
        DeleteTagTag = 3004,
        SortAllByCountTag = 3005,
        SortAllByNameTag = 3006,
        RemoveTagFromAllTag = 3010,
        NewTagTag = 4000,
        NewTagGroupTag = 4001,
        DeleteTagGroupTag = 4004,
        FavoriteTag = 5555,
        NewGroupWithSelectionTag = 7000,
        MergeTag = 7001,
        DeleteSeveralTag = 7002,
    };

    SubSideBarMenus(SubSideBarDataSource &source, SubSideBarMerge &merge);

    // The menu of the rows (none: the empty area below them), or null; one
    // row is selected first. A command whose signal nobody receives is
    // shown disabled.
    QMenu *menuForRows(const std::vector<QWNode *> &rows, QWidget *parent);
    // Runs the command on the selected rows.
    void menuCommand(int tag);
    // Fills the menu with the places documents may be filed in:
    // "Uncategorized" first, then the collections tree indented by depth,
    // its collections shown but not to be chosen and its smart folders left
    // out. Each item carries its folder's identifier (none for
    // "Uncategorized") as its attached object and hands it to `picked`.
    using FolderPicked = std::function<void(const platform::objectstore::ObjectID &folder)>;
    void fillFolderChoice(QMenu *menu, const FolderPicked &picked) const;

    // Asks on a sheet, then takes the tag of the row off all its documents.
    void confirmRemoveTagFromAllDocuments(QWNode *node);
    // The delete command of one row, and "Delete..." on several: removes
    // them, asking first when documents would lose their folder or tag.
    void onSubSideBarRemoveNode(QWNode *node);
    void onSubSideBarRemoveNodes(const std::vector<QWNode *> &nodes);

private:
    struct MenuItem {
        const char *title; // empty: a separator
        int tag;
    };
    using Items = std::vector<MenuItem>;
    static const Items &itemsOfNodeType(int nodeType);
    bool isCommandAvailable(int tag, const std::vector<QWNode *> &rows) const;
    QAction *addMenuItem(QMenu *menu, const QString &title, int tag, const std::vector<QWNode *> &rows);
    QMenu *menuOfItems(const Items &items, const std::vector<QWNode *> &rows, QWidget *parent);
    QMenu *emptyAreaMenu(QWidget *parent);
    QMenu *severalRowsMenu(const std::vector<QWNode *> &rows, QWidget *parent);
    void sortSiblings(QWNode *node, const QString &key);
    void sortChildrenOf(QWNode *parent, const QString &key);
    static bool documentsAffectedByRemoving(const QWNode *node);
    static QString removalQuestion(const std::vector<QWNode *> &nodes);
    static QString removalDetail(const std::vector<QWNode *> &nodes);
    // Asks on a sheet; on `action` runs `then` with the rows of the records
    // still there.
    void askThen(const QString &question, const QString &detail, const QString &action, const QStringList &uris,
        const std::function<void(const std::vector<QWNode *> &)> &then);
    void confirmRemoval(const std::vector<QWNode *> &rows);
    void confirmRemoveSmartFolder(QWNode *node);
    void duplicateSmartFolder(QWNode *node);

    SubSideBarDataSource &source_;
    SubSideBarMerge &merge_;
};

#pragma once

#include "sidebar/QWNode.h"
#include "sidebar/SideBarModel.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QMenu;
class QWThemeObject;
class QWFileNode;
class SideBarFolderListener;
namespace platform {
struct Notification;
}

// One drop as the side bar judges it: what it carries, how the user asked
// for it, and whether the drag began in this process (internal drag types
// are taken only from there).
struct SideBarDropRequest {
    const QMimeData *mimeData = nullptr;
    Qt::DropAction action = Qt::CopyAction;
    Qt::KeyboardModifiers modifiers;
    bool fromThisProcess = false;

    static SideBarDropRequest fromEvent(const QDropEvent &event);
    // Shift or the move action: the user asked to move the files.
    bool isMove() const { return action == Qt::MoveAction || modifiers.testFlag(Qt::ShiftModifier); }
};

// The side bar's answer to a proposed drop: copy or nothing, and where the
// drop lands (a node, or the whole view when `target` is null and the drop
// is taken).
struct SideBarDropAnswer {
    Qt::DropAction operation = Qt::IgnoreAction;
    QWNode *target = nullptr;
    int childIndex = -1;
    bool accepted() const { return operation != Qt::IgnoreAction; }
};

// A side bar owner's answer to its outline view for a drop, judged by the
// side bar's data source with the drop's event: only the event tells that a
// drag of documents began in this process, which the model's questions
// cannot. While the drag moves, the action offered, and the view is told
// where the drop would land; on the drop, the action taken, or none when the
// drop was refused.
template<class DropJudge, class DropView>
Qt::DropAction judgeDropWithEvent(
    DropJudge &judge, DropView &view, const QDropEvent &event, QWNode *proposed, int childIndex, bool perform)
{
    const SideBarDropRequest request = SideBarDropRequest::fromEvent(event);
    if (perform)
        return judge.acceptDrop(request, proposed, childIndex) ? event.dropAction() : Qt::IgnoreAction;
    const SideBarDropAnswer answer = judge.validateDrop(request, proposed, childIndex);
    if (answer.accepted())
        view.setDropItem(answer.target, answer.childIndex);
    return answer.operation;
}

// Runs the library side bar: builds its fixed sections, loads the index
// folders, sources and favourites from the library, answers the outline
// view's questions through its model, and keeps the index folders watched
// and synced. Main thread only, except isDataLoaded().
class SideBarDataSource : public QObject, public SideBarModelAnswers {
    Q_OBJECT
public:
    static constexpr double kHeaderRowHeight = 30.0;
    static constexpr double kRowHeight = 26.0;
    static constexpr int kMaximumTitleLength = 255;

    enum MenuTag { EmptyTrashTag = 9001, UnfavoriteTag = 2010, RevealTag = 1400, RemoveTag = 1401 };

    explicit SideBarDataSource(QObject *parent = nullptr);
    ~SideBarDataSource() override;

    SideBarModel *model() const { return model_; }
    // The selection the outline view is to use; the side bar reads and sets
    // the selected row through it.
    QItemSelectionModel *selectionModel() const { return selectionModel_; }

    // Queues the load from the library on the main queue; loaded() follows.
    void initData();
    // Set once at the end of the first load; safe from any thread.
    bool isDataLoaded() const;
    // Shows the optional sections that have children, in their fixed order.
    void updateRootNodeStatus();
    // Renews every icon from the current theme.
    void onThemeChange();

    QWNode *rootNode() const { return rootNode_.get(); }
    QWNode *libraryNode() const { return libraryNode_.get(); }
    QWNode *focusNode() const { return focusNode_.get(); }
    QWNode *documentsNode() const { return documentsNode_.get(); }
    QWNode *tagsNode() const { return tagsNode_.get(); }
    QWNode *collectionsNode() const { return collectionsNode_.get(); }
    QWNode *safeBoxNode() const { return safeBoxNode_.get(); }
    QWNode *trashNode() const { return trashNode_.get(); }
    QWNode *recentNode() const { return recentNode_.get(); }
    QWNode *flaggedNode() const { return flaggedNode_.get(); }
    QWNode *indexFolderNode() const { return indexFolderNode_.get(); }
    QWNode *sourceFolderNode() const { return sourceFolderNode_.get(); }
    QWNode *favoritesNode() const { return favoritesNode_.get(); }
    QWNode *iCloudNode() const { return iCloudNode_.get(); }
    QWNode *importingNode() const { return importingNode_.get(); }

    // --- the outline view's questions
    double heightOfRowByNode(const QWNode *node) const;
    // Headers never; before any other row is taken beforeNodeWillChange()
    // tells the owner which row is left.
    bool shouldSelectNode(QWNode *node);
    bool isGroupNode(const QWNode *node) const override;
    bool shouldEditNode(const QWNode *node) const;
    bool shouldShowOutlineCellForNode(const QWNode *node) const override;
    QWNode *selectedNode() const;
    // While set, selection changes are not reported to the owner.
    bool notLoadData() const { return notLoadData_; }
    void setNotLoadData(bool quiet) { notLoadData_ = quiet; }
    // Selects the node's row alone; the selection change is reported.
    void selectNode(QWNode *node);

    // --- model answers
    Qt::ItemFlags flagsForNode(const QWNode *node) const override;
    bool renameNode(QWNode *node, const QString &text) override;
    QStringList dropMimeTypes() const override;
    bool canDropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row) const override;
    bool dropOnNode(const QMimeData *data, Qt::DropAction action, QWNode *node, int row) override;

    // --- drops
    SideBarDropAnswer validateDrop(const SideBarDropRequest &request, QWNode *proposed, int childIndex) const;
    bool acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex);
    bool acceptDropFileByNode(const QWNode *node) const;
    // Who answers whether the SafeBox is open (its mounted folder, empty when
    // closed) and whether a tag pop-over is open; both closed by default.
    void setSafeBoxDiskProvider(std::function<QString()> provider) { safeBoxDisk_ = std::move(provider); }
    void setTagPopoversOpenProvider(std::function<bool()> provider) { tagPopoversOpen_ = std::move(provider); }

    // --- menus
    // The context menu of a row, or null when it has none.
    QMenu *menuForNode(QWNode *node, QWidget *parent = nullptr);
    // The command of a context-menu item, acting on the selected row.
    void menuCommand(int tag);
    // A context-menu item was chosen: the command of its tag, for the row
    // the menu was made for (the selected row for an item of another menu).
    void outlineViewItemMenuClick(QAction *item);
    // One item per section header and one per child, for the navigation button.
    QMenu *duplicateMenuWithDataSource(QWidget *parent = nullptr);
    // A navigation menu item was chosen: selects its row, while the tree has it.
    void onNavMenuChange(QAction *item);
    // The add button of the watched folders' header: asks for a folder to watch.
    void onNewDocumentSourceByNode();

    // --- favourites, Importing row, values for the main window
    void favoriteNode(QWNode *node);
    void refreshFavoriteByNode(QWNode *node);
    // "Type" "Rename" or "Remove", "URI" of the record.
    void onFavoriteNodeChange(const QVariantMap &change);
    void unfavoriteNode(QWNode *node);
    void showImportingNode(bool show);
    void showIndexingNode(bool) { }
    QString newSubFolderNameByNode(const QWNode *node) const;
    std::optional<QVariantMap> lastSelectedInfo() const;
    // The node of a row numbered as lastSelectedInfo() numbers it, or null
    // past the last row.
    QWNode *nodeAtRow(int row) const;
    void appWillExit() { }

    // --- index folders and sources
    QWNode *newIndexFolderByDicInfo(const QVariantMap &info);
    // Observer of "AddIndexFolder": the notice's dictionary as above.
    void onAddIndexFolder(const platform::Notification &notification);
    void refreashAllIndexFolder();
    void syncIndexFolderByNode(const std::shared_ptr<DBIndexFolder> &folder);
    QWNode *nodeByIndexFolder(const DBIndexFolder *folder) const;
    std::shared_ptr<DBIndexFolder> indexFolderByPath(const QString &path) const;
    void onRemoveIndexFolder(const QString &path);
    // Shows the folder of an index-folder or sub-folder row in the file
    // manager; a failure is told through noticeRequested.
    void revealNode(const QWNode *node);
    // Paths handed to the file-system listener and folders synced, in order.
    const QStringList &listenedFolderPaths() const { return listenedPaths_; }

signals:
    void loaded();
    void beforeNodeWillChange(QWNode *previous);
    void nodeChange(QWNode *node);
    // The selected node stays, but the documents it shows changed under it
    // (a watched folder went or was synced): they are to be shown again as
    // the user has them.
    void shownDocumentsChanged(QWNode *node);
    void moveDataToSafeBox(const QStringList &paths);
    void puckback(const QStringList &fileInfoURIs);
    void addIndexFolderRequested();
    void emptyTrashRequested();
    // Remove on a watched folder's row: the application asks first, removes
    // the folder and then posts "RemoveIndexFolder".
    void removeIndexFolderRequested(const QString &path, const QString &title);
    // The view is to expand the row.
    void expandRequested(const QModelIndex &index);
    // A rename was refused; the message is for the user.
    void renameRefused(const QString &message);
    // Something a drop or a reveal did that the user should know of; the
    // message is for the user.
    void noticeRequested(const QString &message);

private:
    friend class SideBarFolderListener;

    void buildFixedTree();
    QWNodePtr makeFixedNode(const QString &title, int nodeType);
    void dressNode(QWNode &node) const;
    void loadData();
    void loadIndexFolders(QStringList &watchPaths);
    void loadFavorites();
    QWNodePtr favoriteNodeForRecord(int dataType, const platform::objectstore::ManagedObjectPtr &record) const;
    void favoritesChanged();
    void expandNode(QWNode *node);
    // Shows `section` at `place` among the children of `parent` while it has
    // rows, else takes it out; true when it is shown.
    bool placeSection(QWNode &parent, const QWNodePtr &section, int place);
    // The rows as the view shows them at start: each section header followed
    // by its direct children, without the Importing row.
    std::vector<QWNode *> startRows() const;
    void onSelectionChanged();
    void commandForNode(int tag, QWNode *node);
    bool safeBoxIsOpen() const;
    // How many of the paths lie in the open SafeBox's volume.
    qsizetype countInsideOpenSafeBox(const QStringList &paths) const;

    std::vector<QWNode *> candidateFolderNodes() const;
    std::vector<QWNode *> topMostFolderNodes(std::vector<QWNode *> nodes) const;
    void registerIndexFolderObservers();
    void detachFolderListener();
    void onIndexFolderSyncStart(const QVariant &object);
    void onIndexFolderSyncNodeGeneratorFinished(const QVariantMap &info);
    void onIndexFolderSyncFinished(const QVariant &object);
    void rebuildSubFolders(QWNode &node, const QWFileNode &fileNode);
    void forwardFolderEvent(const QString &path, const QVariantMap &action);
    void updateMissingMarks(const QString &changed);
    void listenTo(const QString &path);

    QWNodePtr rootNode_, libraryNode_, focusNode_;
    QWNodePtr shareNode_, couldNode_, indexFolderNode_, sourceFolderNode_, favoritesNode_;
    QWNodePtr documentsNode_, tagsNode_, collectionsNode_, safeBoxNode_, trashNode_;
    QWNodePtr recentNode_, flaggedNode_, documentDateNode_, fileTypeNode_, authorNode_;
    QWNodePtr iCloudNode_;
    QWNodePtr importingNode_;

    SideBarModel *model_ = nullptr;
    QItemSelectionModel *selectionModel_ = nullptr;
    std::shared_ptr<SideBarFolderListener> folderListener_;
    std::function<QString()> safeBoxDisk_;
    std::function<bool()> tagPopoversOpen_;
    QStringList listenedPaths_;

    mutable std::mutex loadedLock_;
    bool bDataLoaded_ = false;
    bool notLoadData_ = false;
};

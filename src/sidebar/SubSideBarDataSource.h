#pragma once

#include "database/TagChangeRoad.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarImageCell.h"
#include "sidebar/SideBarDataSource.h"
#include "sidebar/SideBarModel.h"
#include "sidebar/SideBarSettings.h"
#include "sidebar/SubSideBarMerge.h"

#include <QItemSelectionModel>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class DocumentEdits;
class TagFilesProgressSheet;
class QAction;
class QDialog;
class QMenu;
class QMetaMethod;
class QWSideBarOutlineView;
class QWThemeObject;
class SubSideBarDrops;
class SubSideBarMenus;

// Runs the second side bar: loads the collections tree (collections,
// folders, smart folders) and the tags tree (tags, tag groups) from the
// library once, shows one of them, keeps per tree the last selected row and
// scroll point and per folder, collection and group whether it is open,
// creates, renames, renumbers and removes rows, and reports every selection.
// The tag merge, the drops and the context menus are parts it owns
// (SubSideBarMerge, SubSideBarDrops, SubSideBarMenus). Main thread only.
class SubSideBarDataSource : public QObject, public SideBarModelAnswers {
    Q_OBJECT
public:
    static constexpr double kFirstRowHeight = 36.0;
    static constexpr double kRowHeight = 26.0;
    static constexpr int kMaximumNameLength = 255;

    explicit SubSideBarDataSource(QObject *parent = nullptr);
    ~SubSideBarDataSource() override;

    SideBarModel *model() const { return model_; }
    QItemSelectionModel *selectionModel() const { return selectionModel_; }

    // --- loading and switching
    // Queues the one load; a second call while it runs does nothing.
    void initData();
    bool isDataLoaded() const { return dataLoaded_; }
    // Shows the collections tree (Collections), the tags tree (Tags) or
    // nothing, restoring the tree's open rows, selection and scroll point;
    // the selection is reported once.
    void switchByNodeType(int nodeType);
    // The tree shown, as the kind switched to says.
    SecondSideBarTree shownTree() const { return NodeKind::of(currentNodeType_).secondTree; }
    bool allowsMultipleSelection() const { return shownTree() == SecondSideBarTree::Tags; }

    QWNode *rootNode() const { return rootNode_.get(); }
    QWNode *collectionsRoot() const { return collectionsRoot_.get(); }
    QWNode *tagsRoot() const { return tagsRoot_.get(); }
    QWNode *untagNode() const { return untagNode_.get(); }
    QWNode *uncollectionNode() const { return uncollectionNode_.get(); }
    // "Untagged" and "Uncategorized" stand for no record: they are never
    // edited, dragged or removed.
    bool isFixedRow(const QWNode *node) const { return node == untagNode_.get() || node == uncollectionNode_.get(); }

    // The first node below `start` (itself included) whose record has the
    // URI, depth first; null when none does.
    QWNode *foundNodeByURI(QWNode *start, const QString &uri) const;
    // Reports the selection again, as if it had just been made.
    void reloadSelectNode();

    // --- selection
    QWNode *selectedNode() const;
    // The nodes of the selected rows in row order.
    std::vector<QWNode *> selectedNodes() const;
    // Selects the rows of the nodes alone (those without a row are left out).
    void selectNodes(const std::vector<QWNode *> &nodes);
    void selectNode(QWNode *node) { selectNodes({node}); }
    // The selection the tree allows for the proposed one, given the current:
    // no header, "Untagged" alone or not at all.
    std::vector<QWNode *> allowedSelection(
        const std::vector<QWNode *> &proposed, const std::vector<QWNode *> &current) const;

    // --- the view's questions
    double heightOfRowByNode(const QWNode *node) const;
    // A group row: the headers, and rows with children other than the
    // folders, collections and tag groups, whose children hang below them.
    bool isGroupNode(const QWNode *node) const override;
    // Every row but the two headers has a disclosure triangle.
    bool shouldShowOutlineCellForNode(const QWNode *node) const override;
    bool shouldEditNode(const QWNode *node) const;
    bool shouldSelectNode(QWNode *node);
    // Fills the cell of the row: a header never shows a count, and a chosen
    // row shows its highlighted icon.
    void dressCell(SideBarCellContent &content, const QWNode *node, bool selected) const;
    // The view opened or closed the row; folders, collections and groups
    // remember it in their record.
    void nodeDidExpand(QWNode *node);
    void nodeDidCollapse(QWNode *node);
    // The shown tree came to rest scrolled to `origin`.
    void scrollRectChange(const QPointF &origin);
    // Renews every icon from the current theme.
    void onThemeChange();

    // --- model answers
    Qt::ItemFlags flagsForNode(const QWNode *node) const override;
    bool renameNode(QWNode *node, const QString &text) override;
    // Drops are judged with their event (validateDrop); the model's
    // questions, which carry no drag source, are refused.
    QStringList dropMimeTypes() const override;
    bool canDropOnNode(const QMimeData *, Qt::DropAction, QWNode *, int) const override { return false; }
    bool dropOnNode(const QMimeData *, Qt::DropAction, QWNode *, int) override { return false; }
    QMimeData *mimeDataForNodes(const std::vector<QWNode *> &nodes) override;
    QStringList dragMimeTypes() const override;

    // --- drops (SubSideBarDrops)
    SideBarDropAnswer validateDrop(const SideBarDropRequest &request, QWNode *proposed, int childIndex) const;
    bool acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex);
    void drawDropTint(QWSideBarOutlineView *view) const;

    // --- creating; each returns the new node (null when nothing was made)
    // and, but for a smart folder, starts editing its title.
    QWNode *addFolder();
    QWNode *addFolderToRoot();
    // A new folder, saved, inside that collection or folder, for the
    // documents dropped on it; the window files them there. Null for any
    // other row.
    QWNode *addFolderByNode(QWNode *parent);
    // A new folder at the top of Collections, whatever row is chosen, for
    // the selected documents; the window files them there.
    QWNode *addFolderFromSelection();
    QWNode *addCollection();
    QWNode *addTag();
    QWNode *addTagGroup();
    QWNode *addTagGroupFromSelection();
    // A smart folder of these rules next to the selected row; not edited.
    QWNode *newSmartFolder(const QString &title, const QByteArray &rules);
    // Gives the smart folder new rules and, when it differs, a new name; a
    // shown folder shows its documents again. False when nothing was saved.
    bool updateSmartFolder(QWNode *node, const QString &title, const QByteArray &rules);
    // A free name among the node's children: the base name, else the
    // numbered form from 2 on; compared without case.
    static QString freeChildName(const QWNode *parent, const QString &base, const QString &numbered);
    // A free tag or tag group name among all live ones of the library.
    static QString freeLibraryName(const QString &entityName, const QString &base, const QString &numbered);
    QString newSubFolderNameByNode(const QWNode *node) const;
    // An import stored a folder (an object identifier) under the parent
    // record (an identifier, or none for the top level): its node with its
    // sub-folders joins the tree, selected and ready to be named.
    QWNode *newFolderFromDBNode(const QVariant &record, const QVariant &parentRecord);
    // A folder import stored its tree (a QWFileSysytemItemPtr): a top folder
    // without documents of its own gives only its sub-folders. Returns the
    // receiving node; nothing is selected.
    QWNode *newFolderFromFileSystemItem(const QVariant &item, const QVariant &parentRecord);
    // Renumbers the stored order of both trees from the rows' order.
    void updateNodeSort();
    // Gives the node a row for each live stored sub-folder of its record,
    // all the way down, each sorted by its stored order.
    void recursiveCreateDataByNode(QWNode *node);

    // --- removing
    // Trashes the node's records (a folder's documents with them), takes a
    // tag off its documents and rewrites their files, drops its favourites.
    void removeNode(QWNode *node);
    // The same for the tags and tag groups among the nodes.
    void removeNodes(const std::vector<QWNode *> &nodes);
    // removeNodes() without the notice that the counts are to be made
    // again; true when a node was removed.
    bool removeNodesOnly(const std::vector<QWNode *> &nodes);
    // Asks first, then takes the tag off all its documents.
    void removeNodeOnly(QWNode *node);
    // Takes the tag off all its documents; the tag stays.
    void removeTagFromAllDocuments(QWNode *node);
    // Whether the tag has a document to be taken off, by a count of the
    // library rather than its badge.
    static bool tagHasDocuments(const QWNode *node);

    // --- merging (SubSideBarMerge::mergeTags)
    QWNode *mergeTags(const QStringList &uris, const QString &name);

    // --- menus (SubSideBarMenus)
    QMenu *menuForRows(const std::vector<QWNode *> &rows, QWidget *parent = nullptr);
    // A command of the menus (SubSideBarMenus::MenuTag) on the selected rows.
    void menuCommand(int tag);
    // A context-menu item was chosen: the command of its tag.
    void outlineViewItemMenuClick(QAction *item);
    // The folders documents may be filed in (SubSideBarMenus::fillFolderChoice).
    void duplicateMenuWithDataSourceWithMenu(
        QMenu *menu, const std::function<void(const platform::objectstore::ObjectID &folder)> &picked) const;
    // The window the confirmation sheets are shown on.
    void setSheetWindow(QWidget *window) { sheetWindow_ = window; }
    // The nodes of records named by URI, in either tree; those gone are left out.
    std::vector<QWNode *> nodesOfURIs(const QStringList &uris) const;

    // Writes the documents' tags into their files; until one is given, files
    // keep their tags.
    // The run that follows the writes; none when nothing is written.
    using FileTagsRewriter
        = std::function<std::shared_ptr<FileTagBatch>(const std::vector<platform::objectstore::ObjectID> &documents)>;
    void setFileTagsRewriter(FileTagsRewriter rewriter) { rewriteFileTags_ = std::move(rewriter); }
    // The files' tags go to these edits' writer. The side bar shares them: a
    // merge it finishes as it goes still has a writer, whatever goes first.
    void setDocumentEdits(std::shared_ptr<DocumentEdits> edits);
    // Whether a merge is still moving documents over, a slice at a time.
    bool isMerging() const;
    // How far that merge has come.
    SubSideBarMerge::Progress mergeProgress() const;
    // A merge still moving documents is finished at once, its files handed
    // to the writer: for the end of the window, before what it owns goes.
    void finishMergeUnderWay();

    // --- for the parts it owns (merge, drops, menus)
    QWidget *sheetWindow() const { return sheetWindow_; }
    // Shows the dialog window-modal on the sheet window, placed as its sheets are.
    void openSheet(QDialog *sheet) const;
    // Shows `sheet` window-modal on `window`'s window, under its title bar;
    // it deletes itself once closed.
    static void openSheetOn(QDialog *sheet, QWidget *window);
    // Dresses, shows and selects a node just added under `parent`, and
    // starts editing its title when asked.
    QWNode *placeNewNode(const QWNodePtr &node, QWNode *parent, bool editTitle);
    // The writes of the documents' tags into their files, on the road of
    // every change of tags: journaled as owed first, then what changed is
    // saved; a progress sheet follows them. `handedOver` runs once the
    // writer has them all (written, or journaled for the next start); never
    // when they could not be handed over (the user is told why).
    void rewriteFiles(
        const std::vector<platform::objectstore::ObjectID> &documents, std::function<void()> handedOver = {});
    // The tag to the trash, its documents left as they are; its favourite
    // stays until the change is stored (dropFavorites()).
    void trashTagOnly(DBTag *tag);
    // The favourites of those records go: they are stored in the trash.
    static void dropFavorites(const std::vector<platform::objectstore::ObjectID> &records);
    // This side bar's writes of files' tags for the road of every change of
    // tags; none while no rewriter is given.
    TagChangeRoad::FileWrites fileWrites() const { return rewriteFileTags_; }
    // A change of tags on that road: refused or taken back whole, the user
    // told why, when it cannot be journaled or saved; its files' writes
    // followed by a progress sheet. True when it is stored. `handedOver`
    // runs once the writer has the files (at once when none are written),
    // never when the change is not stored.
    bool changeTags(const std::vector<platform::objectstore::ObjectID> &owed, const TagChangeRoad::Apply &apply,
        std::function<void()> handedOver = {});
    // A progress sheet follows the writes; `handedOver` runs once the writer
    // has them all.
    void followFileWrites(const std::shared_ptr<FileTagBatch> &batch, std::function<void()> handedOver = {});
    static QString uriOfNode(const QWNode *node);
    static QStringList urisOfNodes(const std::vector<QWNode *> &nodes);
    bool hasReceiver(const QMetaMethod &signal) const;
    void expandNode(QWNode *node);
    // Saves at once; on failure tells the user and keeps the change for the
    // next save.
    bool saveOrReport();
    // Tells the user the name is taken; false.
    bool refuseTakenName(const QString &name);

signals:
    void loaded();
    // The selection became one row (its node) or none (null).
    void nodeChange(QWNode *node);
    // The selection became several rows: their tags, each once, row order.
    void nodesChange(const QList<QWNode *> &tags);
    // The user is about to leave the row of `previous` for another.
    void beforeNodeWillChange(QWNode *previous);
    void multipleSelectionChanged(bool allowed);
    void expandRequested(const QModelIndex &index);
    void editRequested(const QModelIndex &index);
    void scrollRequested(const QPointF &origin);
    // A rename or a creation was refused or failed; the message is for the user.
    void alertRequested(const QString &message);
    // The name typed for the row of `index` was refused with an alert: it
    // goes back into the row's field to be mended.
    void renameRefused(const QModelIndex &index, const QString &typed);
    // Tags are being written into files; the run ends with done().
    void fileTagsWriting(TagFilesProgressSheet *progress);
    // A merge of tags has moved its last document and handed the files over.
    void tagsMerged();
    // A tag's new name is stored.
    void nodeRenamed(QWNode *node);
    // Documents of the window were dropped on the row to be filed or tagged there.
    void moveRecordsToNode(QWNode *node);
    // The user asked to favour the row.
    void favoriteRequested(QWNode *node);
    // The user asked to edit the smart folder of that record URI.
    void editSmartFolderRequested(const QString &uri);

private:
    QWNodePtr makeHeader(const char *title) const;
    void giveAddButton(QWNode &header, std::function<void()> action);
    void dressNode(QWNode &node) const;
    void loadData();
    // Tags made elsewhere (object identifiers) join the end of TAGS, outside any group.
    void addNewTags(const QVariantList &identifiers);
    void loadTags();
    void loadCollections();
    void showTree(QWNode *firstRow, const QWNodePtr &treeRoot);
    void restoreExpandedRows(QWNode *treeRoot);
    void restoreSelection(SideBarSettings::SecondTree tree, QWNode *treeRoot);
    void restoreScrollPoint(SideBarSettings::SecondTree tree);
    void onSelectionChanged();
    void reportSelection();
    QWNodePtr sharedNode(QWNode *node) const;
    // The node of a folder record, or COLLECTIONS.
    QWNode *nodeOfFolderRecord(const DBNode *record) const;
    // Appends the record's node with its stored sub-folders; null for no
    // record or one the tree already shows.
    QWNodePtr appendStoredFolder(const std::shared_ptr<DBNode> &record, QWNode *parent);
    QWNode *parentForNewFolder() const;
    QWNode *addFolderUnder(QWNode *parent, int recordType, const QString &base, const QString &numbered);
    // Saves at once; on failure undoes with `undo` (when given) and tells the user.
    bool saveOrUndo(const std::function<void()> &undo);
    void trashSubtree(QWNode *top);
    void trashTag(DBTag *tag);
    static std::vector<platform::objectstore::ObjectID> tagDocuments(const DBTag &tag);
    static std::vector<platform::objectstore::ObjectID> tagsDocuments(const std::vector<DBTag *> &tags);
    static std::vector<DBTag *> tagsOfRow(const QWNode *node, bool liveOnly);
    // The tags of the rows (and the groups among them) to the trash; false
    // when the library keeps them.
    bool trashTagsOfRows(const std::vector<QWNode *> &rows, bool liveOnly);
    // The rows the view shows, top to bottom, as the open state of the
    // headers and of the records says.
    std::vector<QWNode *> shownRows() const;
    bool isShownOpen(const QWNode *node) const;
    // The row above `row` once a row is gone, or the first row when that
    // would be the header.
    QWNode *rowAboveOrFirst(int row) const;
    bool renameOrRefuse(QWNode *node, const QString &text);
    bool renameFolderOrCollection(QWNode *node, const QString &typed);
    bool renameTag(QWNode *node, const QString &name);
    bool renameTagGroup(QWNode *node, const QString &name);

    QWNodePtr rootNode_;
    QWNodePtr collectionsRoot_, tagsRoot_, untagNode_, uncollectionNode_;
    std::unique_ptr<SubSideBarMerge> merge_;
    std::unique_ptr<SubSideBarDrops> drops_;
    std::unique_ptr<SubSideBarMenus> menus_;
    SideBarModel *model_ = nullptr;
    QItemSelectionModel *selectionModel_ = nullptr;
    int currentNodeType_ = 0;
    bool dataLoaded_ = false;
    bool loadingData_ = false;
    // While set, selection changes are neither corrected nor reported.
    bool quietSelection_ = false;
    FileTagsRewriter rewriteFileTags_;
    QPointer<QWidget> sheetWindow_;
    // The rows last reported, against which a change of selection is judged.
    QList<QPersistentModelIndex> reportedSelection_;
    // The headers the user closed; the others show their rows.
    std::unordered_set<const QWNode *> collapsedHeaders_;
};

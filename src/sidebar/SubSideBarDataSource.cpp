/*
 * Builds the collections and tags trees from library queries and shows one of them under
 * `rootNode_`, with a fixed first row above it, through the model. `initData` queues one
 * `loadData`, and `addNewTags` does nothing until that load has set `dataLoaded_`.
 * `switchByNodeType` swaps the shown tree and restores its open rows, selection and scroll point.
 * Every selection change passes through `onSelectionChanged`, which corrects it with
 * `allowedSelection` under `quietSelection_` and then reports it through signals and the
 * notification center. Merging, drops and menus are forwarded to the owned helper objects.
 */
#include "sidebar/SubSideBarDataSource.h"

#include "controls/INAppStoreWindow.h"
#include "controls/QWThemeImageButton.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/Predicate.h"
#include "sidebar/SubSideBarDrops.h"
#include "sidebar/SubSideBarMenus.h"
#include "sidebar/SubSideBarMerge.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QAction>
#include <QDialog>
#include <QMetaMethod>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

using platform::localized;
using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::ObjectID;
using platform::objectstore::predicateWithFormat;
using SideBarSettings::SecondTree;

namespace {

// A null record gives an empty string, which callers read as "no URI": `urisOfNodes` leaves it out
// and `foundNodeByURI` returns null for it.
QString uriOf(const ManagedObjectPtr &record)
{
    return record ? record->objectID().uriRepresentation().toString() : QString();
}

// Every node below `top` (itself first), depth first, pre-order; iterative,
// so a tree thousands deep does not exhaust the stack.
template<typename Visit> void walkTree(QWNode *top, Visit visit)
{
    std::vector<QWNode *> stack {top};
    while (!stack.empty()) {
        QWNode *node = stack.back();
        stack.pop_back();
        visit(node);
        const auto &children = node->children();
        // Children are pushed last to first so the first child is popped next, which keeps
        // recursive pre-order: for children A, B, C the pushes are C, B, A, and A is visited
        // first.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(child->get());
    }
}

std::shared_ptr<DBNode> sharedRecord(DBNode *record)
{
    // The record must already be owned by a `shared_ptr`; its own owner is cast back to `DBNode`,
    // not a new one made.
    return std::static_pointer_cast<DBNode>(record->shared_from_this());
}

// Fills the node's subtree from its records: a child per live child record,
// each record once, so that a parent cycle stored by a fault ends.
void fillFromRecords(QWNode *top, std::unordered_set<const void *> &seen)
{
    std::vector<QWNode *> stack {top};
    while (!stack.empty()) {
        QWNode *node = stack.back();
        stack.pop_back();
        const std::shared_ptr<DBNode> record = node->dbNode();
        if (!record)
            continue;
        std::vector<QWNodePtr> children;
        for (DBNode *child : record->children()) {
            // `seen.insert(...).second` is false for a record already placed anywhere, so a record
            // reached twice, or through a parent cycle, gets one row; deleted and trashed children
            // get none.
            if (!child->isDeleted() && !child->isTrash() && seen.insert(child).second)
                children.push_back(QWNode::createWithDBNode(sharedRecord(child)));
        }
        // A record without live children leaves the node's existing children untouched.
        if (children.empty())
            continue;
        node->setChildren(children);
        node->sortChildren(QStringLiteral("ID"));
        // Every new child is queued, so the fill goes all the way down the stored tree.
        for (const QWNodePtr &child : children)
            stack.push_back(child.get());
    }
}

} // namespace

// `menus_` takes `*merge_`, so it relies on `merge_` being declared, and therefore built, before
// it.
SubSideBarDataSource::SubSideBarDataSource(QObject *parent)
    : QObject(parent)
    , merge_(std::make_unique<SubSideBarMerge>(*this))
    , drops_(std::make_unique<SubSideBarDrops>(*this))
    , menus_(std::make_unique<SubSideBarMenus>(*this, *merge_))
{
    rootNode_ = QWNode::create();
    collectionsRoot_ = makeHeader("COLLECTIONS");
    tagsRoot_ = makeHeader("TAGS");
    untagNode_ = QWNode::create(localized(QStringLiteral("Untagged")), QWNodeTypeTag);
    uncollectionNode_ = QWNode::create(localized(QStringLiteral("Uncategorized")), QWNodeTypeFolder);
    dressNode(*untagNode_);
    dressNode(*uncollectionNode_);
    // `tagsRoot_` must exist before the first call, because `giveAddButton` compares the header's
    // title with it to pick the accessible name.
    giveAddButton(*collectionsRoot_, [this] { addFolderToRoot(); });
    giveAddButton(*tagsRoot_, [this] { addTag(); });
    // The model is built over `rootNode_`, which has no children until `switchByNodeType` shows a
    // tree.
    model_ = new SideBarModel(rootNode_, this, this);
    selectionModel_ = new QItemSelectionModel(model_, this);
    connect(selectionModel_, &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(
        this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { onThemeChange(); });
    center.observe(this, librarynotice::kNewTagNotification,
        [this](const platform::Notification &note) { addNewTags(note.object.toList()); });
    // Only the new tags of a tag change are added; they take the same path as the new-tag notice.
    center.observe(this, librarynotice::kTagChangeNotification, [this](const platform::Notification &note) {
        QVariantList made;
        for (const ObjectID &tag : librarynotice::tagChangeOf(note.object).newTags)
            made.append(QVariant::fromValue(tag));
        addNewTags(made);
    });
}

void SubSideBarDataSource::addNewTags(const QVariantList &identifiers)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    // Nothing is added before the first load has finished, nor when there is no context or no
    // identifiers.
    if (!context || identifiers.isEmpty() || !dataLoaded_)
        return;
    // Taken before the loop so the header is opened only when the first tags arrive.
    const bool hadTags = tagsRoot_->childCount() > 0;
    for (const QVariant &identifier : identifiers) {
        // An identifier that is not an `ObjectID` yields a null tag and is skipped like a missing
        // one.
        const auto tag = identifier.canConvert<ObjectID>()
            ? recordCast<DBTag>(context->existingObjectWithID(identifier.value<ObjectID>()))
            : nullptr;
        // Told twice of a tag, or of one gone since, the tree stays as it is.
        if (!tag || tag->isTrash() || foundNodeByURI(tagsRoot_.get(), uriOf(tag)))
            continue;
        auto node = QWNode::create(tag->name(), QWNodeTypeTag);
        node->setData(ManagedObjectPtr(tag));
        // The row's badge is the number of the tag's `fileInfos`.
        node->setRightNumber(qint64(tag->fileInfos().size()));
        dressNode(*node);
        tagsRoot_->addChild(node);
    }
    // Renumbers the stored order so the appended rows keep their place at the end.
    updateNodeSort();
    if (!hadTags)
        expandNode(tagsRoot_.get());
}

SubSideBarDataSource::~SubSideBarDataSource()
{
    // Any merge still running is finished before the owned parts are destroyed with this object.
    merge_->finishUnderWay();
    // Removing the observers keeps the lambdas that capture `this` from running after destruction.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    rootNode_->setTreeObserver(nullptr);
}

bool SubSideBarDataSource::isMerging() const
{
    return merge_->isUnderWay();
}

SubSideBarMerge::Progress SubSideBarDataSource::mergeProgress() const
{
    return merge_->progress();
}

void SubSideBarDataSource::finishMergeUnderWay()
{
    merge_->finishUnderWay();
}

QWNode *SubSideBarDataSource::mergeTags(const QStringList &uris, const QString &name)
{
    return merge_->mergeTags(uris, name);
}

QStringList SubSideBarDataSource::dropMimeTypes() const
{
    return SubSideBarDrops::dropMimeTypes();
}

QStringList SubSideBarDataSource::dragMimeTypes() const
{
    return SubSideBarDrops::dragMimeTypes();
}

QMimeData *SubSideBarDataSource::mimeDataForNodes(const std::vector<QWNode *> &nodes)
{
    return drops_->mimeDataForNodes(nodes);
}

SideBarDropAnswer SubSideBarDataSource::validateDrop(
    const SideBarDropRequest &request, QWNode *proposed, int childIndex) const
{
    return drops_->validateDrop(request, proposed, childIndex);
}

bool SubSideBarDataSource::acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex)
{
    return drops_->acceptDrop(request, target, childIndex);
}

void SubSideBarDataSource::drawDropTint(QWSideBarOutlineView *view) const
{
    drops_->drawDropTint(view);
}

QMenu *SubSideBarDataSource::menuForRows(const std::vector<QWNode *> &rows, QWidget *parent)
{
    return menus_->menuForRows(rows, parent);
}

void SubSideBarDataSource::removeNodeOnly(QWNode *node)
{
    menus_->confirmRemoveTagFromAllDocuments(node);
}

void SubSideBarDataSource::menuCommand(int tag)
{
    menus_->menuCommand(tag);
}

void SubSideBarDataSource::outlineViewItemMenuClick(QAction *item)
{
    // A null action is ignored; the action's data holds the menu command's tag.
    if (item)
        menuCommand(item->data().toInt());
}

void SubSideBarDataSource::duplicateMenuWithDataSourceWithMenu(
    QMenu *menu, const std::function<void(const ObjectID &folder)> &picked) const
{
    menus_->fillFolderChoice(menu, picked);
}

bool SubSideBarDataSource::hasReceiver(const QMetaMethod &signal) const
{
    return isSignalConnected(signal);
}

void SubSideBarDataSource::openSheet(QDialog *sheet) const
{
    openSheetOn(sheet, sheetWindow_);
}

void SubSideBarDataSource::openSheetOn(QDialog *sheet, QWidget *window)
{
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet deletes itself once closed, so no caller keeps it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    // With no window, or a window that is not an `INAppStoreWindow`, the sheet is still opened,
    // just not positioned; `dynamic_cast` of null yields null.
    if (auto *titled = dynamic_cast<INAppStoreWindow *>(window ? window->window() : nullptr))
        titled->positionSheet(sheet);
}

QWNodePtr SubSideBarDataSource::makeHeader(const char *title) const
{
    return QWNode::create(localized(QString::fromUtf8(title)), QWNodeTypeRoot);
}

void SubSideBarDataSource::dressNode(QWNode &node) const
{
    // A node kind without an icon name gets empty images and a null theme object.
    const QString name = QString::fromLatin1(NodeKind::of(node.nodeType()).subIconName);
    QWThemeObject *object = name.isEmpty() ? nullptr : QWThemeObject::themeObjectWithName(name);
    const QWSpriteImage *sprite = object ? object->spriteImage() : nullptr;
    node.setupIcon(sprite ? sprite->normal() : ThemeImage(), sprite ? sprite->hightlight() : ThemeImage());
    node.setThemeIcon(object);
}

void SubSideBarDataSource::giveAddButton(QWNode &header, std::function<void()> action)
{
    header.setBoolShowRightButton(true);
    QWThemeImageButton *add = header.rightButton();
    add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LeftSubSideBarCellAddButton")));
    add->setAccessibleName(header.title() == tagsRoot_->title() ? localized(QStringLiteral("New Tag"))
                                                                : localized(QStringLiteral("New Folder")));
    // The button argument is ignored; the moved action is the only thing the handler runs.
    add->setupAction([action = std::move(action)](QWThemeImageButton *) { action(); });
}

void SubSideBarDataSource::onThemeChange()
{
    // Both add buttons take the theme class again, so they follow the new theme.
    for (QWNode *header : {collectionsRoot_.get(), tagsRoot_.get()}) {
        if (QWThemeImageButton *add = header->rightButton())
            add->setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("LeftSubSideBarCellAddButton")));
    }
    for (QWNode *treeRoot : {collectionsRoot_.get(), tagsRoot_.get()})
        walkTree(treeRoot, [this](QWNode *node) { dressNode(*node); });
    // The two fixed rows belong to neither tree, so the walks above skip them and they are dressed
    // here.
    dressNode(*untagNode_);
    dressNode(*uncollectionNode_);
}

// --- loading

void SubSideBarDataSource::initData()
{
    // A call made while a load is queued or running is dropped.
    if (loadingData_)
        return;
    loadingData_ = true;
    // The load is dispatched asynchronously rather than run inside this call.
    platform::dispatch::async(this, [this] { loadData(); });
}

void SubSideBarDataSource::loadData()
{
    if (DataBaseEngine::dataBaseEngine().context()) {
        // A merge a kill cut short is finished before its tags are shown.
        merge_->finishInterrupted();
        loadTags();
        loadCollections();
    } else {
        LogMessage(QStringLiteral("SubSideBar"), 0, QStringLiteral("the library is not open; both trees stay empty"));
    }
    // Both flags are set even when the library was closed, so later new tags are still taken in.
    loadingData_ = false;
    dataLoaded_ = true;
    // A switch made while the load ran showed empty trees.
    if (NodeKind::of(currentNodeType_).opensSecondSideBar())
        switchByNodeType(currentNodeType_);
    // `loaded` is emitted after the re-switch, so the shown tree is already filled when listeners
    // react.
    emit loaded();
}

void SubSideBarDataSource::loadTags()
{
    auto &engine = DataBaseEngine::dataBaseEngine();
    std::vector<QWNodePtr> rows;
    auto tagNode = [this](DBTag *tag) {
        auto node = QWNode::create(tag->name(), QWNodeTypeTag);
        node->setData(tag->shared_from_this());
        dressNode(*node);
        return node;
    };
    // Top-level rows are the ungrouped tags and every live tag group; the cast assumes the `DBTag`
    // query returns only tags.
    for (const ManagedObjectPtr &object : engine.queryRecordByName(
             QStringLiteral("DBTag"), predicateWithFormat(QStringLiteral("group == nil && isTrash == NO"))))
        rows.push_back(tagNode(static_cast<DBTag *>(object.get())));
    for (const ManagedObjectPtr &object :
        engine.queryRecordByName(QStringLiteral("DBTagGroup"), predicateWithFormat(QStringLiteral("isTrash == NO")))) {
        auto group = recordCast<DBTagGroup>(object);
        auto node = QWNode::create(group->name(), QWNodeTypeTagGroup);
        node->setData(object);
        dressNode(*node);
        std::vector<QWNodePtr> tags;
        for (DBTag *tag : group->tags()) {
            // A group shows only its tags that are neither trashed nor deleted.
            if (!tag->isTrash() && !tag->isDeleted())
                tags.push_back(tagNode(tag));
        }
        node->setChildren(tags);
        node->sortChildren(QStringLiteral("ID"));
        rows.push_back(node);
    }
    tagsRoot_->setChildren(rows);
    // Tags and groups are ordered together by one sort.
    tagsRoot_->sortChildren(QStringLiteral("ID"));
}

void SubSideBarDataSource::loadCollections()
{
    // Only top-level, live collections, folders and smart folders are queried; their sub-folders
    // come from `fillFromRecords`.
    const auto records = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBNode"),
        predicateWithFormat(
            QStringLiteral("parent == nil && (type == %d || type == %d || type == %d) && isTrash == NO"),
            int(DBNode::Collection), int(DBNode::Folder), int(DBNode::SmartFolder)),
        platform::objectstore::SortDescriptor::sortDescriptorWithKey(QStringLiteral("sortID"), true));
    // Every top-level record is marked before any fill, so one that also appears as someone's
    // child is not shown twice.
    std::unordered_set<const void *> seen;
    std::vector<QWNodePtr> rows;
    for (const ManagedObjectPtr &object : records) {
        seen.insert(object.get());
        rows.push_back(QWNode::createWithDBNode(recordCast<DBNode>(object)));
    }
    for (const QWNodePtr &row : rows)
        fillFromRecords(row.get(), seen);
    collectionsRoot_->setChildren(rows);
    collectionsRoot_->sortChildren(QStringLiteral("ID"));
    // `fillFromRecords` makes bare nodes, so icons are given once the tree is complete.
    walkTree(collectionsRoot_.get(), [this](QWNode *node) { dressNode(*node); });
}

void SubSideBarDataSource::recursiveCreateDataByNode(QWNode *node)
{
    std::unordered_set<const void *> seen;
    // Every record already in the collections tree is marked as seen, so the fill below adds only
    // records not yet shown.
    walkTree(collectionsRoot_.get(), [&seen](QWNode *each) {
        if (each->dbNode())
            seen.insert(each->dbNode().get());
    });
    fillFromRecords(node, seen);
    walkTree(node, [this](QWNode *each) { dressNode(*each); });
}

// --- switching

void SubSideBarDataSource::switchByNodeType(int nodeType)
{
    // The tree is replaced without correcting or reporting the intermediate selections; one report
    // follows at the end.
    quietSelection_ = true;
    selectionModel_->clearSelection();
    rootNode_->setChildren({});
    currentNodeType_ = nodeType;
    // Emitted after `currentNodeType_` changes, so it carries the new tree's rule (several rows
    // only for tags).
    emit multipleSelectionChanged(allowsMultipleSelection());
    if (const SecondTree tree = shownTree(); tree != SecondTree::None) {
        const bool tags = tree == SecondTree::Tags;
        const QWNodePtr &treeRoot = tags ? tagsRoot_ : collectionsRoot_;
        // The fixed row, "Untagged" or "Uncategorized", comes first, then the header.
        showTree(tags ? untagNode_.get() : uncollectionNode_.get(), treeRoot);
        restoreSelection(tree, treeRoot.get());
        restoreScrollPoint(tree);
    }
    quietSelection_ = false;
    if (NodeKind::of(nodeType).opensSecondSideBar())
        reportSelection();
}

void SubSideBarDataSource::showTree(QWNode *firstRow, const QWNodePtr &treeRoot)
{
    // The fixed row is held by a `shared_ptr` member, which is what lets `shared_from_this`
    // succeed in `sharedNode`.
    rootNode_->setChildren({sharedNode(firstRow), treeRoot});
    // The header is always opened; below it each row opens as its stored `expand` flag says.
    expandNode(treeRoot.get());
    restoreExpandedRows(treeRoot.get());
}

QWNodePtr SubSideBarDataSource::sharedNode(QWNode *node) const
{
    return node ? node->shared_from_this() : QWNodePtr();
}

void SubSideBarDataSource::restoreExpandedRows(QWNode *treeRoot)
{
    walkTree(treeRoot, [this](QWNode *node) {
        if (auto record = node->dbNode(); record && record->expand())
            expandNode(node);
        else if (auto group = node->dataRecord<DBTagGroup>(); group && group->expand())
            expandNode(node);
    });
}

void SubSideBarDataSource::restoreSelection(SecondTree tree, QWNode *treeRoot)
{
    const QString uri = SideBarSettings::lastSelectedItem(tree);
    // With no saved URI, or a record no longer in the tree, the first row, the fixed row, is
    // selected.
    QWNode *found = uri.isEmpty() ? nullptr : foundNodeByURI(treeRoot, uri);
    selectNode(found ? found : rootNode_->childAt(0));
}

void SubSideBarDataSource::restoreScrollPoint(SecondTree tree)
{
    // Nothing is scrolled when no point was saved for the tree.
    if (const auto point = SideBarSettings::scrollPoint(tree))
        emit scrollRequested(*point);
}

void SubSideBarDataSource::scrollRectChange(const QPointF &origin)
{
    // Nothing is saved when no tree is shown.
    if (const SecondTree tree = shownTree(); tree != SecondTree::None)
        SideBarSettings::setScrollPoint(tree, origin);
}

QWNode *SubSideBarDataSource::foundNodeByURI(QWNode *start, const QString &uri) const
{
    QWNode *found = nullptr;
    if (!start || uri.isEmpty())
        return nullptr;
    walkTree(start, [&](QWNode *node) {
        // `walkTree` cannot stop early, so once a match is found the remaining visits return at
        // once and the first match in pre-order wins.
        if (found)
            return;
        // Only kinds kept in the second side bar match, so the headers and fixed rows never do.
        if (NodeKind::of(node->nodeType()).keptInSecondSideBar && node->record() && uriOf(node->record()) == uri)
            found = node;
    });
    return found;
}

QString SubSideBarDataSource::uriOfNode(const QWNode *node)
{
    return uriOf(node ? node->record() : nullptr);
}

QStringList SubSideBarDataSource::urisOfNodes(const std::vector<QWNode *> &nodes)
{
    QStringList uris;
    for (const QWNode *node : nodes) {
        const QString uri = uriOfNode(node);
        if (!uri.isEmpty())
            uris.append(uri);
    }
    return uris;
}

std::vector<QWNode *> SubSideBarDataSource::nodesOfURIs(const QStringList &uris) const
{
    std::vector<QWNode *> nodes;
    for (const QString &uri : uris) {
        // The tags tree is searched first; a URI found in neither tree adds nothing.
        QWNode *node = foundNodeByURI(tagsRoot_.get(), uri);
        if (!node)
            node = foundNodeByURI(collectionsRoot_.get(), uri);
        if (node)
            nodes.push_back(node);
    }
    return nodes;
}

void SubSideBarDataSource::expandNode(QWNode *node)
{
    const QModelIndex index = model_->indexForNode(node);
    // A node of the tree not shown has no valid index, so it is not expanded; `addNewTags` opens
    // the header only while the tags tree is shown.
    if (index.isValid())
        emit expandRequested(index);
}

// --- selection

QWNode *SubSideBarDataSource::selectedNode() const
{
    const std::vector<QWNode *> nodes = selectedNodes();
    return nodes.size() == 1 ? nodes.front() : nullptr;
}

std::vector<QWNode *> SubSideBarDataSource::selectedNodes() const
{
    // A set keeps each node once, however many indexes its row has.
    std::unordered_set<const QWNode *> selected;
    for (const QModelIndex &index : selectionModel_->selectedIndexes())
        selected.insert(nodeFromIndex(index));
    std::vector<QWNode *> nodes;
    // Walking the shown trees yields row order, whatever order the rows were selected in.
    for (const QWNodePtr &top : rootNode_->children()) {
        walkTree(top.get(), [&](QWNode *node) {
            if (selected.count(node))
                nodes.push_back(node);
        });
    }
    return nodes;
}

void SubSideBarDataSource::selectNodes(const std::vector<QWNode *> &nodes)
{
    QItemSelection selection;
    for (QWNode *node : nodes) {
        const QModelIndex index = model_->indexForNode(node);
        if (index.isValid())
            selection.select(index, index);
    }
    // `ClearAndSelect` with an empty selection clears it, so nodes without a row end up
    // unselected.
    selectionModel_->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::vector<QWNode *> SubSideBarDataSource::allowedSelection(
    const std::vector<QWNode *> &proposed, const std::vector<QWNode *> &current) const
{
    const auto holds = [](const std::vector<QWNode *> &nodes, const QWNode *node) {
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
    };
    QWNode *firstRow = rootNode_->childAt(0);
    // A single header is refused by keeping the current selection, so clicking a header changes
    // nothing.
    if (proposed.size() == 1)
        return proposed.front()->nodeType() == QWNodeTypeRoot ? current : proposed;
    // The fixed row newly added to several rows wins alone: with current {A} and proposed
    // {Untagged, A}, the result is {Untagged}.
    if (firstRow && holds(proposed, firstRow) && !holds(current, firstRow))
        return {firstRow};
    std::vector<QWNode *> allowed;
    for (QWNode *node : proposed) {
        // Otherwise the fixed row and headers are dropped: with current {Untagged} and proposed
        // {Untagged, B}, the result is {B}. An empty proposal gives an empty result.
        if (node != firstRow && node->nodeType() != QWNodeTypeRoot)
            allowed.push_back(node);
    }
    return allowed;
}

void SubSideBarDataSource::onSelectionChanged()
{
    if (quietSelection_)
        return;
    const std::vector<QWNode *> proposed = selectedNodes();
    std::vector<QWNode *> current;
    for (const QPersistentModelIndex &index : reportedSelection_) {
        // Rows removed since the last report have invalid persistent indexes and are left out.
        if (index.isValid())
            current.push_back(nodeFromIndex(index));
    }
    const std::vector<QWNode *> allowed = allowedSelection(proposed, current);
    if (allowed != proposed) {
        // The corrected selection is set quietly so that setting it does not re-enter this method.
        quietSelection_ = true;
        selectNodes(allowed);
        quietSelection_ = false;
    }
    reportSelection();
}

void SubSideBarDataSource::reportSelection()
{
    const std::vector<QWNode *> nodes = selectedNodes();
    reportedSelection_.clear();
    // Persistent indexes follow their rows through later inserts and removals.
    for (QWNode *node : nodes)
        reportedSelection_.append(model_->indexForNode(node));
    auto &center = platform::NotificationCenter::defaultCenter();
    if (nodes.empty()) {
        emit nodeChange(nullptr);
        center.post(QStringLiteral("UpdateLabCenterTitle"));
        return;
    }
    if (nodes.size() == 1) {
        QWNode *node = nodes.front();
        emit nodeChange(node);
        if (const SecondTree tree = shownTree(); tree != SecondTree::None)
            SideBarSettings::setLastSelectedItem(tree, uriOf(node->record()));
        center.post(QStringLiteral("UpdateLabCenterTitle"), node->title());
        return;
    }
    QList<QWNode *> tags;
    const auto addOnce = [&tags](QWNode *tag) {
        if (!tags.contains(tag))
            tags.append(tag);
    };
    for (QWNode *node : nodes) {
        // A selected group contributes its child rows, and `addOnce` keeps a tag that is selected
        // both alone and within its group to one entry; folders and other kinds contribute
        // nothing.
        if (node->nodeType() == QWNodeTypeTagGroup) {
            for (const QWNodePtr &child : node->children())
                addOnce(child.get());
        } else if (node->nodeType() == QWNodeTypeTag) {
            addOnce(node);
        }
    }
    emit nodesChange(tags);
}

void SubSideBarDataSource::reloadSelectNode()
{
    emit nodeChange(selectedNode());
}

// --- the view's questions

double SubSideBarDataSource::heightOfRowByNode(const QWNode *node) const
{
    const bool treeShown = NodeKind::of(currentNodeType_).opensSecondSideBar();
    // The taller height applies only to the first row, and only while a tree is shown.
    return treeShown && node && node == rootNode_->childAt(0) ? kFirstRowHeight : kRowHeight;
}

bool SubSideBarDataSource::isGroupNode(const QWNode *node) const
{
    static constexpr std::array kRowsWithChildren {
        QWNodeTypeFolder, QWNodeTypeCollection, QWNodeTypeIndexFolder, QWNodeTypeSubIndexFolder, QWNodeTypeTagGroup};
    // Folders, collections, index folders and tag groups are never group rows, even with children;
    // `isGroupNode` returns false for them before checking children.
    if (!node
        || std::find(kRowsWithChildren.begin(), kRowsWithChildren.end(), node->nodeType()) != kRowsWithChildren.end())
        return false;
    return node->isRoot() || node->childCount() > 0;
}

bool SubSideBarDataSource::shouldShowOutlineCellForNode(const QWNode *node) const
{
    return node != collectionsRoot_.get() && node != tagsRoot_.get();
}

bool SubSideBarDataSource::shouldEditNode(const QWNode *node) const
{
    if (!node || isFixedRow(node))
        return false;
    return NodeKind::of(node->nodeType()).keptInSecondSideBar;
}

bool SubSideBarDataSource::shouldSelectNode(QWNode *node)
{
    if (!node || node->isRoot())
        return false;
    // Listeners get the row being left before the selection moves.
    emit beforeNodeWillChange(selectedNode());
    return true;
}

void SubSideBarDataSource::dressCell(SideBarCellContent &content, const QWNode *node, bool selected) const
{
    if (!node)
        return;
    // A header's count is always cleared.
    if (node->isRoot())
        content.number = 0;
    if (selected && node->highlightIcon())
        content.image = node->highlightIcon();
}

Qt::ItemFlags SubSideBarDataSource::flagsForNode(const QWNode *node) const
{
    // The node must be non-null, because it is dereferenced below.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!node->isRoot())
        flags |= Qt::ItemIsSelectable;
    // Only editable rows can be dragged.
    if (shouldEditNode(node))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    // A childless row is marked as never having children, so it has no disclosure triangle.
    if (node->childCount() == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void SubSideBarDataSource::nodeDidExpand(QWNode *node)
{
    collapsedHeaders_.erase(node);
    // The stored flag is written and saved only when it changes, so re-opening an already open row
    // costs no save.
    if (auto record = node ? node->dbNode() : nullptr; record && !record->expand()) {
        record->setExpand(true);
        saveOrReport();
    } else if (auto group = node ? node->dataRecord<DBTagGroup>() : nullptr; group && !group->expand()) {
        group->setExpand(true);
        saveOrReport();
    }
}

void SubSideBarDataSource::nodeDidCollapse(QWNode *node)
{
    if (!node)
        return;
    // Closed headers are remembered; `nodeDidExpand` forgets them again.
    if (node->nodeType() == QWNodeTypeRoot)
        collapsedHeaders_.insert(node);
    if (auto record = node->dbNode(); record && record->expand()) {
        record->setExpand(false);
        saveOrReport();
    } else if (auto group = node->dataRecord<DBTagGroup>(); group && group->expand()) {
        group->setExpand(false);
        saveOrReport();
    }
    // A selected row hidden by the collapse gives its selection to the row
    // that hid it.
    QWNode *selected = selectedNode();
    if (!selected || selected == node)
        return;
    // When `node` is an ancestor of the selected row, which the collapse has just hidden, the
    // selection moves to `node`. A selected row outside the collapsed one keeps its selection.
    for (QWNode *above = selected->parent(); above; above = above->parent()) {
        if (above == node) {
            selectNode(node);
            return;
        }
    }
}

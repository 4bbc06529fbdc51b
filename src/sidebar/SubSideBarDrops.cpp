/*
 * Handles drag and drop in the second side bar: it packs chosen rows into mime data, judges each
 * proposed drop, and on a drop either hands library documents to a signal receiver, posts a file
 * import, or moves rows within the collections and tags trees. The dragged rows are held weakly in
 * draggedNodes_ from mimeDataForNodes until a move succeeds, and draggedNodes filters them against
 * the live trees. acceptDrop reruns validateDrop, so the returned answer's target and child index,
 * not the raw arguments, decide where things go. Row drags count only from this process with a
 * matching pid mark.
 */
#include "sidebar/SubSideBarDrops.h"

#include "browser/ItemDragPayload.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "import/ImportRequest.h"
#include "import/QWFileFormatManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>

namespace {

const QString kSideBarNodeType = QStringLiteral("DragDropSideBarNode");
const QString kUriList = QStringLiteral("text/uri-list");

// Marks a drag of this process's rows: another process may offer the same
// type, and only this process knows the rows it names.
QByteArray processMark()
{
    // The pid as decimal text; validateDrop compares it byte for byte with the dragged data.
    return QByteArray::number(QCoreApplication::applicationPid());
}

QStringList droppedLocalPaths(const QMimeData &data)
{
    QStringList paths;
    for (const QUrl &url : data.urls()) {
        // A non-local URL maps to an empty path and is dropped, as are symlinks and missing or
        // unreadable files.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        if (!path.isEmpty() && !info.isSymLink() && info.exists() && info.isReadable())
            paths.append(path);
    }
    return paths;
}

const NodeKind &kindOf(const QWNode *node)
{
    // A null row maps to the None kind, so the kind checks below accept null.
    return NodeKind::of(node ? node->nodeType() : QWNodeTypeNone);
}

bool isTag(const QWNode *node)
{
    return node && node->nodeType() == QWNodeTypeTag;
}

bool isGroup(const QWNode *node)
{
    return node && node->nodeType() == QWNodeTypeTagGroup;
}

bool isFolderLike(const QWNode *node)
{
    return kindOf(node).isUserFolder;
}

bool isInside(const QWNode *node, const QWNode *ancestor)
{
    // The node itself counts, so a row is inside itself; a null node is inside nothing.
    for (const QWNode *above = node; above; above = above->parent()) {
        if (above == ancestor)
            return true;
    }
    return false;
}

// The row the moved rows are placed before, counted as the rows stand
// before the moved ones leave: the child at `childIndex`, or when that one
// moves too the first after it that stays; none for the end of the list.
QWNode *firstStayingChild(const QWNode &parent, int childIndex, const std::vector<QWNodePtr> &moving)
{
    // index >= 0 turns -1 (onto the parent) into null, the end of the list. Children A B C with B
    // moving and childIndex 1 give C.
    for (int index = childIndex; index >= 0 && index < parent.childCount(); ++index) {
        QWNode *child = parent.childAt(index);
        if (std::none_of(moving.begin(), moving.end(), [child](const QWNodePtr &node) { return node.get() == child; }))
            return child;
    }
    return nullptr;
}

// Whether the drop would leave the row where it is: onto its own list, or
// into the gap just above or below it. Taken, it would only move the row to
// the end of its list.
bool leavesInPlace(const QWNode *moved, const SideBarDropAnswer &answer)
{
    const QWNode *parent = moved->parent();
    if (!answer.accepted() || answer.target != parent)
        return false;
    const int place = parent->indexOfChild(moved);
    // Children A B C moving B (place 1): indices 1 and 2 are the gaps around B, and -1 is onto the
    // parent itself.
    return answer.childIndex < 0 || answer.childIndex == place || answer.childIndex == place + 1;
}

bool takenAmongChildren(const QWNode *parent, const QWNode *moved)
{
    return std::any_of(parent->children().begin(), parent->children().end(), [moved](const QWNodePtr &child) {
        // Case-insensitive through toLower; the moved row is skipped so it never clashes with
        // itself.
        return child.get() != moved && child->title().toLower() == moved->title().toLower();
    });
}

void storeParent(QWNode &node, QWNode &parent)
{
    // A tag stores its new group; a parent with no group record, such as the tags header, gives
    // setGroup null.
    if (const auto tag = node.dataRecord<DBTag>()) {
        const auto group = parent.dataRecord<DBTagGroup>();
        tag->setGroup(group.get());
    } else if (const auto record = node.dbNode(); record && !kindOf(&node).staysAtTreeTop) {
        record->setParent(parent.dbNode().get());
    }
}

} // namespace

SubSideBarDrops::SubSideBarDrops(SubSideBarDataSource &source)
    : source_(source)
{
}

// --- dragging

QStringList SubSideBarDrops::dropMimeTypes()
{
    return {kSideBarNodeType, kUriList, itemdrag::kResourceItemsType};
}

QStringList SubSideBarDrops::dragMimeTypes()
{
    return {kSideBarNodeType, itemdrag::kTagNodeType};
}

QMimeData *SubSideBarDrops::mimeDataForNodes(const std::vector<QWNode *> &nodes)
{
    // A new drag forgets the last one even if this one is refused.
    draggedNodes_.clear();
    if (nodes.empty())
        return nullptr;
    for (QWNode *node : nodes) {
        // One fixed row in the choice refuses the whole drag.
        if (source_.isFixedRow(node))
            return nullptr;
    }
    // Only the first row's kind is checked.
    if (!kindOf(nodes.front()).keptInSecondSideBar)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(kSideBarNodeType, processMark());
    QStringList tags;
    for (QWNode *node : nodes) {
        draggedNodes_.push_back(node->weak_from_this());
        // Only tag rows with a record give a URI; a record-less tag row moves but offers none.
        if (isTag(node) && node->dataRecord<DBTag>())
            tags.append(SubSideBarDataSource::uriOfNode(node));
    }
    // Tag URIs are offered only while the tags tree is shown, comma-joined as UTF-8.
    if (source_.shownTree() == SecondSideBarTree::Tags && !tags.isEmpty())
        data->setData(itemdrag::kTagNodeType, tags.join(QLatin1Char(',')).toUtf8());
    return data;
}

std::vector<QWNodePtr> SubSideBarDrops::draggedNodes() const
{
    std::vector<QWNodePtr> nodes;
    for (const auto &weak : draggedNodes_) {
        QWNodePtr node = weak.lock();
        // A row the tree has lost since the drag began is left out.
        if (node && (isInside(node.get(), source_.collectionsRoot()) || isInside(node.get(), source_.tagsRoot())))
            nodes.push_back(node);
    }
    return nodes;
}

// --- judging

SideBarDropAnswer SubSideBarDrops::validateDrop(
    const SideBarDropRequest &request, QWNode *proposed, int childIndex) const
{
    const QMimeData *data = request.mimeData;
    if (!data)
        return {};
    // Library documents are tried first and always land as a copy onto the row itself, only from
    // this process.
    if (data->hasFormat(itemdrag::kResourceItemsType)) {
        if (!request.fromThisProcess || !kindOf(proposed).accepts(NodeDropsDocumentsToFile))
            return {};
        return {Qt::CopyAction, proposed, -1};
    }
    // A uri-list that comes with the row type is a row drag, not a file drop.
    if (data->hasFormat(kUriList) && !data->hasFormat(kSideBarNodeType))
        return validateFileDrop(*data, proposed);
    if (data->hasFormat(kSideBarNodeType)) {
        // Both the request's origin flag and the pid mark must match.
        if (!request.fromThisProcess || data->data(kSideBarNodeType) != processMark())
            return {};
        return validateRowDrop(proposed, childIndex);
    }
    return {};
}

SideBarDropAnswer SubSideBarDrops::validateFileDrop(const QMimeData &data, QWNode *proposed) const
{
    const QStringList paths = droppedLocalPaths(data);
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    if (paths.isEmpty() || (!formats.isExistFolder(paths) && !formats.checkFileIsSupportByFiles(paths)))
        return {};
    // The empty area takes files too; importDroppedFiles then names a new folder under the
    // collections header.
    if (!proposed)
        return {Qt::CopyAction, nullptr, -1};
    if (kindOf(proposed).accepts(NodeDropsFilesInSecondSideBar) || proposed == source_.collectionsRoot())
        return {Qt::CopyAction, proposed, -1};
    return {};
}

SideBarDropAnswer SubSideBarDrops::validateRowDrop(QWNode *proposed, int childIndex) const
{
    const std::vector<QWNodePtr> dragged = draggedNodes();
    const SideBarDropAnswer answer = placeRowDrop(dragged, proposed, childIndex);
    // Only a single dragged row is checked for staying in place.
    if (dragged.size() == 1 && leavesInPlace(dragged.front().get(), answer))
        return {};
    return answer;
}

SideBarDropAnswer SubSideBarDrops::placeRowDrop(
    const std::vector<QWNodePtr> &dragged, QWNode *proposed, int childIndex) const
{
    if (dragged.empty() || !proposed)
        return {};
    // The two tree headers take rows even if their kind would not.
    const bool header = proposed == source_.collectionsRoot() || proposed == source_.tagsRoot();
    if (!header && !kindOf(proposed).accepts(NodeDropsSecondSideBarRows))
        return {};
    // The fixed rows stand outside both trees: what lands there is not
    // stored under them and would be elsewhere after a restart.
    if (source_.isFixedRow(proposed))
        return {};
    const bool anyTag = std::any_of(dragged.begin(), dragged.end(), [](const QWNodePtr &n) { return isTag(n.get()); });
    // Any tag among several rows makes it a tags drop; moveDraggedRows then moves only the tags.
    if (dragged.size() > 1 && anyTag)
        return validateTagsDrop(proposed, childIndex);
    QWNode *moved = dragged.front().get();
    if (isTag(moved))
        return validateTagsDrop(proposed, childIndex);
    if (isGroup(moved)) {
        // A group moves only at the top of the tags tree: never onto itself, a group, a row inside
        // it, or a row inside a group.
        if (proposed == moved || isGroup(proposed) || isInside(proposed, moved) || isGroup(proposed->parent()))
            return {};
        // Between rows, only directly under the tags header.
        if (proposed != source_.tagsRoot() && childIndex >= 0)
            return {};
        if (proposed == source_.tagsRoot())
            return {Qt::MoveAction, source_.tagsRoot(), childIndex < 0 ? 0 : childIndex};
        // Onto another row, the group takes that row's place among the header's children.
        return {Qt::MoveAction, source_.tagsRoot(), source_.tagsRoot()->indexOfChild(proposed)};
    }
    // Folders, collections and smart folders move within the collections
    // tree; a collection stays at its top.
    if (!isInside(proposed, source_.collectionsRoot()) || isInside(proposed, moved))
        return {};
    if (kindOf(moved).staysAtTreeTop && proposed != source_.collectionsRoot())
        return {};
    // Onto a row (index -1) needs a folder-like row or the header; between rows any row of the
    // tree may be the parent.
    if (childIndex < 0 && !isFolderLike(proposed) && proposed != source_.collectionsRoot())
        return {};
    return {Qt::MoveAction, proposed, childIndex};
}

SideBarDropAnswer SubSideBarDrops::validateTagsDrop(QWNode *proposed, int childIndex) const
{
    if (!isInside(proposed, source_.tagsRoot()))
        return {};
    if (isTag(proposed) && childIndex < 0) {
        // Onto a tag: between the rows, at that tag's place.
        QWNode *parent = proposed->parent();
        return {Qt::MoveAction, parent, parent->indexOfChild(proposed)};
    }
    // Between rows, only under the header or a group.
    if (proposed != source_.tagsRoot() && !isGroup(proposed))
        return {};
    return {Qt::MoveAction, proposed, childIndex};
}

// --- accepting

bool SubSideBarDrops::acceptDrop(const SideBarDropRequest &request, QWNode *target, int childIndex)
{
    const SideBarDropAnswer answer = validateDrop(request, target, childIndex);
    if (!answer.accepted())
        return false;
    const QMimeData &data = *request.mimeData;
    if (data.hasFormat(itemdrag::kResourceItemsType)) {
        // With no connected receiver the drop is refused rather than lost.
        if (!source_.hasReceiver(QMetaMethod::fromSignal(&SubSideBarDataSource::moveRecordsToNode)))
            return false;
        emit source_.moveRecordsToNode(answer.target);
        return true;
    }
    // A row drag wins over a uri-list it may also carry, as in validateDrop.
    if (data.hasFormat(kSideBarNodeType))
        return moveDraggedRows(answer.target, answer.childIndex);
    return importDroppedFiles(request, answer.target);
}

bool SubSideBarDrops::importDroppedFiles(const SideBarDropRequest &request, QWNode *target) const
{
    ImportRequest import;
    import.paths = droppedLocalPaths(*request.mimeData);
    import.cmd = request.isMove();
    // Empty area: import with a new folder named under the collections header.
    if (!target) {
        import.importToDocument = true;
        import.newFolderName = source_.newSubFolderNameByNode(source_.collectionsRoot());
    } else if (auto tag = target->dataRecord<DBTag>()) {
        import.newTags = QStringList {tag->name()};
    } else if (target == source_.collectionsRoot()) {
        import.newFolderName = source_.newSubFolderNameByNode(target);
    } else if (const auto record = target->dbNode()) {
        import.dbNode = QVariant::fromValue(record->objectID());
        // Rows that gather only folders get a new sub-folder for the files.
        if (kindOf(target).gathersOnlyFolders)
            import.newFolderName = source_.newSubFolderNameByNode(target);
    }
    import.post();
    return true;
}

bool SubSideBarDrops::moveDraggedRows(QWNode *target, int childIndex)
{
    const std::vector<QWNodePtr> dragged = draggedNodes();
    if (dragged.empty())
        return false;
    std::vector<QWNodePtr> moving;
    const bool anyTag = std::any_of(dragged.begin(), dragged.end(), [](const QWNodePtr &n) { return isTag(n.get()); });
    for (const QWNodePtr &node : dragged) {
        // When any tag is dragged only the tags move; other rows stay.
        if (!anyTag || isTag(node.get()))
            moving.push_back(node);
    }
    for (const QWNodePtr &node : moving) {
        // Checked again on the live tree: onto itself, or a folder into its own subtree, fails
        // with nothing moved.
        if (node.get() == target || (isFolderLike(node.get()) && isInside(target, node.get())))
            return false;
        // A clash counts only on a move to a new parent; the data source's refusal result is
        // returned.
        if (node->parent() != target && kindOf(node.get()).namesUniqueAmongSiblings
            && takenAmongChildren(target, node.get()))
            return source_.refuseTakenName(node->title());
    }
    // Chosen before removal, as removing rows shifts the indices.
    QWNode *anchor = firstStayingChild(*target, childIndex, moving);
    for (const QWNodePtr &node : moving)
        node->removeFromParentNode();
    // Children A B C D, moving A and C to index 2: the anchor is D; after removal B D, D sits at
    // 1, and A, C go in at 1 and 2, giving B A C D. No anchor, or one no longer under target,
    // means the end.
    int place = anchor && anchor->parent() == target ? target->indexOfChild(anchor) : target->childCount();
    for (const QWNodePtr &node : moving) {
        target->insertChild(node, place++);
        // Each row's stored parent follows its new tree parent.
        storeParent(*node, *target);
    }
    source_.updateNodeSort();
    source_.saveOrReport();
    source_.expandNode(target);
    std::vector<QWNode *> rows;
    for (const QWNodePtr &node : moving)
        rows.push_back(node.get());
    source_.selectNodes(rows);
    // The drag is done; later validation finds no rows.
    draggedNodes_.clear();
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, QStringLiteral("Collection"));
    return true;
}

void SubSideBarDrops::drawDropTint(QWSideBarOutlineView *view) const
{
    QPainter painter(view->viewport());
    const QColor tint = view->dropTintColor();
    std::vector<QModelIndex> stack;
    const SideBarModel *model = source_.model();
    // Rows are pushed in reverse so they pop top to bottom; children of collapsed rows are not
    // visited, as they are not drawn.
    for (int row = model->rowCount({}) - 1; row >= 0; --row)
        stack.push_back(model->index(row, 0, {}));
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        const QWNode *node = nodeFromIndex(index);
        if (kindOf(node).accepts(NodeDropsSecondSideBarRows))
            painter.fillRect(view->rowRect(index), tint);
        if (!view->isExpanded(index))
            continue;
        for (int row = model->rowCount(index) - 1; row >= 0; --row)
            stack.push_back(model->index(row, 0, index));
    }
}

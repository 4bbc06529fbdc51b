/*
 * Presents the QWNode tree as a one-column QAbstractItemModel for the side-bar view. Each index
 * carries its node as the internal pointer, and a node's row and parent are found by walking up
 * its parent links and asking for its position. The model registers itself as the root's tree
 * observer and turns will/did callbacks for insert, remove and reset into Qt's begin/end row
 * signals and layout signals, so each "will" callback must be followed by its matching "did".
 * Values come straight from node fields. Flags, renames, drags and drops are delegated to
 * SideBarModelAnswers, with fixed fallbacks when it is null.
 */
#include "sidebar/SideBarModel.h"

bool SideBarModelAnswers::isGroupNode(const QWNode *node) const
{
    // A null node is never a group.
    return node && node->isRoot();
}

SideBarModel::SideBarModel(QWNodePtr rootNode, SideBarModelAnswers *answers, QObject *parent)
    : QAbstractItemModel(parent)
    , root_(std::move(rootNode))
    , answers_(answers)
{
    // The destructor clears the observer again, so the tree stops calling into a destroyed model.
    root_->setTreeObserver(this);
}

SideBarModel::~SideBarModel()
{
    root_->setTreeObserver(nullptr);
}

bool SideBarModel::standsInTree(const QWNode *node) const
{
    // A node detached from the tree climbs to null, which is not the root, so it yields an invalid
    // index.
    while (node && node != root_.get())
        node = node->parent();
    return node == root_.get();
}

QWNode *SideBarModel::nodeOrRoot(const QModelIndex &index) const
{
    QWNode *node = nodeFromIndex(index);
    return node ? node : root_.get();
}

QModelIndex SideBarModel::indexForNode(const QWNode *node) const
{
    if (!node || node == root_.get() || !standsInTree(node))
        return {};
    // A node missing from its parent's list gives -1 and therefore an invalid index.
    const int row = node->parent()->indexOfChild(node);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<QWNode *>(node));
}

QModelIndex SideBarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0)
        return {};
    // A row with no child yields an invalid index.
    QWNode *child = nodeOrRoot(parent)->childAt(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex SideBarModel::parent(const QModelIndex &child) const
{
    QWNode *node = nodeFromIndex(child);
    return node ? indexForNode(node->parent()) : QModelIndex();
}

int SideBarModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return nodeOrRoot(parent)->childCount();
}

int SideBarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SideBarModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant SideBarModel::data(const QModelIndex &index, int role) const
{
    const QWNode *node = nodeFromIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return node->title();
    case NodeTypeRole:
        return node->nodeType();
    case RightNumberRole:
        return node->rightNumber();
    case IsRootRole:
        return node->isRoot();
    case IsGroupRole:
        // Without answers, isRoot decides group rows and every row may show a triangle.
        return answers_ ? answers_->isGroupNode(node) : node->isRoot();
    case ShowsOutlineCellRole:
        return !answers_ || answers_->shouldShowOutlineCellForNode(node);
    case ShowWarningRole:
        return node->boolShowWarning();
    case ShowWarningInRole:
        return node->boolShowWarningIn();
    case IsBusyRole:
        return node->isBusy();
    case ShowRightButtonRole:
        return node->boolShowRightButton();
    case IconRole:
        return QVariant::fromValue(node->icon());
    case HighlightIconRole:
        return QVariant::fromValue(node->highlightIcon());
    default:
        return {};
    }
}

bool SideBarModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    QWNode *node = nodeFromIndex(index);
    if (!node || role != Qt::EditRole || !answers_)
        return false;
    return answers_->renameNode(node, value.toString());
}

Qt::ItemFlags SideBarModel::flags(const QModelIndex &index) const
{
    const QWNode *node = nodeFromIndex(index);
    // The empty area accepts drops, so a drop on the top level reaches dropOnNode with a null
    // node.
    if (!node)
        return Qt::ItemIsDropEnabled;
    return answers_ ? answers_->flagsForNode(node) : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QMimeData *SideBarModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<QWNode *> nodes;
    for (const QModelIndex &index : indexes)
        nodes.push_back(nodeFromIndex(index));
    return answers_ ? answers_->mimeDataForNodes(nodes) : nullptr;
}

QStringList SideBarModel::mimeTypes() const
{
    // Drop and drag types are joined into one list, since Qt reads this list both when packing and
    // when accepting.
    return answers_ ? answers_->dropMimeTypes() + answers_->dragMimeTypes() : QStringList();
}

Qt::DropActions SideBarModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool SideBarModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent) const
{
    return answers_ && answers_->canDropOnNode(data, action, nodeFromIndex(parent), row);
}

bool SideBarModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    return answers_ && answers_->dropOnNode(data, action, nodeFromIndex(parent), row);
}

void SideBarModel::nodeWillInsertChildren(QWNode *parent, int first, int last)
{
    beginInsertRows(indexForNode(parent), first, last);
}

void SideBarModel::nodeDidInsertChildren(QWNode *)
{
    endInsertRows();
}

void SideBarModel::nodeWillRemoveChildren(QWNode *parent, int first, int last)
{
    beginRemoveRows(indexForNode(parent), first, last);
}

void SideBarModel::nodeDidRemoveChildren(QWNode *)
{
    endRemoveRows();
}

void SideBarModel::nodeWillResetChildren(QWNode *parent)
{
    // Before the children change, the node behind every persistent index is recorded so it can be
    // remapped afterwards. For example, a selection at row 2 whose node moves to row 0 then points
    // at row 0.
    emit layoutAboutToBeChanged({indexForNode(parent)}, QAbstractItemModel::VerticalSortHint);
    reorderedIndexes_ = persistentIndexList();
    reorderedNodes_.clear();
    for (const QModelIndex &index : std::as_const(reorderedIndexes_))
        reorderedNodes_.push_back(nodeFromIndex(index));
}

void SideBarModel::nodeDidResetChildren(QWNode *parent)
{
    QModelIndexList moved;
    for (QWNode *node : reorderedNodes_)
        moved.append(indexForNode(node));
    // A node no longer in the tree maps to an invalid index, so its persistent indexes are
    // dropped.
    changePersistentIndexList(reorderedIndexes_, moved);
    reorderedIndexes_.clear();
    reorderedNodes_.clear();
    emit layoutChanged({indexForNode(parent)}, QAbstractItemModel::VerticalSortHint);
}

void SideBarModel::nodeDidChange(QWNode *node)
{
    const QModelIndex index = indexForNode(node);
    // Changes to nodes outside the tree, and to the root, emit nothing.
    if (index.isValid())
        emit dataChanged(index, index);
}

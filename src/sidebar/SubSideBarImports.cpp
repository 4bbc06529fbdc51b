// The folders an import stored, added to the collections tree.
#include "sidebar/SubSideBarDataSource.h"

#include "database/DataBaseEngine.h"
#include "import/QWFileSysytemItem.h"

#include <unordered_set>

using platform::objectstore::ObjectID;

namespace {

// The main context's live folder record of an identifier; null for one of
// another store, gone or trashed.
std::shared_ptr<DBNode> liveFolder(const QVariant &identifier)
{
    // Needs an open context and an identifier that converts to a non-null ObjectID; anything else
    // gives null.
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context || !identifier.canConvert<ObjectID>())
        return nullptr;
    const ObjectID id = identifier.value<ObjectID>();
    if (id.isNull())
        return nullptr;
    auto record = recordCast<DBNode>(context->existingObjectWithID(id));
    return record && !record->isTrash() ? record : nullptr;
}

} // namespace

QWNode *SubSideBarDataSource::nodeOfFolderRecord(const DBNode *record) const
{
    QWNode *found = nullptr;
    // A null record stands for the top of Collections. The tree is searched depth first and stops
    // at the first match; a record with no row also falls back to the top, so its folders land
    // there.
    if (!record)
        return collectionsRoot_.get();
    std::vector<QWNode *> stack {collectionsRoot_.get()};
    while (!stack.empty() && !found) {
        QWNode *node = stack.back();
        stack.pop_back();
        if (node->dbNode().get() == record)
            found = node;
        for (const QWNodePtr &child : node->children())
            stack.push_back(child.get());
    }
    return found ? found : collectionsRoot_.get();
}

QWNodePtr SubSideBarDataSource::appendStoredFolder(const std::shared_ptr<DBNode> &record, QWNode *parent)
{
    // A record already shown anywhere under Collections, matched by URI, is not added twice;
    // recursiveCreateDataByNode then builds the rows below the new one.
    if (!record || foundNodeByURI(collectionsRoot_.get(), record->objectID().uriRepresentation().toString()))
        return nullptr;
    QWNodePtr node = QWNode::createWithDBNode(record);
    parent->addChild(node);
    recursiveCreateDataByNode(node.get());
    return node;
}

QWNode *SubSideBarDataSource::newFolderFromDBNode(const QVariant &record, const QVariant &parentRecord)
{
    const std::shared_ptr<DBNode> parent = liveFolder(parentRecord);
    QWNode *parentNode = nodeOfFolderRecord(parent.get());
    const QWNodePtr node = appendStoredFolder(liveFolder(record), parentNode);
    if (!node)
        return nullptr;
    // Renumbering gives the new row and its record their places before the title editor opens on
    // it.
    updateNodeSort();
    return placeNewNode(node, parentNode, true);
}

QWNode *SubSideBarDataSource::newFolderFromFileSystemItem(const QVariant &item, const QVariant &parentRecord)
{
    const auto tree = item.value<QWFileSysytemItemPtr>();
    if (!tree)
        return nullptr;
    const std::shared_ptr<DBNode> parent = liveFolder(parentRecord);
    QWNode *parentNode = nodeOfFolderRecord(parent.get());
    QWNode *result = parentNode;
    // A top item with no items of its own is skipped and its children join the parent directly;
    // otherwise the top item is added and returned. When nothing is added the parent row is the
    // result.
    if (tree->items().isEmpty()) {
        for (const QWFileSysytemItemPtr &child : tree->children())
            appendStoredFolder(liveFolder(child->dataObj()), parentNode);
    } else if (QWNodePtr node = appendStoredFolder(liveFolder(tree->dataObj()), parentNode)) {
        result = node.get();
    }
    updateNodeSort();
    expandNode(parentNode);
    return result;
}

#include "sidebar/ItemCountApplier.h"

#include "database/DBRecords.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarSettings.h"

#include <functional>
#include <optional>

using namespace platform::objectstore;

namespace {

// Calls `visit` for `node` and then for each of its descendants, each node
// before its children.
void walk(QWNode *node, const std::function<void(QWNode *)> &visit)
{
    if (!node)
        return;
    visit(node);
    for (const QWNodePtr &child : node->children())
        walk(child.get(), visit);
}

QVariant objectIDOf(const ManagedObjectPtr &record)
{
    return record ? QVariant::fromValue(record->objectID()) : QVariant();
}

// The URI string a count is keyed by in the result, or empty.
QString uriOf(const ManagedObjectPtr &record)
{
    return record ? record->objectID().uriRepresentation().toString() : QString();
}

// The tag nodes of the tags tree in order: its tags and the tags of its groups.
std::vector<QWNode *> tagNodes(QWNode *tagsRoot)
{
    std::vector<QWNode *> tags;
    if (!tagsRoot)
        return tags;
    for (const QWNodePtr &child : tagsRoot->children()) {
        const NodeCount count = NodeKind::of(child->nodeType()).count;
        if (count == NodeCount::ItsTags) {
            for (const QWNodePtr &tag : child->children())
                tags.push_back(tag.get());
        } else if (count == NodeCount::Counted) {
            tags.push_back(child.get());
        }
    }
    return tags;
}

QVariantList tagIDs(QWNode *tagsRoot)
{
    QVariantList ids;
    for (QWNode *tag : tagNodes(tagsRoot))
        if (const auto record = tag->dataRecord<DBTag>())
            ids.append(objectIDOf(record));
    return ids;
}

QVariantList collectionIDs(QWNode *collectionsRoot)
{
    QVariantList ids;
    walk(collectionsRoot, [&](QWNode *node) {
        if (node->dbNode())
            ids.append(objectIDOf(node->dbNode()));
    });
    return ids;
}

// The path a watched-folder node counts under, or empty.
QString indexPathOf(const QWNode *node)
{
    if (node->nodeType() == QWNodeTypeIndexFolder) {
        const auto folder = node->dataRecord<DBIndexFolder>();
        return folder ? folder->path() : QString();
    }
    return node->dataString();
}

// The watched folders and sources below their headers (the iCloud sources
// after the others), each before its sub-folders.
QVariantList indexPaths(const SideBarCountNodes &nodes)
{
    QVariantList paths;
    const auto addSubtree = [&](QWNode *node) {
        walk(node, [&](QWNode *each) {
            if (const QString path = indexPathOf(each); !path.isEmpty())
                paths.append(path);
        });
    };
    const auto addChildren = [&](QWNode *header, const QWNode *skipped) {
        if (header)
            for (const QWNodePtr &child : header->children())
                if (child.get() != skipped)
                    addSubtree(child.get());
    };
    addChildren(nodes.indexFolderNode, nullptr);
    addChildren(nodes.sourceFolderNode, nodes.iCloudNode);
    addChildren(nodes.iCloudNode, nullptr);
    return paths;
}

void setBadge(QWNode *node, const ItemCountResult &result, const QString &key)
{
    if (node && result.contains(key))
        node->setRightNumber(result.value(key).toLongLong());
}

// The count of a node the counter was asked about; none for a node made
// after the count began (a tag or folder added meanwhile), whose badge then
// stays as it was given rather than falling to zero.
std::optional<qint64> countOf(const QVariantMap &counts, const QString &key)
{
    const auto found = counts.constFind(key);
    return found == counts.cend() ? std::nullopt : std::optional<qint64>(found->toLongLong());
}

// A dictionary of per-record or per-path counts, empty when the result has none.
QVariantMap countsUnder(const ItemCountResult &result, const QString &key)
{
    return result.value(key).toMap();
}

} // namespace

ItemCountApplier::ItemCountApplier(SideBarCountDelegate &delegate)
    : delegate_(delegate)
{
}

bool ItemCountApplier::showsBadges()
{
    return SideBarSettings::showSideBarItemCount();
}

ItemCountSetting ItemCountApplier::fullSetting() const
{
    const SideBarCountNodes nodes = delegate_.sideBarCountNodes();
    return {{ItemCountKey::collectionObj, collectionIDs(nodes.collectionsRoot)},
        {ItemCountKey::tagObj, tagIDs(nodes.tagsRoot)}, {ItemCountKey::indexObj, indexPaths(nodes)}};
}

ItemCountSetting ItemCountApplier::tagSetting() const
{
    return {{ItemCountKey::tagObj, tagIDs(delegate_.sideBarCountNodes().tagsRoot)}};
}

void ItemCountApplier::applyFullCounts(const ItemCountResult &result, quint64 sequence)
{
    applyTrashCount(result);
    if (!showsBadges())
        return;
    const SideBarCountNodes nodes = delegate_.sideBarCountNodes();
    setBadge(nodes.documentsNode, result, ItemCountKey::documentsCount);
    setBadge(nodes.trashNode, result, ItemCountKey::trashCount);
    setBadge(nodes.uncollectionNode, result, ItemCountKey::unCollectionCount);
    setBadge(nodes.untagNode, result, ItemCountKey::unTagCount);

    if (const QVariantMap counts = countsUnder(result, ItemCountKey::collectionObj); !counts.isEmpty()) {
        walk(nodes.collectionsRoot, [&](QWNode *node) {
            const std::optional<qint64> count = countOf(counts, uriOf(node->dbNode()));
            if (node->dbNode() && count) {
                node->setRightNumber(*count);
                delegate_.refreshFavoriteByNode(node);
            }
        });
    }
    applyTagBadges(nodes, countsUnder(result, ItemCountKey::tagObj), sequence, true);
    if (const QVariantMap counts = countsUnder(result, ItemCountKey::indexObj); !counts.isEmpty()) {
        for (QWNode *header : {nodes.indexFolderNode, nodes.sourceFolderNode})
            walk(header, [&](QWNode *node) {
                if (const QString path = indexPathOf(node); !path.isEmpty())
                    node->setRightNumber(counts.value(path).toLongLong());
            });
    }
    delegate_.reloadLibrarySideBar();
    delegate_.reloadSecondSideBar();
}

void ItemCountApplier::applyTagCounts(const ItemCountResult &result, quint64 sequence)
{
    if (applyTagBadges(delegate_.sideBarCountNodes(), countsUnder(result, ItemCountKey::tagObj), sequence, false))
        delegate_.reloadSecondSideBar();
}

void ItemCountApplier::applyTrashCount(const ItemCountResult &result, quint64)
{
    if (result.contains(ItemCountKey::trashCount))
        delegate_.setBEmptyTrash(result.value(ItemCountKey::trashCount).toLongLong() > 0);
}

bool ItemCountApplier::applyTagBadges(
    const SideBarCountNodes &nodes, const QVariantMap &counts, quint64 sequence, bool favorites)
{
    if (counts.isEmpty() || !nodes.tagsRoot || sequence < tagBadgesSequence_)
        return false;
    tagBadgesSequence_ = sequence;
    // A tag standing directly in the tree adds its count to its parent's
    // badge, which therefore starts again from zero on every count.
    nodes.tagsRoot->setRightNumber(0);
    for (QWNode *tag : tagNodes(nodes.tagsRoot)) {
        const auto record = tag->dataRecord<DBTag>();
        if (!record)
            continue;
        if (const std::optional<qint64> count = countOf(counts, uriOf(record)))
            tag->setRightNumber(*count);
        if (tag->parent() == nodes.tagsRoot)
            nodes.tagsRoot->setRightNumber(nodes.tagsRoot->rightNumber() + tag->rightNumber());
        if (favorites)
            delegate_.refreshFavoriteByNode(tag);
    }
    return true;
}

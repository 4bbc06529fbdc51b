#include "sidebar/ItemCount.h"

#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>

using namespace platform::objectstore;

namespace {

const QString logTag = QStringLiteral("SideBarCount");
const QString fileInfoEntity = QStringLiteral("DBFileInfo");
const QString notInTrash = QStringLiteral("isTrash == NO");

// The formats here are fixed and known to parse.
FetchRequest requestFor(const QString &entity, const QString &predicate)
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity);
    request.predicate = Predicate::parse(predicate).predicate;
    return request;
}

// A grouped count as a table from group value to count; false (logged) when
// the count could not be made.
bool groupedCount(ManagedObjectContext &context, const QString &entity, const QString &predicate,
    const QString &groupKey, const std::function<qint64(const QVariant &)> &keyOf, QHash<qint64, qint64> &counts)
{
    const GroupedCountResult result = context.countForFetchRequestGroupedBy(requestFor(entity, predicate), groupKey);
    if (!result.ok()) {
        LogMessage(logTag, 0, QStringLiteral("count of %@ by %@ failed: %@"), entity, groupKey, result.error);
        return false;
    }
    for (const GroupCount &group : result.groups)
        if (group.value.isValid())
            counts[keyOf(group.value)] += group.count;
    return true;
}

// Records of one root table are told apart by their primary key alone, so a
// smart folder's group matches the identifier of its node record.
qint64 primaryKeyOf(const QVariant &objectID)
{
    return objectID.value<ObjectID>().primaryKey;
}

} // namespace

ItemCounting::ItemCounting(ManagedObjectContext &context, ItemCountResult &result, std::function<bool()> isCancelled)
    : context_(context)
    , result_(result)
    , isCancelled_(std::move(isCancelled))
{
}

void ItemCounting::countDocuments()
{
    countInto(ItemCountKey::documentsCount, fileInfoEntity, notInTrash);
}

void ItemCounting::countTrash()
{
    countInto(ItemCountKey::trashCount, fileInfoEntity, QStringLiteral("isTrash == YES && isNeedDelete == NO"));
}

void ItemCounting::countCollections(const QVariantList &nodeIDs)
{
    countInto(ItemCountKey::unCollectionCount, fileInfoEntity, QStringLiteral("isTrash == NO && node == nil"));
    countPerRecord(ItemCountKey::collectionObj, nodeIDs, QStringLiteral("node"));
}

void ItemCounting::countTags(const QVariantList &tagIDs)
{
    countInto(ItemCountKey::unTagCount, fileInfoEntity, QStringLiteral("isTrash == NO && tags.@count == 0"));
    countPerRecord(ItemCountKey::tagObj, tagIDs, QStringLiteral("tags"));
}

void ItemCounting::countIndexFolders(const QVariantList &paths)
{
    if (paths.isEmpty() || isCancelled_())
        return;
    QHash<qint64, qint64> perFolder;
    if (!groupedCount(
            context_, QStringLiteral("DBIndexFolderMetadata"), QStringLiteral("fileInfo.isTrash == NO"),
            QStringLiteral("folderID"), [](const QVariant &value) { return value.toLongLong(); }, perFolder))
        return;
    QVariantMap counts;
    for (const QVariant &path : paths)
        counts.insert(path.toString(), perFolder.value(DataBaseEngine::folderIDForFolder(path.toString())));
    result_.insert(ItemCountKey::indexObj, counts);
}

void ItemCounting::countInto(const QString &key, const QString &entity, const QString &predicate)
{
    if (isCancelled_())
        return;
    QString error;
    const qint64 count = context_.countForFetchRequest(requestFor(entity, predicate), &error);
    if (count < 0)
        LogMessage(logTag, 0, QStringLiteral("count of %@ failed: %@"), key, error);
    else
        result_.insert(key, count);
}

void ItemCounting::countPerRecord(const QString &key, const QVariantList &objectIDs, const QString &groupKey)
{
    if (objectIDs.isEmpty() || isCancelled_())
        return;
    QHash<qint64, qint64> perRecord;
    if (!groupedCount(context_, fileInfoEntity, notInTrash, groupKey, primaryKeyOf, perRecord))
        return;
    QVariantMap counts;
    for (const QVariant &objectID : objectIDs)
        counts.insert(
            objectID.value<ObjectID>().uriRepresentation().toString(), perRecord.value(primaryKeyOf(objectID)));
    result_.insert(key, counts);
}

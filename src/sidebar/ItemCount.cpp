#include "sidebar/ItemCount.h"

#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

using namespace platform::objectstore;

namespace {

const QString logTag = QStringLiteral("SideBarCount");
const QString fileInfoEntity = QStringLiteral("DBFileInfo");

// The formats here are fixed and known to parse.
FetchRequest requestFor(const QString &entity, const QString &format, const QVariantList &arguments = {})
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity);
    request.predicate = Predicate::parse(format, arguments).predicate;
    return request;
}

QString uriOf(const QVariant &objectID)
{
    return objectID.value<ObjectID>().uriRepresentation().toString();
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
    countInto(ItemCountKey::documentsCount, fileInfoEntity, QStringLiteral("isTrash == NO"));
}

void ItemCounting::countTrash()
{
    countInto(ItemCountKey::trashCount, fileInfoEntity, QStringLiteral("isTrash == YES && isNeedDelete == NO"));
}

void ItemCounting::countCollections(const QVariantList &nodeIDs)
{
    countInto(ItemCountKey::unCollectionCount, fileInfoEntity, QStringLiteral("isTrash == NO && node == nil"));
    countEach(
        ItemCountKey::collectionObj, fileInfoEntity, QStringLiteral("isTrash == NO && node == %@"), nodeIDs,
        [](const QVariant &nodeID) { return nodeID; }, uriOf);
}

void ItemCounting::countTags(const QVariantList &tagIDs)
{
    countInto(ItemCountKey::unTagCount, fileInfoEntity, QStringLiteral("isTrash == NO && tags.@count == 0"));
    countEach(
        ItemCountKey::tagObj, fileInfoEntity, QStringLiteral("isTrash == NO && (ANY tags == %@)"), tagIDs,
        [](const QVariant &tagID) { return tagID; }, uriOf);
}

void ItemCounting::countIndexFolders(const QVariantList &paths)
{
    countEach(
        ItemCountKey::indexObj, QStringLiteral("DBIndexFolderMetadata"),
        QStringLiteral("folderID == %lld && fileInfo.isTrash == NO"), paths,
        [](const QVariant &path) { return QVariant(DataBaseEngine::folderIDForFolder(path.toString())); },
        [](const QVariant &path) { return path.toString(); });
}

std::optional<qint64> ItemCounting::countOf(const QString &key, const FetchRequest &request)
{
    QString error;
    const qint64 count = context_.countForFetchRequest(request, &error);
    if (count >= 0)
        return count;
    LogMessage(logTag, 0, QStringLiteral("count of %@ failed: %@"), key, error);
    return std::nullopt;
}

void ItemCounting::countInto(const QString &key, const QString &entity, const QString &format)
{
    if (isCancelled_())
        return;
    if (const auto count = countOf(key, requestFor(entity, format)))
        result_.insert(key, *count);
}

void ItemCounting::countEach(const QString &key, const QString &entity, const QString &format,
    const QVariantList &entries, const std::function<QVariant(const QVariant &)> &argumentOf,
    const std::function<QString(const QVariant &)> &resultKeyOf)
{
    if (entries.isEmpty() || isCancelled_())
        return;
    QVariantMap counts;
    for (const QVariant &entry : entries) {
        if (const auto count = countOf(key, requestFor(entity, format, {argumentOf(entry)})))
            counts.insert(resultKeyOf(entry), *count);
        if (isCancelled_())
            break;
    }
    result_.insert(key, counts);
}

/*
 * Computes the sidebar badge counts with count requests on one object context and writes each into
 * a caller-owned result map as soon as it is made. Plain totals go through countInto and are
 * stored as numbers. Counts per collection node, tag or watched folder go through countEach, which
 * runs one grouped count and then looks up each requested entry in the groups. Every count first
 * checks the cancellation callback, and failures are logged and left out of the result.
 */
#include "sidebar/ItemCount.h"

#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>

using namespace platform::objectstore;

namespace {

const QString logTag = QStringLiteral("SideBarCount");
const QString fileInfoEntity = QStringLiteral("DBFileInfo");

// The formats here are fixed and known to parse.
FetchRequest requestFor(const QString &entity, const QString &format)
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity);
    // Only the parsed predicate is kept; the parse result's other parts are not used.
    request.predicate = Predicate::parse(format).predicate;
    return request;
}

QString uriOf(const QVariant &objectID)
{
    return objectID.value<ObjectID>().uriRepresentation().toString();
}

// A group of a grouped count as the entries name theirs: a record by its
// URI, a value as text.
QString groupName(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<ObjectID>() ? uriOf(value) : value.toString();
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
    // The Trash flag alone decides what a document total includes.
    countInto(ItemCountKey::documentsCount, fileInfoEntity, QStringLiteral("isTrash == NO"));
}

void ItemCounting::countTrash()
{
    // Records marked for deletion are left out, so a Trash waiting to be purged counts as empty.
    countInto(ItemCountKey::trashCount, fileInfoEntity, QStringLiteral("isTrash == YES && isNeedDelete == NO"));
}

void ItemCounting::countCollections(const QVariantList &nodeIDs)
{
    // Documents whose node is nil belong to no collection, folder or smart folder.
    countInto(ItemCountKey::unCollectionCount, fileInfoEntity, QStringLiteral("isTrash == NO && node == nil"));
    countEach(ItemCountKey::collectionObj, fileInfoEntity, QStringLiteral("isTrash == NO"), QStringLiteral("node"),
        nodeIDs, uriOf, uriOf);
}

void ItemCounting::countTags(const QVariantList &tagIDs)
{
    countInto(ItemCountKey::unTagCount, fileInfoEntity, QStringLiteral("isTrash == NO && tags.@count == 0"));
    countEach(ItemCountKey::tagObj, fileInfoEntity, QStringLiteral("isTrash == NO"), QStringLiteral("tags"), tagIDs,
        uriOf, uriOf);
}

void ItemCounting::countIndexFolders(const QVariantList &paths)
{
    // Records are grouped by numeric folder id but reported by path: if folderIDForFolder gives 7
    // for "/a/b", the entry looks up group "7" and stores that count under "/a/b".
    countEach(
        ItemCountKey::indexObj, QStringLiteral("DBIndexFolderMetadata"), QStringLiteral("fileInfo.isTrash == NO"),
        QStringLiteral("folderID"), paths,
        [](const QVariant &path) { return QString::number(DataBaseEngine::folderIDForFolder(path.toString())); },
        [](const QVariant &path) { return path.toString(); });
}

std::optional<qint64> ItemCounting::countOf(const QString &key, const FetchRequest &request)
{
    QString error;
    const qint64 count = context_.countForFetchRequest(request, &error);
    // A negative count means the request failed; the error text goes to the log instead.
    if (count >= 0)
        return count;
    LogMessage(logTag, 0, QStringLiteral("count of %@ failed: %@"), key, error);
    return std::nullopt;
}

void ItemCounting::countInto(const QString &key, const QString &entity, const QString &format)
{
    if (isCancelled_())
        return;
    // Nothing is inserted on failure, so the key stays absent rather than reading 0.
    if (const auto count = countOf(key, requestFor(entity, format)))
        result_.insert(key, *count);
}

void ItemCounting::countEach(const QString &key, const QString &entity, const QString &format, const QString &groupKey,
    const QVariantList &entries, const std::function<QString(const QVariant &)> &groupOf,
    const std::function<QString(const QVariant &)> &resultKeyOf)
{
    // With no entries the grouped query is skipped and the key is not added to the result.
    if (entries.isEmpty() || isCancelled_())
        return;
    const GroupedCountResult grouped = context_.countForFetchRequestGroupedBy(requestFor(entity, format), groupKey);
    if (!grouped.ok()) {
        LogMessage(logTag, 0, QStringLiteral("count of %@ failed: %@"), key, grouped.error);
        return;
    }
    QHash<QString, qint64> countOfGroup;
    for (const GroupCount &group : grouped.groups)
        countOfGroup.insert(groupName(group.value), group.count);
    QVariantMap counts;
    for (const QVariant &entry : entries)
        counts.insert(resultKeyOf(entry), countOfGroup.value(groupOf(entry)));
    result_.insert(key, counts);
}

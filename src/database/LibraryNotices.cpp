/*
 * Packs a TagChange into a map of three keys to post it as "TagChangeNotification", and reads that
 * map back into a TagChange on the receiving side; the two sides must use the same keys.
 * Identifier lists travel as QVariantList, and "NewTagNotification" carries such a list alone.
 */
#include "database/LibraryNotices.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QVariantList>

using platform::objectstore::ObjectID;

namespace librarynotice {

namespace {

// Wraps each identifier in a QVariant, in order, so the list fits a QVariantMap or serves as a
// notification's object.
QVariantList listOf(const std::vector<ObjectID> &identifiers)
{
    QVariantList list;
    list.reserve(qsizetype(identifiers.size()));
    for (const ObjectID &identifier : identifiers)
        list.append(QVariant::fromValue(identifier));
    return list;
}

// An absent key gives an invalid QVariant, whose toList() is empty, so a missing list comes back
// as an empty vector.
std::vector<ObjectID> identifiersOf(const QVariant &list)
{
    std::vector<ObjectID> identifiers;
    for (const QVariant &identifier : list.toList())
        identifiers.push_back(identifier.value<ObjectID>());
    return identifiers;
}

const QString kDocuments = QStringLiteral("Documents");
const QString kNewTags = QStringLiteral("NewTags");
const QString kStored = QStringLiteral("Stored");

} // namespace

void postTagChange(const TagChange &change)
{
    const QVariantMap object {
        {kDocuments, listOf(change.documents)}, {kNewTags, listOf(change.newTags)}, {kStored, change.stored}};
    // On the main thread observers are reached at once; any other thread queues the post, so
    // observers still run on the main thread.
    if (platform::dispatch::isMainThread())
        platform::NotificationCenter::defaultCenter().post(kTagChangeNotification, object);
    else
        platform::NotificationCenter::defaultCenter().postOnMainQueue(kTagChangeNotification, object);
}

TagChange tagChangeOf(const QVariant &object)
{
    const QVariantMap map = object.toMap();
    // A map without "Stored" reads as stored, matching the struct's default.
    return {
        identifiersOf(map.value(kDocuments)), identifiersOf(map.value(kNewTags)), map.value(kStored, true).toBool()};
}

void postNewTags(const std::vector<ObjectID> &tags)
{
    // An empty list posts nothing.
    if (tags.empty())
        return;
    platform::NotificationCenter::defaultCenter().postOnMainQueue(kNewTagNotification, listOf(tags));
}

} // namespace librarynotice

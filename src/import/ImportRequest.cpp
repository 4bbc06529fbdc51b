/*
 * Converts an ImportRequest to and from the map of its notification, then posts it. fromMap reads
 * an absent plain option as false or as an empty list, and leaves an optional member unset when
 * its key is missing. toMap writes the three plain options always, but writes an optional member
 * only when it is set and "DoNewFolderAction" only when it is true.
 */
#include "import/ImportRequest.h"

#include "import/ImportKeys.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Returns nullopt when the key is absent, else the stored value converted to Value; with QVariant
// as Value the variant is returned as stored, so a present but null variant still counts as set.
template<typename Value> std::optional<Value> optionalValue(const QVariantMap &map, const QString &key)
{
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    if constexpr (std::is_same_v<Value, QVariant>)
        return *found;
    else
        return found->value<Value>();
}

// An unset optional leaves its key out of the map rather than storing an empty variant.
template<typename Value> void insertPresent(QVariantMap &map, const QString &key, const std::optional<Value> &value)
{
    if (value)
        map.insert(key, QVariant::fromValue(*value));
}

} // namespace

ImportRequest ImportRequest::fromMap(const QVariantMap &map)
{
    ImportRequest request;
    request.paths = map.value(importkey::paths).toStringList();
    request.cmd = map.value(importkey::cmd).toBool();
    request.importToDocument = map.value(importkey::boolImportToDocument).toBool();
    request.lastSelectNode = optionalValue<QVariant>(map, importkey::lastSelectNode);
    request.dbNode = optionalValue<QVariant>(map, importkey::dbNode);
    request.newFolderName = optionalValue<QString>(map, importkey::newFolderName);
    request.doNewFolderAction = map.value(importkey::doNewFolderAction).toBool();
    // Checked by key, not by value, so an empty tag list that was sent still sets newTags.
    if (map.contains(importkey::newTags))
        request.newTags = map.value(importkey::newTags).toStringList();
    return request;
}

QVariantMap ImportRequest::toMap() const
{
    QVariantMap map {
        {importkey::paths, paths}, {importkey::cmd, cmd}, {importkey::boolImportToDocument, importToDocument}};
    if (lastSelectNode)
        map.insert(importkey::lastSelectNode, *lastSelectNode);
    if (dbNode)
        map.insert(importkey::dbNode, *dbNode);
    insertPresent(map, importkey::newFolderName, newFolderName);
    // A false flag is left out, as if it had never been given.
    if (doNewFolderAction)
        map.insert(importkey::doNewFolderAction, true);
    insertPresent(map, importkey::newTags, newTags);
    return map;
}

void ImportRequest::post() const
{
    platform::NotificationCenter::defaultCenter().post(kNotificationName, toMap());
}

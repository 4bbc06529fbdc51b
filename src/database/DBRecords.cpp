/*
 * Out-of-line bodies of DBRecord's typed accessors, and of the relationship accessors that need
 * record types which are complete only here. Each one reads or writes through ManagedObject's
 * key-value calls, under the attribute or relationship name declared in DBModel. The getters
 * convert the stored QVariant, so an unset value reads back as an empty string, false, zero, an
 * invalid date or empty data.
 */
#include "database/DBRecords.h"

QString DBRecord::stringValue(const QString &key) const
{
    return valueForKey(key).toString();
}

bool DBRecord::boolValue(const QString &key) const
{
    return valueForKey(key).toBool();
}

qint64 DBRecord::integerValue(const QString &key) const
{
    return valueForKey(key).toLongLong();
}

QDateTime DBRecord::dateValue(const QString &key) const
{
    return valueForKey(key).toDateTime();
}

QByteArray DBRecord::dataValue(const QString &key) const
{
    return valueForKey(key).toByteArray();
}

void DBRecord::setValue(const QString &key, const QVariant &value)
{
    // The argument order flips here: setValueForKey takes the value first, then the key.
    setValueForKey(value, key);
}

std::vector<DBFileInfo *> DBNode::files() const
{
    // The to-many set arrives through relatedSet, which drops any member that is not a DBFileInfo.
    return relatedSet<DBFileInfo>(QStringLiteral("files"));
}

void DBNode::addFilesObject(DBFileInfo *file)
{
    addObject(QStringLiteral("files"), file);
}

DBRecent *DBFileInfo::recent() const
{
    return related<DBRecent>(QStringLiteral("recent"));
}

void DBFileInfo::setRecent(DBRecent *recent)
{
    // The key must match the relationship name in DBModel; there, "recent" is the inverse of
    // DBRecent's fileInfos.
    setObjectForKey(recent, QStringLiteral("recent"));
}

DBFileInfoMetadata *DBFileInfo::metadata() const
{
    return related<DBFileInfoMetadata>(QStringLiteral("metadata"));
}

void DBFileInfo::setMetadata(DBFileInfoMetadata *metadata)
{
    setObjectForKey(metadata, QStringLiteral("metadata"));
}

std::vector<DBTag *> DBFileInfo::tags() const
{
    return relatedSet<DBTag>(QStringLiteral("tags"));
}

std::vector<DBAuthor *> DBFileInfo::authors() const
{
    return relatedSet<DBAuthor>(QStringLiteral("authors"));
}

void DBFileInfo::addTagsObject(DBTag *tag)
{
    // Adds to the to-many "tags" set, which DBModel pairs with DBTag's fileInfos as its inverse.
    addObject(QStringLiteral("tags"), tag);
}

void DBFileInfo::removeTagsObject(DBTag *tag)
{
    removeObject(QStringLiteral("tags"), tag);
}

void DBFileInfo::addAuthorsObject(DBAuthor *author)
{
    addObject(QStringLiteral("authors"), author);
}

void DBFileInfo::removeAuthorsObject(DBAuthor *author)
{
    removeObject(QStringLiteral("authors"), author);
}

DBTagGroup *DBTag::group() const
{
    return related<DBTagGroup>(QStringLiteral("group"));
}

void DBTag::setGroup(DBTagGroup *group)
{
    setObjectForKey(group, QStringLiteral("group"));
}

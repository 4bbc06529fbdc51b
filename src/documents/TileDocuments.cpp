/*
 * Turns a board tile's click notice into the documents to show. Date and flag tiles carry their
 * items, a kind tile is resolved through its extensions and a database query, and an author tile
 * through the author's records.
 */
#include "documents/TileDocuments.h"

#include "database/DataBaseEngine.h"
#include "import/QWFileFormatManager.h"

namespace tiledocuments {

QList<QWBrowserItemPtr> ofItemsTile(const QVariantMap &tile)
{
    QList<QWBrowserItemPtr> items;
    // The tile was drawn with the documents outside the trash; those that
    // went there since (a removed watched folder's) are left out.
    for (const QVariant &entry : tile.value(QStringLiteral("Items")).toList())
        if (const QWItemDataPtr item = entry.value<QWItemDataPtr>(); item && !(item->data() && item->data()->isTrash()))
            items.append(item);
    return items;
}

QList<QWBrowserItemPtr> ofKind(int kindID)
{
    const QStringList extensions = QWFileFormatManager::fileFormatManager().extenstionsByKindID(kindID);
    if (extensions.isEmpty())
        return {};
    return itemsForRecords(DataBaseEngine::dataBaseEngine().queryRecordByName(
        QStringLiteral("DBFileInfo"), extensionPredicate(extensions)));
}

QList<QWBrowserItemPtr> ofAuthor(const DBAuthorPtr &author)
{
    QList<QWBrowserItemPtr> items;
    if (!author)
        return items;
    // Null records in the author's list are skipped.
    for (DBFileInfo *record : author->fileInfos())
        if (record && !record->isNeedDelete() && !record->isDeleted())
            items.append(itemForRecord(record));
    return items;
}

QList<QWBrowserItemPtr> ofNotice(const QString &name, const QVariant &object)
{
    // Date and flag tiles share the dictionary form, so both go through ofItemsTile.
    if (name == QLatin1String("SectionDateItemViewClick") || name == QLatin1String("SectionFlagViewClick"))
        return ofItemsTile(object.toMap());
    // A kind tile's dictionary carries the kind under "ID"; a missing one reads as 0.
    if (name == QLatin1String("SectionFileTypeViewClick"))
        return ofKind(object.toMap().value(QStringLiteral("ID")).toInt());
    if (name == QLatin1String("SectionAuthorViewClick"))
        return ofAuthor(object.value<DBAuthorPtr>());
    return {};
}

} // namespace tiledocuments

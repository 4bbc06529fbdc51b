/*
 * Works out what a smart folder shows. A record that is not a smart folder, or is deleted, gives
 * an empty listing with a null predicate. Otherwise the predicate is built from the archived
 * rules. If those rules read and include a content rule, the listing hands over to the content
 * search without fetching documents. Else it queries DBFileInfo records with the predicate.
 */
#include "search/SmartFolderListing.h"

#include "database/DataBaseEngine.h"
#include "search/QWSmartDataExport.h"

SmartFolderListing smartFolderListing(const DBNode *smartFolder, const SmartCalendar &calendar)
{
    SmartFolderListing listing;
    const auto *record = dynamic_cast<const DBSmartFolder *>(smartFolder);
    if (!record || record->isDeleted())
        return listing;
    const QByteArray archive = record->data();
    listing.predicate = QWSmartDataExport::predicateFromArchivedData(archive, calendar);
    SmartFolderData data;
    QString error;
    // An archive that cannot be read falls through to the plain query with the predicate.
    if (SmartFolderData::fromArchivedData(archive, &data, &error) && data.hasContentRules()) {
        listing.searchesContent = true;
        listing.contentQuery = data.contentQuery();
        return listing;
    }
    for (const auto &found :
        DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), listing.predicate)) {
        // Results that are not DBFileInfo records are dropped.
        if (auto document = std::dynamic_pointer_cast<DBFileInfo>(found))
            listing.documents.push_back(std::move(document));
    }
    return listing;
}

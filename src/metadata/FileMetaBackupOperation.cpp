/*
 * Runs one single-file job on an operation queue: either backing up the metadata of many files
 * into one file, or restoring files from such a file. main picks writeSingleFile or readSingleFile
 * by writeFile. Each of these fills returnDict with status, worked and dictCount, or with status
 * alone when it gives up early. doneTheJob then posts returnDict to the main queue. Writing
 * searches the query scope roots for files that hold any of the keys, gathers each file's backup
 * dictionary keyed by its path, and saves them as an XML property list. Reading loads such a list
 * and restores each record.
 */
#include "metadata/FileMetaBackupOperation.h"

#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "metadata/MetadataQuery.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"

namespace {

const QString kLogTag = QStringLiteral("FileMeta");
// Most paths the search returns; files beyond this are not backed up.
constexpr qsizetype kMostFilesBackedUp = 500000;
const QString kStatus = QStringLiteral("status");
const QString kWorked = QStringLiteral("worked");
const QString kDictCount = QStringLiteral("dictCount");

// Shortens a path under the home folder for the status text, e.g. home "/home/ann" and
// "/home/ann/b.plist" give "~/b.plist"; an empty home leaves the path as it is.
QString abbreviatedWithTilde(const QString &path)
{
    const QString home = platform::paths::home();
    if (!home.isEmpty() && platform::paths::isInsideFolder(path, home))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// Builds one existence term per key, joined by "||", e.g. keys a and b give "(a == *) || (b ==
// *)", a form MetadataQuery::fromText reads as match-any.
QString queryText(const QStringList &keys)
{
    QStringList terms;
    for (const QString &key : keys)
        terms << platform::format(QStringLiteral("(%@ == *)"), key);
    return terms.join(QStringLiteral(" || "));
}

} // namespace

void FileMetaBackupOperation::main()
{
    if (writeFile)
        writeSingleFile();
    else
        readSingleFile();
    // Runs after either branch, early returns included, so each operation posts exactly one note.
    doneTheJob();
}

void FileMetaBackupOperation::writeSingleFile()
{
    const QStringList keys
        = keysToSearch.isEmpty() ? QStringList {kMDItemFMManaged, kMDItemFMUserTags, kMDItemStarRating} : keysToSearch;
    const std::optional<MetadataQuery> query = MetadataQuery::fromText(queryText(keys));
    // A query that does not parse, or no roots provider, ends with a status and no worked or
    // dictCount entries.
    if (!query || !MetadataQueryScope::isAvailable()) {
        returnDict = {{kStatus, QStringLiteral("spotlight failed")}};
        return;
    }
    const QStringList found
        = query->run(MetadataQueryScope::roots(), kMostFilesBackedUp, [this] { return isCancelled(); });
    QVariantMap records;
    for (const QString &path : found) {
        QString error;
        const QVariantMap record = FileMetaBackup::backupDictForPath(path, &error);
        // A file with an error is logged, but any non-empty record it returned is still kept.
        if (!error.isEmpty())
            LogMessage(kLogTag, 0, QStringLiteral("%@ is left out of %@: %@"), path, singleFile, error);
        if (!record.isEmpty())
            records.insert(path, record);
    }
    const bool worked = platform::plist::writeFile(singleFile, records, platform::plist::Format::Xml);
    // The count in the status is every path found, while dictCount counts only the non-empty
    // records, so the two can differ.
    returnDict = {
        {kStatus,
            platform::format(QStringLiteral("%ld backups done, file written to %@"), long(found.size()),
                abbreviatedWithTilde(singleFile))},
        {kWorked, worked},
        {kDictCount, records.size()},
    };
}

void FileMetaBackupOperation::readSingleFile()
{
    // A missing or unreadable file, or one that is not a dictionary, becomes an empty map and ends
    // with "no restore data found". The path keys are not used, because each record's target is
    // worked out from the record itself.
    const QVariantMap records = platform::plist::readFile(singleFile).value.toMap();
    if (records.isEmpty()) {
        returnDict = {{kStatus, QStringLiteral("no restore data found")}};
        return;
    }
    int restored = 0;
    for (const QVariant &record : records)
        restored += FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(record.toMap());
    returnDict = {
        {kStatus, platform::format(QStringLiteral("%d restores done"), restored)},
        {kWorked, true},
        {kDictCount, records.size()},
    };
}

void FileMetaBackupOperation::doneTheJob()
{
    platform::NotificationCenter::defaultCenter().postOnMainQueue(FileMetaBackupSingleFileDoneNote, returnDict);
}

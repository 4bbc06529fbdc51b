/*
 * Runs one chunk of a watched folder's changes as an operation, in a fixed order. saveFolders
 * records unknown folders in the store, and renewThumbnails reads edited files for new previews.
 * updateLibrary trashes, moves and restamps library documents and queues content-index rebuilds.
 * insertNewFiles reads and inserts new documents, and updateStore records all of it in the
 * watched-folder store. Library and store writes both hold one process-wide mutex. insertedFiles_
 * carries each inserted file's snapshot from insertNewFiles to updateStore, index by index with
 * the returned records.
 */
#include "indexfolder/IndexFolderImportDataPushObj.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/ImportRecordKeys.h"
#include "database/LibraryNotices.h"
#include "import/FileReadAhead.h"
#include "import/QWLibraryFileManager.h"
#include "indexfolder/IndexFolderContentIndex.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>

#include <sys/stat.h>

using namespace platform::objectstore;

namespace {

// Above this many folders, the store query runs with a null predicate and fetches every
// IFFolderItem rather than one long IN list.
constexpr qsizetype kFoldersLookedUpByName = 500;

QString parentFolder(const QString &path)
{
    // "/a/b.pdf" gives "/a"; with no slash, lastIndexOf is -1 and left(-1) returns the whole
    // string.
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString fileName(const QString &path)
{
    // With no slash, mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString titleOf(const QString &path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is cut only when the dot is neither first nor last: "report.pdf" gives
    // "report", while ".hidden" and "name." stay whole.
    return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

// Still a document where the snapshot saw one: a file or a document
// package. A pipe or device put there since is no document; the next
// snapshot leaves it out.
bool isDocumentOnDisk(const QString &path)
{
    struct stat status { };
    // lstat does not follow a symbolic link, so a link put in the file's place is not counted as a
    // document.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0
        && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

// The library document of a remembered file, found by the uuid that links them.
DBFileInfo *documentOf(const RememberedFile &record, ManagedObjectContext &context)
{
    // At most one metadata record is fetched; the result is null when none matches or its fileInfo
    // is not a DBFileInfo.
    const std::vector<ManagedObjectPtr> found
        = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBIndexFolderMetadata"),
            Predicate::parse(QStringLiteral("uuid == %@"), {record.uuid}), std::nullopt, 1, &context);
    return found.empty() ? nullptr
                         : dynamic_cast<DBFileInfo *>(found.front()->objectForKey(QStringLiteral("fileInfo")));
}

// The document takes what the snapshot read of its file, relative to the
// open folder: a deep path that the system cannot resolve still has them.
void takeFileValues(DBFileInfo &document, const SnapshotFile &file)
{
    DBFileInfoMetadata *metadata = document.metadata();
    // A document without metadata keeps its old values.
    if (!metadata)
        return;
    metadata->setDateModified(file.date);
    metadata->setFileSize(file.size);
    // An invalid creation date, meaning none was read, leaves the stored one in place.
    if (file.created.isValid())
        metadata->setDateCreated(file.created);
}

// Asks the content index to read the document's text again.
QVariantMap rebuildRequest(DBFileInfo &document)
{
    const ManagedObject *index = document.objectForKey(QStringLiteral("documentIndex"));
    QVariantMap request {{QStringLiteral("Type"), QStringLiteral("Rebuild")}, {QStringLiteral("Path"), document.path()},
        {QStringLiteral("URI"), document.objectID().uriRepresentation().toString()}};
    // ID and SKID are added only when the document already has a content-index entry; otherwise
    // the request carries just Type, Path and URI.
    if (index) {
        request.insert(QStringLiteral("ID"), QVariant::fromValue(index->objectID()));
        request.insert(QStringLiteral("SKID"), index->valueForKey(QStringLiteral("skDocumentID")));
    }
    return request;
}

// Reads the files where they lie, several ahead of the one in hand; `each`
// answers false to stop.
template<typename Each> void readInPlace(const QStringList &paths, Each &&each)
{
    if (paths.isEmpty())
        return;
    FileReadAhead files(paths, {});
    for (int i = 0; i < files.count(); ++i)
        if (!each(files.take(i)))
            return;
}

// What tells this state of the file from the next one.
void rememberIdentity(ManagedObject &item, const SnapshotFile &file)
{
    item.setValueForKey(file.date, QStringLiteral("date"));
    item.setValueForKey(qint64(file.inode), QStringLiteral("fileID"));
    item.setValueForKey(qint64(file.device), QStringLiteral("device"));
    item.setValueForKey(file.size, QStringLiteral("fileSize"));
    item.setValueForKey(file.modifiedNanoseconds, QStringLiteral("modificationNanoseconds"));
    item.setValueForKey(file.birthNanoseconds, QStringLiteral("birthNanoseconds"));
}

// The pushes of two watched folders meet in one document when a file moves
// from one to the other: each reads and writes the documents it changes in
// one step, never between the reading and the writing of another.
std::mutex &documentChangesMutex()
{
    // A function-local static, created on first use and shared by updateLibrary and updateStore of
    // every push.
    static std::mutex mutex;
    return mutex;
}

template<typename Item, typename Apply>
void eachUntilCancelled(const std::vector<Item> &items, const platform::Operation &operation, Apply &&apply)
{
    // Cancellation is checked after apply, so the item in hand is always finished, and a non-empty
    // list has its first item applied even when already cancelled.
    for (const Item &item : items) {
        apply(item);
        if (operation.isCancelled())
            return;
    }
}

} // namespace

IndexFolderImportDataPushObj::IndexFolderImportDataPushObj(
    IndexFolderAnalyticsChunk chunk, ObjectID recent, std::shared_ptr<IndexFolderContentIndex> contentIndex)
    : chunk_(std::move(chunk))
    , recent_(std::move(recent))
    , contentIndex_(std::move(contentIndex))
{
}

void IndexFolderImportDataPushObj::main()
{
    // A push cancelled before it starts writes nothing.
    if (isCancelled())
        return;
    saveFolders();
    // Previews are read before updateLibrary takes the mutex, so slow file reads never hold it.
    const QHash<QString, QString> thumbnails = renewThumbnails();
    // A chunk of only new or restamped files opens no library transaction and takes no lock here.
    if (!chunk_.removed.empty() || !chunk_.renamed.empty() || !chunk_.modified.empty())
        updateLibrary(thumbnails);
    // The results of the insert feed updateStore, which pairs them with insertedFiles_.
    const QList<QVariantMap> inserted = insertNewFiles();
    updateStore(inserted);
}

void IndexFolderImportDataPushObj::saveFolders()
{
    // A chunk without folders skips the store write altogether.
    if (!chunk_.folders)
        return;
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    store.saveDataWithBlock([&](ManagedObjectContext &context) {
        // A pass over a few folders looks up only those, rather than every
        // folder the store knows; a long list is not made one query.
        QSet<QString> known;
        // With at most 500 folders only their paths are queried; otherwise the null predicate
        // fetches every folder record and the set filters them.
        const PredicatePtr ofChunk = chunk_.folders->size() > kFoldersLookedUpByName
            ? nullptr
            : Predicate::parse(QStringLiteral("path IN %@"), {QVariant(*chunk_.folders)}).predicate;
        for (const ManagedObjectPtr &folder :
            store.queryRecordByName(QStringLiteral("IFFolderItem"), ofChunk, std::nullopt, &context))
            known.insert(folder->valueForKey(QStringLiteral("path")).toString());
        for (const QString &path : std::as_const(*chunk_.folders)) {
            if (known.contains(path))
                continue;
            const ManagedObjectPtr folder = store.createNewRecordByName(QStringLiteral("IFFolderItem"), &context);
            folder->setValueForKey(path, QStringLiteral("path"));
            folder->setValueForKey(DataBaseEngine::folderIDForFolder(path), QStringLiteral("folderID"));
        }
    });
}

QHash<QString, QString> IndexFolderImportDataPushObj::renewThumbnails()
{
    QStringList paths;
    // Edited paths that are no longer a file or folder on disk are not read and get no map entry.
    for (const MatchedFile &edit : chunk_.modified)
        if (isDocumentOnDisk(edit.file.path))
            paths.append(edit.file.path);
    QHash<QString, QString> thumbnails;
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    readInPlace(paths, [&](const PreparedFile &file) {
        // No preview now (nothing to write, or it could not be written): the
        // old picture shows what the file no longer holds.
        thumbnails.insert(
            file.path, file.thumbnail.isEmpty() ? QString() : library.addThumbData(file.path, file.thumbnail));
        // Cancelling stops the reading; edited files not yet read get no entry and keep their
        // thumbnail.
        return !isCancelled();
    });
    return thumbnails;
}

void IndexFolderImportDataPushObj::updateLibrary(const QHash<QString, QString> &thumbnails)
{
    QList<QVariantMap> rebuilds;
    QStringList staleThumbnails;
    // Held across the whole background save; released before thumbnail files are removed and
    // rebuilds queued.
    std::unique_lock lock(documentChangesMutex());
    QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
        // A document another watched folder's pass has meanwhile found
        // moved there has left this folder, not the library.
        eachUntilCancelled(chunk_.removed, *this, [&](const RememberedFile &record) {
            DBFileInfo *document = documentOf(record, context);
            // Trashed only when the document still sits at the remembered path: a record for
            // /A/x.pdf whose document now says /B/x.pdf is left as it is.
            if (document && document->path() == record.path()) {
                document->setIsTrash(true);
                document->setIsNeedDelete(true);
            }
        });
        eachUntilCancelled(chunk_.renamed, *this, [&](const MatchedFile &rename) {
            DBFileInfo *document = documentOf(rename.record, context);
            if (!document)
                return;
            // Taken for removed by the pass of the folder the file left.
            if (document->isTrash() && document->isNeedDelete()) {
                document->setIsTrash(false);
                document->setIsNeedDelete(false);
            }
            // The absolute path is taken before setPath, so the backups can be moved from the
            // earlier name to the new one.
            const QString earlier = DBHelper::CombinFileAbsolutePath(document);
            document->setPath(rename.file.path);
            document->setTitle(titleOf(rename.file.path));
            // Its backups go with it, as with a rename in the program: a
            // file made at the earlier name never finds them there.
            const QString now = DBHelper::CombinFileAbsolutePath(document);
            FileMetaBackup::fileIsDocument(now, document->objectID().uriString());
            FileMetaBackup::fileRenamed(earlier, now);
            // The link record's folderID follows the file to its new parent folder.
            if (ManagedObject *link = document->objectForKey(QStringLiteral("indexFolderMetadata")))
                link->setValueForKey(
                    DataBaseEngine::folderIDForFolder(parentFolder(rename.file.path)), QStringLiteral("folderID"));
            rebuilds.append(rebuildRequest(*document));
        });
        eachUntilCancelled(chunk_.modified, *this, [&](const MatchedFile &edit) {
            DBFileInfo *document = documentOf(edit.record, context);
            if (!document)
                return;
            takeFileValues(*document, edit.file);
            // A file absent from the map (not read, gone, or cancelled) keeps its thumbPath; an
            // empty entry clears it.
            if (const auto thumb = thumbnails.constFind(edit.file.path); thumb != thumbnails.constEnd()) {
                // Without a new thumbnail the document shows its kind's icon.
                if (thumb->isEmpty())
                    staleThumbnails.append(DBHelper::CombinThumbAbsolutePath(document));
                document->setThumbPath(*thumb);
            }
            rebuilds.append(rebuildRequest(*document));
        });
    });
    // File removal and content-index requests run outside the mutex.
    lock.unlock();
    for (const QString &stale : std::as_const(staleThumbnails))
        if (!stale.isEmpty())
            QFile::remove(stale);
    // Without a content index the rebuild requests are dropped.
    if (contentIndex_)
        for (const QVariantMap &request : std::as_const(rebuilds))
            contentIndex_->addRecord(request);
}

QList<QVariantMap> IndexFolderImportDataPushObj::insertNewFiles()
{
    QStringList paths;
    std::vector<SnapshotFile> files;
    for (const SnapshotFile &file : chunk_.newFiles) {
        // Files from here on are neither inserted nor remembered in the store.
        if (isCancelled())
            break;
        // paths and files grow together, so index i of one matches index i of the other.
        if (isDocumentOnDisk(file.path)) {
            paths.append(file.path);
            files.push_back(file);
        }
    }
    QList<ImportRecord> records;
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    readInPlace(paths, [&](const PreparedFile &file) {
        if (isCancelled())
            return false;
        // records grows by one per file read, so its size indexes the SnapshotFile of this
        // PreparedFile, given that the reader returns files in path order.
        const SnapshotFile &seen = files[size_t(records.size())];
        ImportRecord record {{QStringLiteral("Path"), file.path}, {QStringLiteral("Original"), file.path},
            {QStringLiteral("Tags"), file.tags}, {QStringLiteral("Rate"), file.rate},
            {QStringLiteral("Authors"), file.authors}, {QStringLiteral("comment"), file.comment},
            {QStringLiteral("IsIndex"), true}, {QStringLiteral("FinderLabel"), file.label},
            {QStringLiteral("FileID"), seen.inode}, {importrecord::keyFileSize, seen.size},
            {importrecord::keyDateModified, seen.date}};
        if (seen.created.isValid())
            record.insert(importrecord::keyDateCreated, seen.created);
        if (!file.thumbnail.isEmpty())
            record.insert(QStringLiteral("Thumb"), library.addThumbData(file.path, file.thumbnail));
        records.append(record);
        return true;
    });
    // When cancelling stopped the reading, files is cut to those read, keeping insertedFiles_
    // parallel to records.
    files.resize(size_t(records.size()));
    insertedFiles_ = std::move(files);
    // With nothing read, insertedFiles_ is empty and updateStore adds no items.
    if (records.isEmpty())
        return {};

    QList<QVariantMap> results;
    std::vector<ObjectID> newTags;
    QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
        // The batch record is looked up in this context; when it is missing or not a DBRecent, a
        // null pointer is passed on.
        auto *recent = dynamic_cast<DBRecent *>(context.objectWithID(recent_).get());
        results = DataBaseEngine::dataBaseEngine().insertIndexFolderRecords(records, recent, newTags, &context);
    });
    // Tags created by the insert are announced after the save has returned.
    librarynotice::postNewTags(newTags);
    return results;
}

void IndexFolderImportDataPushObj::updateStore(const QList<QVariantMap> &inserted)
{
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    auto logError = [](const QString &error) {
        LogMessageWithLocation(__FILE__, __LINE__, __func__, QStringLiteral("IndexFolder"), 1,
            QStringLiteral("Index Folder Save error: %@"), error);
    };
    // Held for the whole store save, so another push cannot change the same item between its read
    // and its write.
    const std::lock_guard lock(documentChangesMutex());
    store.saveDataWithBlock(
        [&](ManagedObjectContext &context) {
            for (qsizetype i = 0; i < inserted.size(); ++i) {
                // inserted[i] is taken to belong to insertedFiles_[i], one result per record, in
                // order.
                const SnapshotFile &file = insertedFiles_[size_t(i)];
                const ManagedObjectPtr item = store.createNewRecordByName(QStringLiteral("IFFileItem"), &context);
                const QString folder = parentFolder(file.path);
                item->setValueForKey(fileName(file.path), QStringLiteral("fileName"));
                item->setValueForKey(folder, QStringLiteral("folder"));
                item->setValueForKey(DataBaseEngine::folderIDForFolder(folder), QStringLiteral("folderID"));
                // The library's UUID links the item back to its document, which is how documentOf
                // finds it.
                item->setValueForKey(inserted[i].value(QStringLiteral("UUID")), QStringLiteral("uuid"));
                rememberIdentity(*item, file);
            }
            eachUntilCancelled(chunk_.removed, *this, [&](const RememberedFile &record) {
                const ManagedObjectPtr item = context.objectWithID(record.id);
                // Marked removed only while the item keeps the remembered folder and name; a
                // rename saved meanwhile by another push leaves it alone.
                if (item && item->valueForKey(QStringLiteral("folder")).toString() == record.folder
                    && item->valueForKey(QStringLiteral("fileName")).toString() == record.fileName)
                    item->setValueForKey(true, QStringLiteral("isRemove"));
            });
            auto takeIdentity = [&](const MatchedFile &match) {
                if (const ManagedObjectPtr item = context.objectWithID(match.record.id))
                    rememberIdentity(*item, match.file);
            };
            // Modified and restamped items only take the new identity; their folder and name stay.
            eachUntilCancelled(chunk_.modified, *this, takeIdentity);
            eachUntilCancelled(chunk_.restamped, *this, takeIdentity);
            eachUntilCancelled(chunk_.renamed, *this, [&](const MatchedFile &rename) {
                if (const ManagedObjectPtr item = context.objectWithID(rename.record.id)) {
                    const QString folder = parentFolder(rename.file.path);
                    item->setValueForKey(folder, QStringLiteral("folder"));
                    item->setValueForKey(DataBaseEngine::folderIDForFolder(folder), QStringLiteral("folderID"));
                    item->setValueForKey(fileName(rename.file.path), QStringLiteral("fileName"));
                    // Cleared because another folder's push may have marked the item removed
                    // before this one found it renamed.
                    item->setValueForKey(false, QStringLiteral("isRemove"));
                    rememberIdentity(*item, rename.file);
                }
            });
        },
        logError);
}

// Insertion of the records that imports and watched folders gather.
#include "database/DataBaseEngine.h"

#include "database/DBHelper.h"
#include "database/ImportRecordKeys.h"
#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "metadata/TagRule.h"
#include "platform/fileinfo/FileDates.h"
#include "platform/foundation/StableHash.h"
#include "platform/objectstore/TextFolding.h"
#include "support/FileAttributes.h"
#include "support/Utilities.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

using namespace platform::objectstore;
using namespace importrecord;

namespace {

// Chops slashes from the end but keeps a lone root, so "/a/b//" becomes "/a/b" and "//" becomes
// "/".
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The name after the last slash, with trailing slashes ignored. "/a/b.pdf/" gives "b.pdf", the
// root gives "/", and a path with no slash comes back whole, because lastIndexOf's -1 plus one is
// 0.
QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    return trimmed == QLatin1String("/") ? trimmed : trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folder that holds `path`: "/" for a top-level item.
QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // A bare name with no slash, such as "file.pdf", has no folder and gives an empty string.
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// The index of the dot that starts the name's extension, or -1; a leading
// dot (a hidden file's name) starts none.
qsizetype extensionDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very end starts no extension either. ".bashrc" and "name." give -1, while
    // "a.tar.gz" gives 5, so its extension is "gz".
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

// Whole stars from 0 to the highest rating. A record may come from any
// caller, so its rate may be text, out of range or not a number at all
// (which counts as no rating).
int starsOfRate(const QVariant &rate)
{
    bool isNumber = false;
    const double value = rate.toDouble(&isNumber);
    if (!isNumber || std::isnan(value))
        return 0;
    // Clamped first, then truncated toward zero: 3.7 gives 3, -2 gives 0, and the text "4"
    // converts to 4.
    return int(std::clamp(value, 0.0, FileMeta::kHighestRating));
}

// Only the last extension is dropped. "/x/Report.Final.PDF" has the title "Report.Final", and
// extensionOfPath gives "pdf" in lower case.
QString titleOfPath(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString extensionOfPath(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = extensionDot(name);
    // A name without an extension gives an empty string rather than a null one.
    return dot < 0 ? QStringLiteral("") : name.mid(dot + 1).toLower();
}

// When `ok` is false, the dates and size were never read, and fillMetadata leaves the record's own
// values in place.
struct SourceAttributes {
    bool ok = false;
    QDateTime created;
    QDateTime modified;
    qint64 size = 0;
};

// The attributes of the item itself (a link is not followed).
SourceAttributes readSourceAttributes(const QString &path)
{
    SourceAttributes attributes;
    struct stat status { };
    // The size comes from lstat, so a link reports its own size. The dates come from the platform
    // helpers, which are called only when lstat succeeded.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        LogMessageSimple(QStringLiteral("attributesOfItemAtPath error: %@"),
            QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return attributes;
    }
    attributes.ok = true;
    attributes.created = platform::fileinfo::creationDate(path);
    attributes.modified = platform::fileinfo::modificationDate(path);
    attributes.size = qint64(status.st_size);
    return attributes;
}

// The record's own size and dates where its caller read them already, else
// the file's.
SourceAttributes sourceAttributesOf(const ImportRecord &record)
{
    // The presence of the size key alone decides. With it, the dates are taken from the record
    // even when they are absent there, and they then are invalid QDateTime values.
    if (!record.contains(keyFileSize))
        return readSourceAttributes(record.value(keyOriginal).toString());
    return {true, record.value(keyDateCreated).toDateTime(), record.value(keyDateModified).toDateTime(),
        record.value(keyFileSize).toLongLong()};
}

QString foldedName(const QString &name)
{
    return textfolding::fold(name, textfolding::CaseInsensitive | textfolding::DiacriticInsensitive);
}

// The records of one entity that a name may match, as the context sees them
// (its unsaved inserts included), keyed by the name folded for case and
// diacritics: equality of folded names, never a pattern, so "*" is a name
// like any other. Loaded once per batch on the first look-up; where several
// share a folded name the last one in fetch order wins.
class NamedRecords {
public:
    // An empty `liveFormat` fetches every record of the entity. Nothing is fetched until the first
    // find.
    NamedRecords(ManagedObjectContext &context, QString entity, QString liveFormat)
        : context_(context)
        , entity_(std::move(entity))
        , liveFormat_(std::move(liveFormat))
    {
    }

    ManagedObject *find(const QString &name)
    {
        load();
        // Lookup goes by the folded form, so names that differ only in case or accents, such as
        // "Résumé" and "resume", reach the same record.
        const auto it = byName_.constFind(foldedName(name));
        return it == byName_.constEnd() ? nullptr : it->get();
    }

    void remember(const QString &name, const ManagedObjectPtr &record) { byName_.insert(foldedName(name), record); }

    // The record of that name, made by `create` and remembered when there is none yet.
    template<typename Record, typename Create> Record *findOrCreate(const QString &name, Create &&create)
    {
        // A found record of some other type counts as none. A new one is made and replaces the
        // remembered entry.
        if (auto *found = dynamic_cast<Record *>(find(name)))
            return found;
        const std::shared_ptr<Record> created = create();
        remember(name, created);
        return created.get();
    }

private:
    void load()
    {
        if (loaded_)
            return;
        // Set before the fetch, so a failed fetch is not retried within the batch. Every name then
        // misses and gets a new record.
        loaded_ = true;
        FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity_);
        if (!liveFormat_.isEmpty())
            request.predicate = Predicate::parse(liveFormat_).predicate;
        const FetchResult found = context_.executeFetchRequest(request);
        if (!found.ok())
            LogMessage(
                QStringLiteral("DataBase"), 0, QStringLiteral("cannot look up %@ names: %@"), entity_, found.error);
        for (const ManagedObjectPtr &record : found.objects)
            remember(record->valueForKey(QStringLiteral("name")).toString(), record);
    }

    ManagedObjectContext &context_;
    QString entity_;
    QString liveFormat_;
    bool loaded_ = false;
    QHash<QString, ManagedObjectPtr> byName_;
};

// One call's insertion: the shared look-ups of tags and authors and the
// list of tags it created.
class RecordInserter {
public:
    // Tags are matched only among those not in the trash, so a trashed tag's name yields a fresh
    // tag. Authors are matched among all authors.
    RecordInserter(DataBaseEngine &engine, ManagedObjectContext &context)
        : engine_(engine)
        , context_(context)
        , tags_(context, QStringLiteral("DBTag"), QStringLiteral("isTrash == NO"))
        , authors_(context, QStringLiteral("DBAuthor"), QString())
    {
    }

    struct Document {
        std::shared_ptr<DBFileInfo> file;
        std::shared_ptr<DBFileInfoMetadata> metadata;
    };

    // Inserts the file and its metadata record unlinked. fillMetadata links them later, and title,
    // path and extension are set only when the record has a path.
    Document insertDocument(const ImportRecord &record)
    {
        Document document;
        document.file = recordCast<DBFileInfo>(context_.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document.metadata = recordCast<DBFileInfoMetadata>(
            context_.insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata")));
        DBFileInfo &file = *document.file;
        if (record.contains(keyPath)) {
            const QString path = record.value(keyPath).toString();
            file.setTitle(titleOfPath(path));
            file.setPath(path);
            file.setPathExtension(extensionOfPath(path));
        }
        // Absent keys give an invalid value for the thumbnail and comment, and false for isIndex.
        file.setValueForKey(record.value(keyThumb), QStringLiteral("thumbPath"));
        file.setIsIndex(record.value(keyIsIndex).toBool());
        // Uses the new, still unsaved object's identifier.
        FileMetaBackup::fileIsDocument(DBHelper::CombinFileAbsolutePath(&file), file.objectID().uriString());
        document.metadata->setValueForKey(record.value(keyComment), QStringLiteral("comment"));
        return document;
    }

    void attachDocumentIndex(DBFileInfo &file)
    {
        // One new, empty index entry per document, never shared.
        const ManagedObjectPtr index = context_.insertNewObjectForEntityForName(QStringLiteral("DBDocumentIndex"));
        file.setObjectForKey(index.get(), QStringLiteral("documentIndex"));
    }

    void fillMetadata(const ImportRecord &record, Document &document)
    {
        DBFileInfoMetadata &metadata = *document.metadata;
        const QString original = record.value(keyOriginal).toString();
        // The dates and size come from the record or from lstat. When neither is available they
        // stay unset, while the import date is always the current UTC time.
        const SourceAttributes attributes = sourceAttributesOf(record);
        if (attributes.ok) {
            metadata.setDateCreated(attributes.created);
            metadata.setDateModified(attributes.modified);
            metadata.setFileSize(attributes.size);
        }
        metadata.setDateImported(QDateTime::currentDateTimeUtc());
        metadata.setDateLastOpen(LastUsedDateOfFile(original));
        // Rate is set only when the record has one. A present but non-numeric value stores 0
        // stars.
        if (const QVariant rate = record.value(keyRate); rate.isValid())
            metadata.setRate(starsOfRate(rate));
        metadata.setValueForKey(record.value(keyFinderLabel), QStringLiteral("label"));
        // The original location is kept under "from", apart from the library path set earlier.
        metadata.setValueForKey(record.value(keyOriginal), QStringLiteral("from"));
        document.file->setMetadata(&metadata);
    }

    // The index-folder record; returns its `uuid`.
    qint64 attachIndexFolderMetadata(const ImportRecord &record, DBFileInfo &file)
    {
        const ManagedObjectPtr folderMetadata
            = context_.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolderMetadata"));
        // folderIDForFolder hashes the lower-cased path, so "/Docs" and "/docs" share one folder
        // ID. The uuid is a hash of a freshly made UUID string, so each document gets a new one.
        const QString folder = deletingLastPathComponent(record.value(keyOriginal).toString());
        const qint64 uuid = qint64(platform::stableHash(CreateUUIDString()));
        folderMetadata->setValueForKey(DataBaseEngine::folderIDForFolder(folder), QStringLiteral("folderID"));
        folderMetadata->setValueForKey(uuid, QStringLiteral("uuid"));
        file.setObjectForKey(folderMetadata.get(), QStringLiteral("indexFolderMetadata"));
        return uuid;
    }

    void addTags(const ImportRecord &record, DBFileInfo &file)
    {
        // Names pass the tag rule first, which may drop some. Only tags created here, not ones
        // found, go into newTags_.
        const QStringList names
            = tagrule::acceptedNewOnly(record.value(keyTags).toStringList(), QStringLiteral("an import"));
        for (const QString &name : names) {
            // Because a created tag is remembered, two records naming the same new tag in one call
            // share one tag, and its identifier is listed once.
            file.addTagsObject(tags_.findOrCreate<DBTag>(name, [&] {
                std::shared_ptr<DBTag> created = engine_.createTagByContext(name, &context_);
                newTags_.push_back(created->objectID());
                return created;
            }));
        }
    }

    void addAuthors(const ImportRecord &record, DBFileInfo &file)
    {
        // Authors get no rule beyond skipping empty names, and they are matched by folded name
        // like tags.
        for (const QString &name : record.value(keyAuthors).toStringList()) {
            if (name.isEmpty())
                continue;
            file.addAuthorsObject(
                authors_.findOrCreate<DBAuthor>(name, [&] { return engine_.createAuthorByContext(name, &context_); }));
        }
    }

    // Moves the list out, so it is meant to be taken once at the end of a call.
    std::vector<ObjectID> takeNewTags() { return std::move(newTags_); }

private:
    DataBaseEngine &engine_;
    ManagedObjectContext &context_;
    NamedRecords tags_;
    NamedRecords authors_;
    std::vector<ObjectID> newTags_;
};

} // namespace

std::vector<std::shared_ptr<DBFileInfo>> DataBaseEngine::insertRecords(const QList<ImportRecord> &records, DBNode *node,
    DBRecent *recent, std::vector<ObjectID> &newTags, ManagedObjectContext *context)
{
    // Cleared first, so `newTags` is empty when there is no context to insert into.
    newTags.clear();
    ManagedObjectContext *target = contextOrMain(context, "insertRecords");
    if (!target)
        return {};
    // One inserter per call, so the tag and author names are fetched at most once for the whole
    // batch, and its inserts count for the later records.
    RecordInserter inserter(*this, *target);
    std::vector<std::shared_ptr<DBFileInfo>> inserted;
    inserted.reserve(size_t(records.size()));
    for (const ImportRecord &record : records) {
        RecordInserter::Document document = inserter.insertDocument(record);
        inserter.attachDocumentIndex(*document.file);
        inserter.fillMetadata(record, document);
        inserter.addTags(record, *document.file);
        inserter.addAuthors(record, *document.file);
        // `node` and `recent` are optional, and each document is attached to whichever is given.
        if (node)
            node->addFilesObject(document.file.get());
        if (recent)
            document.file->setRecent(recent);
        inserted.push_back(document.file);
    }
    // Set only after every record, so on return it lists the tags created across the whole batch.
    newTags = inserter.takeNewTags();
    return inserted;
}

QList<QVariantMap> DataBaseEngine::insertIndexFolderRecords(
    const QList<ImportRecord> &records, DBRecent *recent, std::vector<ObjectID> &newTags, ManagedObjectContext *context)
{
    newTags.clear();
    // Without a context, returns no results and no tags.
    ManagedObjectContext *target = contextOrMain(context, "insertIndexFolderRecords");
    if (!target)
        return {};
    RecordInserter inserter(*this, *target);
    QList<QVariantMap> results;
    results.reserve(records.size());
    for (const ImportRecord &record : records) {
        RecordInserter::Document document = inserter.insertDocument(record);
        inserter.fillMetadata(record, document);
        // Follows fillMetadata because the result's date is read from the metadata afterwards.
        // This path also skips the node that insertRecords attaches.
        const qint64 uuid = inserter.attachIndexFolderMetadata(record, *document.file);
        inserter.attachDocumentIndex(*document.file);
        inserter.addTags(record, *document.file);
        inserter.addAuthors(record, *document.file);
        if (recent)
            document.file->setRecent(recent);
        // The ID is the caller's own file ID from the record, not the new object's identifier. The
        // path is the record's as given.
        QVariantMap result {
            {resultID, record.value(keyFileID)}, {resultPath, record.value(keyPath)}, {resultUUID, uuid}};
        // The date appears only when a valid modification date was read or supplied. A failed
        // lstat or a missing record date leaves it out.
        if (const QDateTime modified = document.metadata->dateModified(); modified.isValid())
            result.insert(resultDate, modified);
        results.append(result);
    }
    newTags = inserter.takeNewTags();
    return results;
}

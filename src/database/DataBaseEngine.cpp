/*
 * Owns the library's single object store and its main-queue context, and routes reads, inserts,
 * saves and deletions through them. initDataBase opens the store under the library folder, reusing
 * an integrity check started by checkDataBaseAhead when its path matches. It then finishes the
 * opening, starts a periodic save timer, ties backups to the store, and purges what the previous
 * run flagged. Fetch and insert helpers fall back to the main context when they are given none.
 * Saves are queued on the context's own queue, except in writeToDiskAndWait. closeStore and the
 * destructor clear the helpers' defaults before dropping the context and store.
 */
#include "database/DataBaseEngine.h"

#include "database/DBHelper.h"
#include "database/DBModel.h"
#include "database/LibraryBackupTies.h"
#include "logger/Logger.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StableHash.h"

#include <QFileInfo>

#include <chrono>

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;

namespace {

const QString logTag = QStringLiteral("DataBase");
// Written as "name" into a new version file, and compared by isValidDatabase; a folder whose
// version file names anything else is not taken as a library.
const QString libraryName = QStringLiteral("Paperloft 2.0");
// The timer is made with a zero delay and this interval, so one save is queued straight away and
// another every 180 seconds.
constexpr std::chrono::seconds periodicSaveInterval {180};

QString storeFilePath(const QString &folder)
{
    // %@ is replaced by the folder: "/lib" gives "/lib/library.db".
    return platform::format(QStringLiteral("%@/library.db"), folder);
}

QString versionFilePath(const QString &folder)
{
    return platform::format(QStringLiteral("%@/version.plist"), folder);
}

void writeVersionFileIfMissing(const QString &folder)
{
    const QString path = versionFilePath(folder);
    // An existing version file is never rewritten, even when its contents differ.
    if (QFileInfo::exists(path))
        return;
    const QVariantMap version {{QStringLiteral("version"), 1.0}, {QStringLiteral("name"), libraryName}};
    QString error;
    // A failure is only logged; the opening goes on without the version file, which
    // isValidDatabase then rejects.
    if (!platform::plist::writeFile(path, version, platform::plist::Format::Xml, &error))
        LogMessage(logTag, 0, QStringLiteral("cannot write %@: %@"), path, error);
}

// Queues a save of the context on its own queue; `onlyWithChanges` skips a
// context with nothing to save (a save without changes writes nothing anyway).
void queueSave(const std::weak_ptr<ManagedObjectContext> &weak, bool onlyWithChanges)
{
    // A weak pointer: a timer tick after the engine has dropped its context does nothing, and the
    // timer does not keep the context alive.
    const ContextPtr context = weak.lock();
    if (!context)
        return;
    // The lambda holds the strong pointer, so the context lives until the queued save has run.
    context->perform([context, onlyWithChanges] {
        if (!onlyWithChanges || context->hasChanges())
            QWContextHelper::save(*context);
    });
}

struct PurgeStep {
    const char *entity;
    const char *predicate;
};

// What the previous run flagged for deletion, in the order it is purged.
constexpr PurgeStep purgeSteps[] = {
    {"DBFileInfo", "isTrash == YES && isNeedDelete == YES"},
    {"DBNode", "isTrash == YES"},
    {"DBIndexFolder", "isTrash == YES"},
    {"DBTag", "isTrash == YES"},
    {"DBTagGroup", "isTrash == YES"},
    {"DBFavorite", "isNeedDelete == YES"},
};

// Why the library's store did not open, in the user's words. A full disk or
// a folder that may not be written damages nothing, and is said so; only a
// file that is damaged or not ours is called that. Whatever the cause, the
// file is left exactly as it is.
QString openingFailure(const QString &path, const QString &detail, bool existed)
{
    // "made" when no file was there before opening, "opened" otherwise.
    const QString opened = existed ? QStringLiteral("opened") : QStringLiteral("made");
    // failureOf classifies the store's error text into the four cases below.
    switch (PersistentStore::failureOf(detail)) {
    case PersistentStore::OpenFailure::DiskFull:
        return QStringLiteral("its database \"%1\" cannot be %2, as the disk it is on is full; nothing in the library "
                              "is damaged. Make room on that disk, then start Paperloft 2 again (details: %3)")
            .arg(path, opened, detail);
    case PersistentStore::OpenFailure::NotWritable:
        return QStringLiteral("its database \"%1\" cannot be %2, as the library folder or its files may not be "
                              "written; nothing in the library is damaged. Let your account write in the library "
                              "folder (on a disk that is not read-only), then start Paperloft 2 again (details: %3)")
            .arg(path, opened, detail);
    case PersistentStore::OpenFailure::NotAStore:
        // A NotAStore error on a file that did not exist falls through to the general message, as
        // there was no earlier file to call damaged.
        if (existed)
            return QStringLiteral("its database \"%1\" cannot be opened, as it is damaged or was not made by "
                                  "Paperloft 2; it is left as it is. Restore the library folder from a backup, or "
                                  "move the folder elsewhere: at the next start Paperloft 2 lets you choose another "
                                  "library or make a new one (details: %2)")
                .arg(path, detail);
        break;
    case PersistentStore::OpenFailure::Other:
        break;
    }
    return QStringLiteral("its database \"%1\" cannot be %2; it is left as it is. Check the disk it is on, then "
                          "start Paperloft 2 again (details: %3)")
        .arg(path, opened, detail);
}

std::unique_ptr<DataBaseEngine> &sharedEngine()
{
    // closeSharedEngine resets this pointer, and the next dataBaseEngine() call then builds a
    // fresh engine.
    static std::unique_ptr<DataBaseEngine> engine;
    return engine;
}

} // namespace

DataBaseEngine::DataBaseEngine() = default;

DataBaseEngine::~DataBaseEngine()
{
    // The timer goes first, then the backup ties built from store_, and last the context and store
    // themselves.
    writeDataToDiskSourceT_.reset();
    backupTies_.reset();
    closeStore();
}

DataBaseEngine &DataBaseEngine::dataBaseEngine()
{
    std::unique_ptr<DataBaseEngine> &engine = sharedEngine();
    // Made lazily on the first call; it stays until closeSharedEngine.
    if (!engine)
        engine.reset(new DataBaseEngine());
    return *engine;
}

void DataBaseEngine::closeSharedEngine()
{
    sharedEngine().reset();
}

// ---------------------------------------------------------------- opening

bool DataBaseEngine::initDataBase(QString *error)
{
    // The timer is made only at the end of a successful opening, so its presence means the
    // database is open and a repeat call does nothing.
    if (writeDataToDiskSourceT_)
        return true;
    // A context already made by openDataBaseBeforeCheck skips initManageModel and goes straight to
    // finishOpening.
    if (!context_ && !initManageModel(error))
        return false;
    // On refusal the store is closed again, so a later call starts over from initManageModel. The
    // refusal is worded as for a file that existed.
    if (const QString refused = store_->finishOpening(); !refused.isEmpty()) {
        const QString path = store_->path();
        closeStore();
        return failOpening(openingFailure(path, refused, true), error);
    }
    std::weak_ptr<ManagedObjectContext> weak = context_;
    // The callback captures the weak pointer only, so the running timer never keeps the context
    // alive.
    writeDataToDiskSourceT_ = std::make_unique<dispatch::Timer>(dispatch::globalQueue(), std::chrono::milliseconds(0),
        periodicSaveInterval, [weak] { queueSave(weak, false); });
    backupTies_ = std::make_unique<LibraryBackupTies>(store_);
    // The purge is handed to the context's perform after the timer and backup ties are in place.
    progressNeedRemoveRecord();
    return true;
}

void DataBaseEngine::checkDataBaseAhead()
{
    const QString folder = DBHelper::libraryFolder();
    // Nothing to check once a store is open, or while no library folder is set.
    if (context_ || folder.isEmpty())
        return;
    const QString path = storeFilePath(folder);
    // The file is read once: a second call for it keeps the running check.
    if (checkAhead_.valid() && checkAheadPath_ == path)
        return;
    checkAheadPath_ = path;
    // initManageModel later takes this handle over if it opens the same path.
    checkAhead_ = PersistentStore::checkIntegrityAhead(checkAheadPath_);
}

bool DataBaseEngine::openDataBaseBeforeCheck()
{
    // Runs only when a check was started and nothing is open yet. It opens through openBeforeCheck
    // and leaves finishOpening to initDataBase; with a null error, failures are only logged.
    return !context_ && checkAhead_.valid() && initManageModel(nullptr, true);
}

bool DataBaseEngine::failOpening(const QString &reason, QString *error)
{
    LogMessage(logTag, 0, QStringLiteral("%@"), reason);
    if (error)
        *error = reason;
    return false;
}

// The helpers stop handing out this engine's context and store, if they do.
void DataBaseEngine::closeStore()
{
    // The shared defaults are cleared only when they point at this engine's context, so a
    // different default context stays set.
    if (context_ && QWContextHelper::defaultContext() == context_) {
        QWContextHelper::setDefaultContext(nullptr);
        QWStoreHelper::setDefaultStoreCoordinator(nullptr);
    }
    // The context goes before the store it was created on.
    context_.reset();
    store_.reset();
}

bool DataBaseEngine::initManageModel(QString *error, bool beforeCheck)
{
    auto fail = [&](const QString &reason) { return failOpening(reason, error); };
    // The same shared model on every call, since DBModel builds it only once.
    model_ = DBModel();
    const QString folder = DBHelper::libraryFolder();
    if (folder.isEmpty())
        return fail(QStringLiteral("No library folder is set."));
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("The library folder \"%1\" was not found.").arg(folder));
    // The version file is written before the store is opened, even when the store then fails to
    // open.
    writeVersionFileIfMissing(folder);
    const QString storePath = storeFilePath(folder);
    // Read before opening, because CreateIfMissing makes the file. It decides the failure wording
    // and whether initFirstData runs.
    const bool existed = QFileInfo::exists(storePath);
    // std::exchange empties checkAhead_, so each check is consumed by one open. A check for
    // another path stays, and an empty check is passed instead.
    const PersistentStore::IntegrityCheck ahead
        = checkAheadPath_ == storePath ? std::exchange(checkAhead_, {}) : PersistentStore::IntegrityCheck();
    PersistentStore::OpenResult opened = beforeCheck
        ? PersistentStore::openBeforeCheck(model_, storePath, ahead)
        : PersistentStore::open(model_, storePath, PersistentStore::OpenMode::CreateIfMissing, ahead);
    if (!opened.store)
        return fail(openingFailure(storePath, opened.error, existed));
    store_ = std::move(opened.store);
    // The main context is bound to the new store before both are published as the helpers'
    // defaults.
    context_ = ManagedObjectContext::create(ConcurrencyType::MainQueue, store_);
    QWStoreHelper::setDefaultStoreCoordinator(store_);
    QWContextHelper::setDefaultContext(context_);
    // Only a store that was just created gets the first save.
    if (!existed)
        initFirstData();
    return true;
}

void DataBaseEngine::initFirstData()
{
    // Nothing is inserted here; the new context is only saved through the helper.
    if (context_)
        QWContextHelper::save(*context_);
}

bool DataBaseEngine::isValidDatabase(const QString &folderPath)
{
    // Both the store file and a version plist whose "name" matches libraryName are needed; the
    // version number itself is not checked.
    if (!QFileInfo(storeFilePath(folderPath)).isFile())
        return false;
    const platform::plist::ReadResult version = platform::plist::readFile(versionFilePath(folderPath));
    return version.ok() && version.value.typeId() == QMetaType::QVariantMap
        && version.value.toMap().value(QStringLiteral("name")).toString() == libraryName;
}

// ---------------------------------------------------------------- saving

void DataBaseEngine::save()
{
    // Skips the save when the context has no changes; writeToDisk below queues a save regardless.
    queueSave(context_, true);
}

void DataBaseEngine::writeToDisk()
{
    queueSave(context_, false);
}

void DataBaseEngine::writeToDiskAndWait()
{
    // Unlike save and writeToDisk, this does not queue through queueSave; it hands the context to
    // saveWrapper.
    QWContextHelper::saveWrapper(context_);
}

void DataBaseEngine::mergeLogAhead()
{
    // Without an open store this does nothing.
    if (store_)
        store_->mergeLogAhead();
}

// ---------------------------------------------------------------- fetching

ManagedObjectContext *DataBaseEngine::contextOrMain(ManagedObjectContext *context, const char *operation) const
{
    // A context the caller passes always wins over the main one.
    if (context)
        return context;
    if (!context_)
        LogMessage(logTag, 0, QStringLiteral("%@: the library database is not open"), QString::fromLatin1(operation));
    // Null while the database is closed, after a log line naming the operation.
    return context_.get();
}

namespace {

// A fetch request for the entity with the filter; none for a filter that
// failed to parse, whose reason is logged and handed back in `error`.
std::optional<FetchRequest> requestFor(
    const QString &entityName, const RecordFilter &filter, const char *operation, QString *error = nullptr)
{
    // A filter that carries a parse error never reaches the store; the caller gets the parse
    // message.
    if (!filter.error.isEmpty()) {
        LogMessage(logTag, 0, QStringLiteral("%@ of %@: bad predicate: %@"), QString::fromLatin1(operation), entityName,
            filter.error);
        if (error)
            *error = filter.error;
        return std::nullopt;
    }
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
    // Only the predicate is set here; sorting, the fetch limit and the result type are left to the
    // callers.
    request.predicate = filter.predicate;
    return request;
}

FetchResult logged(FetchResult result, const QString &entityName)
{
    if (!result.ok())
        LogMessage(logTag, 0, QStringLiteral("fetch of %@ failed: %@"), entityName, result.error);
    return result;
}

} // namespace

RecordCount DataBaseEngine::countByObject(
    const QString &entityName, const RecordFilter &filter, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context, "countByObject");
    if (!target)
        return {0, QStringLiteral("the library database is not open")};
    QString error;
    const std::optional<FetchRequest> request = requestFor(entityName, filter, "countByObject", &error);
    if (!request)
        return {0, error};
    const qint64 count = target->countForFetchRequest(*request, &error);
    // A negative count is the store's failure signal. Callers get 0 with a reason, never the
    // negative value.
    if (count < 0) {
        LogMessage(logTag, 0, QStringLiteral("count of %@ failed: %@"), entityName, error);
        return {0, error.isEmpty() ? QStringLiteral("the count failed") : error};
    }
    // The count is non-negative by now, so the cast keeps its value.
    return {quint64(count), {}};
}

std::vector<ManagedObjectPtr> DataBaseEngine::queryRecordByName(const QString &entityName, const RecordFilter &filter,
    const std::optional<SortDescriptor> &sort, ManagedObjectContext *context)
{
    // Passes 0 as the fetch limit to the overload below.
    return queryRecordByName(entityName, filter, sort, 0, context);
}

std::vector<ManagedObjectPtr> DataBaseEngine::queryRecordByName(const QString &entityName, const RecordFilter &filter,
    const std::optional<SortDescriptor> &sort, int fetchLimit, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context, "queryRecordByName");
    std::optional<FetchRequest> request = requestFor(entityName, filter, "queryRecordByName");
    // requestFor has already run, so a bad filter is logged even while the database is closed.
    if (!target || !request)
        return {};
    if (sort)
        request->sortDescriptors = {*sort};
    request->fetchLimit = fetchLimit;
    return logged(target->executeFetchRequest(*request), entityName).objects;
}

FetchResult DataBaseEngine::queryRecordByName(
    const QString &entityName, const RecordFilter &filter, FetchResultType resultType, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context, "queryRecordByName");
    std::optional<FetchRequest> request = requestFor(entityName, filter, "queryRecordByName");
    if (!target || !request)
        return FetchResult {{}, {}, {}, 0, QStringLiteral("no fetch was made")};
    request->resultType = resultType;
    return logged(target->executeFetchRequest(*request), entityName);
}

DataBaseEngine::RecordsReadAhead DataBaseEngine::readRecordsAhead(
    const QString &entityName, const RecordFilter &filter, ManagedObjectContext::ReadAheadPreparation prepare)
{
    ManagedObjectContext *target = contextOrMain(nullptr, "readRecordsAhead");
    const std::optional<FetchRequest> request = requestFor(entityName, filter, "readRecordsAhead");
    // A null handle while closed or for a bad filter; the overload below then returns nothing.
    return target && request ? target->readRowsAhead(*request, std::move(prepare)) : nullptr;
}

std::vector<ManagedObjectPtr> DataBaseEngine::queryRecordByName(const RecordsReadAhead &ahead, std::any *prepared)
{
    ManagedObjectContext *target = contextOrMain(nullptr, "queryRecordByName");
    if (!target || !ahead)
        return {};
    FetchResult taken = target->executeFetchRequest(ahead);
    if (prepared)
        *prepared = ManagedObjectContext::preparedFor(ahead, taken);
    return std::move(taken.objects);
}

std::vector<DBFileInfoMetadata *> DataBaseEngine::readMetadataOf(const std::vector<DBFileInfo *> &documents)
{
    ManagedObjectContext *target = contextOrMain(nullptr, "readMetadataOf");
    // Sized to the documents and pre-filled with null, so index i always belongs to documents[i],
    // even while closed.
    std::vector<DBFileInfoMetadata *> metadata(documents.size(), nullptr);
    if (!target || documents.empty())
        return metadata;
    // One call for every document at once. The pointers are copied into a ManagedObject* vector
    // for toOneTargets.
    const std::vector<ManagedObject *> records = target->toOneTargets(
        std::vector<ManagedObject *>(documents.begin(), documents.end()), QStringLiteral("metadata"));
    for (size_t i = 0; i < records.size(); ++i)
        metadata[i] = dynamic_cast<DBFileInfoMetadata *>(records[i]);
    return metadata;
}

// ---------------------------------------------------------------- creating

ManagedObjectPtr DataBaseEngine::insertRecord(
    const QString &entityName, ManagedObjectContext *context, const char *operation)
{
    ManagedObjectContext *target = contextOrMain(context, operation);
    // Null while the database is closed.
    return target ? target->insertNewObjectForEntityForName(entityName) : nullptr;
}

template<typename Record>
std::shared_ptr<Record> DataBaseEngine::insertNamed(
    const QString &entityName, const QString &name, ManagedObjectContext *context)
{
    auto record = recordCast<Record>(insertRecord(entityName, context, "create"));
    // A record of another class gives null and gets no name.
    if (record)
        record->setName(name);
    return record;
}

std::shared_ptr<DBNode> DataBaseEngine::createDBNode(ManagedObjectContext *context)
{
    auto node = recordCast<DBNode>(insertRecord(QStringLiteral("DBNode"), context, "createDBNode"));
    // The ID is a stable hash of the URI the object has right after insertion, cast to a signed
    // 64-bit value.
    if (node)
        node->setNodeID(qint64(platform::stableHash(node->objectID().uriRepresentation().toString())));
    return node;
}

std::shared_ptr<DBTag> DataBaseEngine::createTagByContext(const QString &name, ManagedObjectContext *context)
{
    // The name is checked first: a blank or refused name logs why and inserts nothing. What is
    // stored is checked.tag, the text the rule accepted, not the raw name.
    const tagrule::Checked checked = tagrule::checkNew(name);
    if (checked.verdict != tagrule::Verdict::Accepted) {
        LogMessage(logTag, 0, QStringLiteral("no tag made: %@"),
            checked.verdict == tagrule::Verdict::Blank ? QStringLiteral("its name is blank") : checked.reason);
        return nullptr;
    }
    return insertNamed<DBTag>(QStringLiteral("DBTag"), checked.tag, context);
}

std::shared_ptr<DBTagGroup> DataBaseEngine::createTagGroup(const QString &name, ManagedObjectContext *context)
{
    // Tag groups and authors take the name as given, without the tag rule.
    return insertNamed<DBTagGroup>(QStringLiteral("DBTagGroup"), name, context);
}

std::shared_ptr<DBAuthor> DataBaseEngine::createAuthorByContext(const QString &name, ManagedObjectContext *context)
{
    return insertNamed<DBAuthor>(QStringLiteral("DBAuthor"), name, context);
}

qint64 DataBaseEngine::folderIDForFolder(const QString &folderPath)
{
    // Lower-cased before hashing, so "/Docs" and "/docs" give the same ID.
    return qint64(platform::stableHash(folderPath.toLower()));
}

// ---------------------------------------------------------------- purging

void DataBaseEngine::progressNeedRemoveRecord()
{
    // A local strong copy, which the lambda then holds until the purge has run.
    const ContextPtr context = context_;
    if (!context)
        return;
    context->perform([context] {
        bool deleted = false;
        // Steps run in table order. A step whose predicate fails to parse, or whose fetch fails,
        // is logged and skipped, and the rest still run.
        for (const PurgeStep &step : purgeSteps) {
            const QString entity = QString::fromLatin1(step.entity);
            const PredicateResult flagged = Predicate::parse(QString::fromLatin1(step.predicate));
            FetchRequest request = FetchRequest::fetchRequestWithEntityName(entity);
            request.predicate = flagged.predicate;
            const FetchResult found = flagged.ok() ? context->executeFetchRequest(request) : FetchResult();
            if (!flagged.ok() || !found.ok()) {
                // Only one of the two errors is set in each case, so joining them gives the one
                // cause.
                LogMessage(logTag, 0, QStringLiteral("purge of %@ skipped: %@"), entity, flagged.error + found.error);
                continue;
            }
            for (const ManagedObjectPtr &object : found.objects)
                deleted = context->deleteObject(object.get()) || deleted;
        }
        // One save for the whole purge, made only when something was deleted.
        if (deleted)
            QWContextHelper::save(*context);
    });
}

bool DataBaseEngine::eraseDocuments(const std::vector<ObjectID> &documents, QString *error)
{
    const ContextPtr context = context_;
    if (!context) {
        if (error)
            *error = QStringLiteral("the library database is not open");
        return false;
    }
    bool deleted = false;
    for (const ObjectID &document : documents) {
        // IDs that no longer resolve to a record are skipped silently.
        if (const ManagedObjectPtr record = context->existingObjectWithID(document))
            deleted = context->deleteObject(record.get()) || deleted;
    }
    QString why;
    // Nothing deleted counts as success without a save. Otherwise the context is saved here
    // directly rather than queued, and a failed save reports why.
    if (!deleted || context->save(&why))
        return true;
    LogMessage(logTag, 0, QStringLiteral("cannot erase documents: %@"), why);
    if (error)
        *error = why;
    return false;
}

#pragma once

#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/Model.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <any>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Timer;
}
class LibraryBackupTies;

// One file to insert, as the imports gather it, under the keys of
// ImportRecordKeys.h: "Path" and "Original" are required.
using ImportRecord = QVariantMap;

// What to filter a fetch by: nothing (every record), a predicate, or a
// predicate that failed to parse, which matches nothing rather than all.
struct RecordFilter {
    RecordFilter() = default;
    RecordFilter(std::nullptr_t) { }
    RecordFilter(platform::objectstore::PredicatePtr predicate)
        : predicate(std::move(predicate))
    {
    }
    RecordFilter(const platform::objectstore::PredicateResult &parsed)
        : predicate(parsed.predicate)
        , error(parsed.ok() ? QString() : parsed.error)
    {
    }
    platform::objectstore::PredicatePtr predicate;
    QString error;
};

// The number of records a count found, or why it could not be made; a
// caller keeps what it showed before when the count failed.
struct RecordCount {
    quint64 value = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The library database of the process: opens "library.db" in the library
// folder, owns the main context, saves it every 180 seconds and on request,
// purges at start what the previous run flagged for deletion, and offers the
// fetches, counts and insertions the rest of the system uses. Operations
// given a context (null: the main context) run on that context's queue.
class DataBaseEngine {
public:
    static DataBaseEngine &dataBaseEngine();
    // Closes the engine so that the next dataBaseEngine() starts afresh over
    // the current HOME. The application calls it after its event loop, while
    // the store helpers it uses are still alive; drain the main queue first.
    static void closeSharedEngine();
    static void resetForTesting() { closeSharedEngine(); }
    ~DataBaseEngine();
    DataBaseEngine(const DataBaseEngine &) = delete;
    DataBaseEngine &operator=(const DataBaseEngine &) = delete;

    // Opens the store, starts the periodic save and queues the purge. When
    // the store cannot be opened, returns false with a reason the
    // application can show, and nothing is started, created or changed.
    bool initDataBase(QString *error = nullptr);
    // `beforeCheck`: an existing store opens for reading before its check's
    // verdict, which initDataBase() waits for.
    bool initManageModel(QString *error = nullptr, bool beforeCheck = false);
    // Starts the full check of the library's database file, which reads all
    // of it, so that it runs while the start does other work; the opening
    // waits for its verdict before it writes anything. Asked again for the
    // same file, it keeps the check that runs.
    void checkDataBaseAhead();
    // With that check running, opens the library's store for reading at
    // once, so that its records can be read meanwhile; initDataBase() then
    // waits for the verdict and closes a refused store again. False, with
    // nothing opened, when there is no check or the store cannot be opened.
    bool openDataBaseBeforeCheck();
    // Saves the main context of a newly created store.
    void initFirstData();
    // A folder holding "library.db" and a "version.plist" named "Paperloft 2.0". Reads only.
    static bool isValidDatabase(const QString &folderPath);

    // Queues a save of the main context on the main queue, only when it has changes.
    void save();
    // Queues a save of the main context on the main queue whatever it holds
    // (the periodic save); a save without changes writes nothing.
    void writeToDisk();
    // Saves the main context on its queue and returns once the save is done.
    void writeToDiskAndWait();
    // Starts merging the library's log into its file on a worker, beside the
    // rest of a quit, rather than all of it in the store's close at its end.
    void mergeLogAhead();

    // Null until the store is open.
    ContextPtr context() const { return context_; }
    StorePtr coordinator() const { return store_; }
    std::shared_ptr<const platform::objectstore::Model> model() const { return model_; }

    // A failed count carries its reason, which is also logged.
    RecordCount countByObject(const QString &entityName, const RecordFilter &filter = {},
        platform::objectstore::ManagedObjectContext *context = nullptr);
    // Empty with a logged reason when the fetch cannot be made. Without a
    // sort descriptor the records come in store order.
    std::vector<platform::objectstore::ManagedObjectPtr> queryRecordByName(const QString &entityName,
        const RecordFilter &filter = {}, const std::optional<platform::objectstore::SortDescriptor> &sort = {},
        platform::objectstore::ManagedObjectContext *context = nullptr);
    std::vector<platform::objectstore::ManagedObjectPtr> queryRecordByName(const QString &entityName,
        const RecordFilter &filter, const std::optional<platform::objectstore::SortDescriptor> &sort, int fetchLimit,
        platform::objectstore::ManagedObjectContext *context = nullptr);
    platform::objectstore::FetchResult queryRecordByName(const QString &entityName, const RecordFilter &filter,
        platform::objectstore::FetchResultType resultType,
        platform::objectstore::ManagedObjectContext *context = nullptr);
    // Starts reading, on another thread, the records of a fetch in the main
    // context, for queryRecordByName(ahead) to take later; null when the
    // fetch cannot be made. `prepare` works on the records there (see
    // ManagedObjectContext::readRowsAhead); `prepared` receives its result
    // when the records taken are the ones it was given.
    using RecordsReadAhead = std::shared_ptr<platform::objectstore::ManagedObjectContext::RowsReadAhead>;
    RecordsReadAhead readRecordsAhead(const QString &entityName, const RecordFilter &filter,
        platform::objectstore::ManagedObjectContext::ReadAheadPreparation prepare = {});
    std::vector<platform::objectstore::ManagedObjectPtr> queryRecordByName(
        const RecordsReadAhead &ahead, std::any *prepared = nullptr);
    // The metadata record of each document (null where none), read in one
    // statement: a view that groups or sorts many documents by size or date
    // reads them next.
    std::vector<DBFileInfoMetadata *> readMetadataOf(const std::vector<DBFileInfo *> &documents);

    // New records, not saved; null when there is no context (and, for a tag,
    // when its name is blank or refused by the tag rule).
    std::shared_ptr<DBNode> createDBNode(platform::objectstore::ManagedObjectContext *context = nullptr);
    std::shared_ptr<DBTag> createTagByContext(
        const QString &name, platform::objectstore::ManagedObjectContext *context = nullptr);
    std::shared_ptr<DBTagGroup> createTagGroup(
        const QString &name, platform::objectstore::ManagedObjectContext *context = nullptr);
    std::shared_ptr<DBAuthor> createAuthorByContext(
        const QString &name, platform::objectstore::ManagedObjectContext *context = nullptr);

    // Inserts one document (with metadata, index entry, tags and authors)
    // per import record, in order, without saving. `newTags` always receives
    // the identifiers of the tags this call created. `node` and `recent`
    // belong to the context.
    std::vector<std::shared_ptr<DBFileInfo>> insertRecords(const QList<ImportRecord> &records, DBNode *node,
        DBRecent *recent, std::vector<platform::objectstore::ObjectID> &newTags,
        platform::objectstore::ManagedObjectContext *context = nullptr);
    // The same for files of a watched folder; one result per record with
    // "ID", "Path", "UUID" and, when known, "Date".
    QList<QVariantMap> insertIndexFolderRecords(const QList<ImportRecord> &records, DBRecent *recent,
        std::vector<platform::objectstore::ObjectID> &newTags,
        platform::objectstore::ManagedObjectContext *context = nullptr);

    // Queues on the main queue the deletion of every record flagged in the
    // previous run; saves once when something was deleted.
    void progressNeedRemoveRecord();
    // Deletes the documents' records from the main context and saves at
    // once, for documents that must leave nothing readable in the library's
    // files now rather than at the next start: the store overwrites deleted
    // rows and empties its log after such a save. False (with why) when the
    // save failed; the context then keeps the deletions for its next save.
    bool eraseDocuments(const std::vector<platform::objectstore::ObjectID> &documents, QString *error = nullptr);

    // The stored identity of a watched folder's sub-folder: the stable hash
    // of its lower-cased path.
    static qint64 folderIDForFolder(const QString &folderPath);

private:
    static bool failOpening(const QString &reason, QString *error);
    void closeStore();
    DataBaseEngine();
    platform::objectstore::ManagedObjectContext *contextOrMain(
        platform::objectstore::ManagedObjectContext *context, const char *operation) const;
    platform::objectstore::ManagedObjectPtr insertRecord(
        const QString &entityName, platform::objectstore::ManagedObjectContext *context, const char *operation);
    template<typename Record>
    std::shared_ptr<Record> insertNamed(
        const QString &entityName, const QString &name, platform::objectstore::ManagedObjectContext *context);

    std::shared_ptr<const platform::objectstore::Model> model_;
    StorePtr store_;
    std::shared_future<QString> checkAhead_;
    QString checkAheadPath_;
    ContextPtr context_;
    std::unique_ptr<platform::dispatch::Timer> writeDataToDiskSourceT_;
    std::unique_ptr<LibraryBackupTies> backupTies_;
};

#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/KeySet.h"
#include "platform/objectstore/Model.h"
#include "platform/objectstore/PersistentStoreLayout.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/objectstore/RecordValues.h"
#include "platform/objectstore/SortDescriptor.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace platform::objectstore {

// The stored values of one record: attributes and to-one primary keys (0 for
// none), in the entity's slot order.
struct Snapshot {
    const EntityLayout *entity = nullptr;
    qint64 pk = 0;
    RecordValues values;
    RecordKeys toOne;
    // The store's write count when the row was read; 0 when it was not read
    // from the store.
    quint32 generation = 0;
    // The reader already holds the row as stored: only its keys were read.
    bool held = false;
    // The row's object, made where the row was read and holding its values
    // (a read ahead does this off the thread that will take it).
    std::shared_ptr<ManagedObject> made;
};

// Tells a fetch which rows its reader holds as they were stored at the
// given write count, so that their values need not be read again.
using HeldRows = std::function<bool(const EntityLayout *entity, qint64 pk, quint32 generation)>;

// What a store or a context is asked to fetch: records of `entity` (and its
// sub-entities), optionally only those related to one owner record through
// `ownerRelation` (a to-many relationship of the owner's entity).
struct RecordQuery {
    const EntityLayout *entity = nullptr;
    PredicatePtr predicate;
    const RelationLayout *ownerRelation = nullptr;
    qint64 ownerPk = 0;
    std::vector<SortDescriptor> sortDescriptors;
    int limit = 0;
    int offset = 0;
};

// The changes of one save, handed to the store as one transaction. Inserts
// and links are walked where the saving context keeps them rather than
// listed: a large save has hundreds of thousands, and lists of them were
// among its largest allocations.
struct StoreWrite {
    // A record as it is to be stored; an insert writes every slot.
    struct Record {
        const EntityLayout *entity = nullptr;
        qint64 pk = 0;
        const RecordValues *values = nullptr;
        const RecordKeys *toOne = nullptr;
    };
    // An update writes the changed slots only.
    struct Update : Record {
        std::vector<int> attributeSlots;
        std::vector<int> toOneSlots;
    };
    // One record's pending links through one relationship, as the record
    // keeps them: one entry per record rather than per link.
    struct Links {
        const RelationLayout *relation = nullptr; // the side that owns the join table's "src"
        qint64 owner = 0;
        const KeySet *added = nullptr;
        const KeySet *removed = nullptr;
    };
    // Hands each item to `visit` in order; stops, returning false, at the
    // first visit that returns false.
    template<typename Item> using Walk = std::function<bool(const std::function<bool(const Item &)> &visit)>;

    Walk<Record> inserts = [](const auto &) { return true; };
    std::vector<Update> updates;
    Walk<Links> links = [](const auto &) { return true; };
    std::vector<std::pair<const EntityLayout *, qint64>> deletes;
};

// One SQLite file holding the records of one model. Safe to use from any
// thread: each caller works on a pooled connection of its own, and writes are
// serialised so readers never wait for a writer.
class LogCheckpoints;

class PersistentStore {
public:
    enum class OpenMode { OpenExisting, CreateIfMissing };
    struct OpenResult {
        std::shared_ptr<PersistentStore> store;
        QString error;
    };
    // What kept a store from opening, as far as its user can act on it: a
    // file that is damaged or holds no store of the model, a disk with no
    // room left, a file or folder that may not be written, or else.
    enum class OpenFailure { NotAStore, DiskFull, NotWritable, Other };
    // The failure an error of open() or finishOpening() tells of.
    static OpenFailure failureOf(const QString &error);

    // The verdict of the full check of an existing file, which reads every
    // page of it: empty when sound, else why not.
    using IntegrityCheck = std::shared_future<QString>;
    // Starts that check on a thread of its own, for a later open() to take
    // instead of checking then; none when there is no file yet.
    static IntegrityCheck checkIntegrityAhead(const QString &path);
    static OpenResult open(
        std::shared_ptr<const Model> model, const QString &path, OpenMode mode, IntegrityCheck ahead = {});
    // Opens an existing file for reading while its check still runs: what
    // opening writes (the log's mode, derived columns) waits for
    // finishOpening(), as does every write. Without a running check, or
    // without a file, the same as open().
    static OpenResult openBeforeCheck(std::shared_ptr<const Model> model, const QString &path, IntegrityCheck check);
    // Waits for the check a store was opened before and, when the file is
    // sound, ends its opening; afterwards returns at once. Empty when the
    // store may be written, else why not; a refused file is left as it was.
    QString finishOpening();
    // What every connection sets up: commits that wait for the log only,
    // a page cache (64 MiB) that holds a large library's tables, so that
    // counts and fetches read the file once rather than per query, deleted
    // rows overwritten with zeros rather than left readable in the file's
    // free space (a document moved into the SafeBox leaves no trace), and
    // temporary data kept in memory: a statement that changes thousands of
    // rows inside a save keeps a copy of each page it rewrites, in case it
    // has to be undone alone, and in a temporary file those copies cost a
    // write each and leave the rows readable on the disk.
    static constexpr const char *kConnectionSettings = "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; "
                                                       "PRAGMA secure_delete=ON; PRAGMA temp_store=MEMORY";
    ~PersistentStore();
    PersistentStore(const PersistentStore &) = delete;
    PersistentStore &operator=(const PersistentStore &) = delete;

    const QString &identifier() const { return identifier_; }
    QString path() const { return path_; }
    const StoreLayout &layout() const { return layout_; }
    const Model &model() const { return layout_.model(); }

    // Counts the writes; rows read at the current count hold what is stored.
    quint32 writeCount() const { return generation_.load(); }

    // A new primary key for a record of the table; never handed out twice,
    // not even across runs.
    qint64 allocatePrimaryKey(int tableIndex);

    // Records in store order (or the query's sort); `keysOnly` fills only
    // entity and pk.
    bool fetch(
        const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error, const HeldRows &held = {});
    // What fetch() gives, read in ranges of keys on several connections at
    // once: a large read someone waits for goes at the speed of the cores.
    // A sorted or windowed query is read in one go.
    bool fetchInParts(const RecordQuery &query, std::vector<Snapshot> &out, QString *error);
    bool count(const RecordQuery &query, qint64 &count, QString *error);
    // Counts per value of `groupKey` in one statement: an attribute, a to-one
    // or a many-to-many relationship (a record counts in each of its groups).
    bool countGrouped(
        const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error);
    // One record by its root entity's table and pk; false when it is gone.
    bool snapshot(const EntityLayout *entity, qint64 pk, Snapshot &out);
    // The records of the entity's table with the given pks, in one statement;
    // those that are gone are left out.
    bool snapshots(const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out);

    // The members the many-to-many relationship holds for each of `owners`,
    // from its join table in one statement, ordered by owner, then member.
    struct JoinedKey {
        qint64 owner = 0;
        qint64 member = 0;
    };
    bool joinedKeys(
        const RelationLayout *relation, const std::vector<qint64> &owners, std::vector<JoinedKey> &out, QString *error);

    // Writes everything in one transaction. `vanished` receives the updates
    // whose rows no longer exist (they are skipped).
    bool write(const StoreWrite &changes, std::vector<qint64> &vanished, QString *error);

    // Deletes or updates every record matching the query in one transaction
    // and returns the keys touched. Deleting clears references to them.
    bool batchDelete(const RecordQuery &query, std::vector<Snapshot> &deleted, QString *error);
    bool batchUpdate(
        const RecordQuery &query, const QVariantMap &values, std::vector<Snapshot> &updated, QString *error);

    // Copies the whole log into the file and empties it, so that no older
    // page of a deleted row stays in it; a commit that deletes does this on
    // a worker by itself. False (with why) while readers hold older pages.
    bool eraseLog(QString *error);
    // Starts copying the log into the file on a worker, so that the store's
    // close, which copies the rest and waits for the disk, has little left.
    void mergeLogAhead();

    class Connection;

private:
    PersistentStore(std::shared_ptr<const Model> model, QString path);

    // A connection lent to one caller for the duration of one operation.
    class Lease;
    Lease lease();
    // lease(), with `error` set when no connection can be had.
    Lease leaseOrError(QString *error);
    void giveBack(std::unique_ptr<Connection> connection);
    QString openConnection(std::unique_ptr<Connection> &out, bool create);
    QString createSchema(Connection &connection);
    // The smallest and largest key of the entity's table; both 0 when empty.
    bool keyBounds(const EntityLayout *entity, qint64 &first, qint64 &last, QString *error);
    QString prepareFoldedColumns(Connection &connection);
    QString loadKeyCounters(Connection &connection);
    void reserveKeys(size_t index);
    // `highest` holds the highest key the save inserts per table index.
    bool coverInsertedKeys(Connection &connection, const QHash<int, qint64> &highest, QString *error);
    void refreshStatistics(Connection &connection);
    static OpenResult opened(std::shared_ptr<const Model> model, const QString &path, OpenMode mode,
        IntegrityCheck ahead, bool waitForCheck);
    QString prepareForWriting(Connection &connection);
    bool mayWrite(QString *error);
    bool deleteRecord(Connection &connection, const EntityLayout *entity, qint64 pk, QString *error);
    bool writeUpdates(Connection &connection, const std::vector<StoreWrite::Update> &updates,
        std::vector<qint64> &vanished, QString *error);
    bool selectKeys(Connection &connection, const RecordQuery &query, std::vector<Snapshot> &out, QString *error);
    // Selects the records a batch touches and runs `work` on them in one
    // write transaction; `rows` is left empty when anything fails.
    template<typename Work>
    bool inBatch(const RecordQuery &query, std::vector<Snapshot> &rows, QString *error, Work &&work);

    StoreLayout layout_;
    SqlFragmentCache fragments_;
    QString path_;
    QString identifier_;

    // Before the pool: the connections it watches go first.
    std::shared_ptr<LogCheckpoints> logCheckpoints_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> idle_;

    // The check a store opened before it still runs, and the answer of
    // finishOpening() once it is known.
    std::mutex openingMutex_;
    IntegrityCheck pendingCheck_;
    QString refusal_;

    std::mutex writeMutex_;
    // Counts the writes: a row read at one count holds its stored values
    // until the count moves on.
    std::atomic<quint32> generation_ {1};

    std::mutex keyMutex_;
    std::vector<qint64> nextKey_;
    std::vector<qint64> reservedKey_;
};

// Seconds since 2001-01-01 UTC, the store's form of dates.
double storeTimeFromDate(const QDateTime &date);
QDateTime dateFromStoreTime(double seconds);

} // namespace platform::objectstore

#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ObjectRegistry.h"
#include "platform/objectstore/PendingChangeMatcher.h"
#include "platform/objectstore/PersistentStore.h"

#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::objectstore {

enum class ConcurrencyType { MainQueue, PrivateQueue };

// A scratch pad of records over a store or over a parent context. It keeps
// one object per record (its identity map), tracks inserts, changes and
// deletions until they are saved, and answers fetches as they would be after
// saving. Used only on its own queue: the main thread for a main-queue
// context, its own serial queue for a private one (reach it with perform).
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    // A context that saves to the store.
    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type, std::shared_ptr<PersistentStore> store);
    // A private-queue context whose saves go to `parent`.
    static std::shared_ptr<ManagedObjectContext> createChild(std::shared_ptr<ManagedObjectContext> parent);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    std::shared_ptr<PersistentStore> persistentStore() const { return store_; }
    std::shared_ptr<ManagedObjectContext> parentContext() const { return parent_; }
    dispatch::QueuePtr queue() const { return queue_; }

    // Runs the block on the context's queue, later or now and waiting.
    // Waiting for a main-queue context from the main thread runs at once.
    // While the main thread waits for a private context, it answers what
    // that context (or one below it) asks of main-queue contexts, so a child
    // of the main context may be waited for from the main thread.
    void perform(dispatch::Block block);
    void performAndWait(dispatch::Block block);
    // Whether the caller runs on the context's queue.
    bool isOnQueue() const;

    // Null for an entity the model does not have.
    ManagedObjectPtr insertNewObjectForEntityForName(const QString &entityName);
    // Null for a record that is deleted, gone, of another store or unknown.
    ManagedObjectPtr objectWithID(const ObjectID &objectID);
    ManagedObjectPtr existingObjectWithID(const ObjectID &objectID, QString *error = nullptr);
    // Deletes the object and applies its relationships' delete rules; false
    // when a deny rule forbids it.
    bool deleteObject(ManagedObject *object);

    FetchResult executeFetchRequest(const FetchRequest &request);
    // The rows of a fetch of managed objects, read from the store at once
    // on a thread of the pool, so that reading a large fetch overlaps the
    // caller's other work. Only a context on the store reads ahead; for
    // another this is null.
    // `prepare`, when given, works on the objects made of the rows where
    // they were made, before any context holds them; it must touch only what
    // an object holds of its own (its values and identifier), never another
    // record.
    class RowsReadAhead;
    using ReadAheadPreparation = std::function<std::any(const std::vector<ManagedObjectPtr> &objects)>;
    std::shared_ptr<RowsReadAhead> readRowsAhead(const FetchRequest &request, ReadAheadPreparation prepare = {});
    // What the preparation made of the objects, when `taken` (the result of
    // executeFetchRequest(ahead)) are those very objects; empty otherwise.
    static std::any preparedFor(const std::shared_ptr<RowsReadAhead> &ahead, const FetchResult &taken);
    // The objects of the fetch `ahead` was read for, made from its rows
    // (waiting for them if need be) as a fetch now would give them. They are
    // read anew when the store was written since, or when this context has
    // changes that the fetch must show.
    FetchResult executeFetchRequest(const std::shared_ptr<RowsReadAhead> &ahead);
    // -1 with `error` set when the request cannot be run.
    qint64 countForFetchRequest(const FetchRequest &request, QString *error = nullptr);
    // The request's count once per value of `groupKey` (an attribute, a to-one
    // or a many-to-many relationship, where a record counts in each of its
    // groups), as the side bars show counts per tag, folder or kind. One
    // statement over the store when this context has no pending changes of
    // the entity; otherwise counted over its objects.
    GroupedCountResult countForFetchRequestGroupedBy(const FetchRequest &request, const QString &groupKey);

    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;
    // The record each object's to-one relationship `relationName` points to
    // (null where none), those not yet read read in one statement per
    // destination instead of one by one when first used.
    std::vector<ManagedObject *> toOneTargets(const std::vector<ManagedObject *> &objects, const QString &relationName);
    // Reads what the many-to-many relationship `relationName` holds for
    // each of the objects that has not read it yet: one statement for all
    // of them and one for the members not yet read, instead of one per
    // object when first used. Afterwards objectsForKey reads nothing more.
    // Only a context on the store reads ahead; below another context, and
    // for other relationships, each object still reads on first use.
    void readToManyAhead(const std::vector<ManagedObject *> &objects, const QString &relationName);
    // A look at many records once: what they hold as stored, read without
    // making and keeping an object per record, for the records this context
    // holds no version of (where it holds one, the caller asks the object).
    // The rows are planned on the context's queue and may be read on any
    // thread, so that a long read need not hold the queue; below another
    // context nothing is read this way.
    class StoredReadAhead {
    public:
        // Reads the planned rows from the store; on any thread, once.
        void read();
        const std::vector<Snapshot> &rows() const { return rows_; }

    private:
        friend class ManagedObjectContext;
        bool covers(qint64 key) const;

        std::shared_ptr<PersistentStore> store_;
        const RelationLayout *relation_ = nullptr;
        // Targets of a to-one relationship, owners of a many-to-many one;
        // in order.
        std::vector<qint64> keys_;
        // The rows of the to-one targets, or of the many-to-many members.
        std::vector<Snapshot> rows_;
        std::vector<PersistentStore::JoinedKey> joined_;
        bool ok_ = false;
    };
    // Plans the read of what the objects' relationship `relationName` holds
    // as stored, for storedToOneTargets or storedToManyMembers.
    std::shared_ptr<StoredReadAhead> planStoredRead(
        const std::vector<ManagedObject *> &objects, const QString &relationName);
    struct StoredTargets {
        // Where the caller reads the object's target from.
        static constexpr int kNoTarget = -1;
        static constexpr int kAskObject = -2;
        // Per object: the index in `read`'s rows of its target's stored row, or
        // kNoTarget, or kAskObject where this context holds the target (or
        // held none when `ahead` was planned), or the object's own link is
        // not read yet.
        std::vector<int> rowOf;
        std::shared_ptr<const StoredReadAhead> read;
        const Snapshot &row(int index) const { return read->rows()[size_t(index)]; }
    };
    // Reads now when no read ahead is given.
    StoredTargets storedToOneTargets(const std::vector<ManagedObject *> &objects, const QString &relationName,
        std::shared_ptr<const StoredReadAhead> ahead = nullptr);
    // Per object: the members its many-to-many `relationName` holds as
    // stored, in the order the object gives them, where this context has
    // neither read nor changed them (nor had when `ahead` was planned); none
    // where the caller asks the object. The objects' own states are left
    // unread.
    std::vector<std::optional<std::vector<ManagedObject *>>> storedToManyMembers(
        const std::vector<ManagedObject *> &objects, const QString &relationName,
        std::shared_ptr<const StoredReadAhead> ahead = nullptr);
    std::vector<ManagedObjectPtr> registeredObjects() const;

    // Writes the changes to the store in one transaction (or hands them to
    // the parent context). On failure returns false, logs, sets `error` and
    // keeps the changes for the next save.
    bool save(QString *error = nullptr);
    // Brings in what another context saved: deleted records leave this
    // context, updated ones take the stored values except for the properties
    // this context changed itself.
    void mergeChangesFromContextDidSave(const ChangeSet &changes);
    // Re-reads the object; with `mergeChanges` its own changes stay,
    // otherwise they are dropped and the object becomes a fault.
    void refreshObject(ManagedObject *object, bool mergeChanges);
    // Forgets every object and change.
    void reset();
    // Drops every change not saved, as a failed save leaves them: inserted
    // objects leave the context, changed and deleted ones become faults
    // that read what the store holds when next used.
    void rollback();

    // Delete or update every stored record matching the request, directly in
    // the store; this context takes the result in, the returned change set
    // is also posted as a did-save notification for other contexts.
    ChangeSet executeBatchDelete(const FetchRequest &request, QString *error = nullptr);
    ChangeSet executeBatchUpdate(const FetchRequest &request, const QVariantMap &values, QString *error = nullptr);

private:
    friend class ManagedObject;
    friend class PendingChangeMatcher;
    struct PushedRecord;

    ManagedObjectContext(
        ConcurrencyType type, std::shared_ptr<PersistentStore> store, std::shared_ptr<ManagedObjectContext> parent);

    bool checkQueue(const char *operation) const;

    // Objects.
    ManagedObject *objectForKey(const EntityLayout *entity, qint64 pk);
    // The saved records of these registry keys that no one else holds leave
    // the registry once the current block of this context's queue is done,
    // so that a raw pointer taken in that block stays valid; a record held,
    // observed or changed again by then stays.
    void releaseWhenUnused(std::vector<quint64> keys);
    void loadSnapshot(ManagedObject *object);
    // Makes the records of these keys that this context lacks, or holds
    // only as faults, from one read below.
    void materializeUnread(const EntityLayout *entity, std::vector<qint64> pks);
    void applyDeleteRules(ManagedObject *object);
    // The key of the object's target through the to-one `relation` when
    // this context holds no version of it (0 for none); -1 when it does, or
    // the object's own link is not read.
    qint64 storedTargetKey(const ManagedObject *object, const RelationLayout *relation) const;
    // Whether the store holds the object's members through the many-to-many
    // `relation` as this context sees them: it neither read nor changed them.
    static bool membersStored(const ManagedObject *object, const RelationLayout *relation);
    std::shared_ptr<const StoredReadAhead> readNow(
        const std::vector<ManagedObject *> &objects, const QString &relationName);

    // Relationships as seen by this context, over what lies below it.
    std::vector<qint64> relatedKeys(ManagedObject *owner, const RelationLayout *relation);
    std::vector<ManagedObject *> relatedObjects(ManagedObject *owner, const RelationLayout *relation);
    std::vector<qint64> baseMembers(ManagedObject *owner, const RelationLayout *relation);

    // The level below: the parent context or the store.
    bool belowFetch(const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error);
    bool belowCount(const RecordQuery &query, qint64 &count, QString *error);
    bool belowCountGroups(
        const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error);
    bool belowSnapshot(const EntityLayout *entity, qint64 pk, Snapshot &out);
    bool belowSnapshots(const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out);
    // Answers for a child context, run on this context's queue.
    bool answerFetch(const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error);
    bool answerSnapshot(const EntityLayout *entity, qint64 pk, Snapshot &out);
    bool answerSnapshots(const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out);

    bool saveToStore(QString *error);
    StoreWrite storeWriteOf(const std::vector<ManagedObject *> &saved);
    template<typename Visit> static bool forEachStoredLink(const ManagedObject *object, Visit &&visit);
    void saveToParent();
    PushedRecord pushedRecordOf(ManagedObject *object);
    void absorb(std::vector<PushedRecord> &records);
    void finishSave(const std::vector<ManagedObject *> &saved);
    ChangeSet describe(const std::vector<ManagedObject *> &saved) const;
    ChangeSet finishBatch(const std::vector<Snapshot> &rows, bool deleted);
    bool prepareQuery(const FetchRequest &request, RecordQuery &query, QString *error) const;

    ConcurrencyType type_;
    std::shared_ptr<PersistentStore> store_;
    std::shared_ptr<ManagedObjectContext> parent_;
    const StoreLayout &layout_;
    dispatch::QueuePtr queue_;
    ObjectRegistry registry_;
    // Lays this context's pending changes over what the level below answers.
    PendingChangeMatcher matcher_;
    // While a fetch takes rows read ahead: they answer its query, and only it.
    std::shared_ptr<RowsReadAhead> takingAhead_;
    mutable bool warnedAboutQueue_ = false;
};

} // namespace platform::objectstore

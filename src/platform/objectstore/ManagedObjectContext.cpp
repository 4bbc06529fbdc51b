/*
 * Keeps the records of one store that are in use on one queue and answers reads and writes about
 * them. Objects live in `registry_`, and fetches and counts go through `matcher_`, which lays this
 * context's unsaved changes over the rows found below. Every read below goes through the `below…`
 * methods: a root context asks the store, and a child asks its parent synchronously on the
 * parent's queue, where the parent answers with its own objects, unsaved changes included. A root
 * save writes one StoreWrite to the store and posts a did-save ChangeSet that other contexts
 * merge; a child save pushes PushedRecords into the parent's `absorb`. StoredReadAhead and
 * RowsReadAhead let rows be read before the context asks for them, and are used only when nothing
 * has changed in between.
 */
#include "platform/objectstore/ManagedObjectContext.h"

#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadCheck.h"
#include "platform/objectstore/MainThreadRequests.h"

#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

// Clips a full match count to a fetch's offset and limit. A negative offset counts as 0, and a
// limit of 0 or less means no limit. Example: count 10, offset 3, limit 5 gives 7, then 5; offset
// 12 gives 0.
qint64 windowed(qint64 count, int offset, int limit)
{
    count = std::max<qint64>(0, count - std::max(offset, 0));
    return limit > 0 ? std::min<qint64>(count, limit) : count;
}

// A to-one value comes from valueForKeyPath as an ObjectHandle and is turned into the target's
// ObjectID here. Attributes and other values pass through as they are read.
QVariant dictionaryValue(const ManagedObject *object, const QString &keyPath)
{
    const QVariant value = object->valueForKeyPath(keyPath);
    if (value.typeId() == qMetaTypeId<ObjectHandle>())
        return QVariant::fromValue(value.value<ObjectHandle>().object->objectID());
    return value;
}

// Identifies a dictionary result for distinct results.
QString distinctSignature(const QVariantMap &row)
{
    // Each value is written as type id, text length and text, so an int 1 and a string "1" differ
    // by type id, and a value holding ':' or ';' cannot run into the next one. Keys are left out
    // because every row of one request has the same keys in the same map order.
    QString signature;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const QVariant &value = it.value();
        const QString text = value.typeId() == qMetaTypeId<ObjectID>()
            ? value.value<ObjectID>().uriRepresentation().toString()
            : value.toString();
        signature += QString::number(value.typeId()) + QLatin1Char(':') + QString::number(text.size())
            + QLatin1Char(':') + text + QLatin1Char(';');
    }
    return signature;
}

} // namespace

// One record's changes handed from a child context to its parent.
struct ManagedObjectContext::PushedRecord {
    const EntityLayout *entity = nullptr;
    qint64 pk = 0;
    bool inserted = false;
    bool deleted = false;
    RecordValues values;
    RecordKeys toOne;
    // Filled only for updates: the attribute and to-one slots changed in the child. An insert
    // carries all of its values instead.
    std::vector<int> attributeSlots;
    std::vector<int> toOneSlots;
    // One entry per to-many state the child object had. All three vectors are empty when it never
    // read or changed a to-many relationship.
    std::vector<KeySet> added;
    std::vector<KeySet> removed;
    std::vector<bool> touched;
};

// A main-queue context runs on the main queue, and any other kind gets its own serial queue. The
// registry keeps a pointer to the store's identifier, which the store owns.
ManagedObjectContext::ManagedObjectContext(
    ConcurrencyType type, std::shared_ptr<PersistentStore> store, std::shared_ptr<ManagedObjectContext> parent)
    : type_(type)
    , store_(std::move(store))
    , parent_(std::move(parent))
    , layout_(store_->layout())
    , queue_(type == ConcurrencyType::MainQueue ? dispatch::mainQueue()
                                                : dispatch::createSerialQueue(QStringLiteral("objectstore.context")))
    , registry_(this, layout_, &store_->identifier())
    , matcher_(*this, registry_)
{
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(
    ConcurrencyType type, std::shared_ptr<PersistentStore> store)
{
    // A root context has no parent, so every read and save goes straight to `store`.
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, std::move(store), nullptr));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::createChild(std::shared_ptr<ManagedObjectContext> parent)
{
    // A child shares its parent's store and always gets a private queue. It holds the parent by
    // shared_ptr, so the parent outlives it.
    auto store = parent->store_;
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(ConcurrencyType::PrivateQueue, std::move(store), std::move(parent)));
}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::perform(dispatch::Block block)
{
    // Returns at once; `block` runs later on the context's queue.
    queue_->async(std::move(block));
}

void ManagedObjectContext::performAndWait(dispatch::Block block)
{
    // Each case is routed through a different mechanism. The main thread waiting on a
    // private-queue context goes through MainThreadRequests::waitFor. Another thread running a
    // block on a main-queue context goes through runOnMainThread. Every other case, a main-queue
    // context called on the main thread included, uses a plain sync on `queue_`.
    const bool onMainThread = dispatch::isMainThread();
    if (type_ == ConcurrencyType::PrivateQueue && onMainThread)
        MainThreadRequests::shared().waitFor(queue_, block);
    else if (type_ == ConcurrencyType::MainQueue && !onMainThread)
        MainThreadRequests::shared().runOnMainThread(block);
    else
        queue_->sync(std::move(block));
}

bool ManagedObjectContext::isOnQueue() const
{
    // The main queue is known by its thread; a private queue by comparing the current queue with
    // `queue_`.
    if (type_ == ConcurrencyType::MainQueue)
        return dispatch::isMainThread();
    return dispatch::currentQueue().get() == queue_.get();
}

bool ManagedObjectContext::checkQueue(const char *operation) const
{
    // Every path returns true: use off the queue is reported, not refused, so no caller stops on
    // it.
    if (isOnQueue())
        return true;
    // Told once a context in every build: a test run fails on it, the
    // user's build logs it.
    if (!warnedAboutQueue_) {
        warnedAboutQueue_ = true;
        platform::reportWrongThread(operation, "object store context used off its queue");
    }
    return true;
}

// ---------------------------------------------------------------- objects

ManagedObject *ManagedObjectContext::objectForKey(const EntityLayout *entity, qint64 pk)
{
    // A registered but deleted record gives null and is not read again. An unregistered one is
    // read from below and registered. The raw pointer stays owned by the registry.
    if (ManagedObject *object = registry_.find(entity, pk))
        return object->deleted_ ? nullptr : object;
    Snapshot row;
    if (!belowSnapshot(entity, pk, row))
        return nullptr;
    return registry_.materialize(std::move(row), false);
}

void ManagedObjectContext::loadSnapshot(ManagedObject *object)
{
    // Cleared before the read, so a record gone below stops being a fault anyway and keeps
    // whatever values it still has.
    object->fault_ = false;
    Snapshot row;
    if (!belowSnapshot(object->entity_, object->pk_, row)) {
        platform::log(logTag, LogError,
            QStringLiteral("record %1 is gone").arg(object->objectID().uriRepresentation().toString()));
        return;
    }
    // A record that handed its values to the parent at a save has none of
    // its own, and nothing changed since.
    if (object->values_.size() != row.values.size()) {
        object->values_ = std::move(row.values);
    } else {
        // Slots changed here keep their local value; every other slot takes the stored one.
        // Example: with slot 2 dirty, slots 0 and 1 are replaced and slot 2 is left as set.
        for (size_t i = 0; i < row.values.size(); ++i) {
            if (!object->dirtyValues_[i])
                object->values_.copySlot(i, row.values);
        }
    }
    // To-one keys follow the same rule, decided by `dirtyToOne_`.
    for (size_t i = 0; i < row.toOne.size(); ++i) {
        if (!object->dirtyToOne_[i])
            object->toOne_[i] = row.toOne[i];
    }
    // belowFetch's `held` test compares this with the generation the store reports, to reuse rows
    // that are still current.
    object->readAt_ = row.generation;
}

void ManagedObjectContext::releaseWhenUnused(std::vector<quint64> keys)
{
    // An empty list schedules nothing.
    if (keys.empty())
        return;
    // The release runs on a later turn of the queue, after the current work. The weak pointer lets
    // the context be destroyed first, and then nothing is released.
    queue_->async([weak = weak_from_this(), keys = std::move(keys)] {
        if (const std::shared_ptr<ManagedObjectContext> context = weak.lock())
            context->registry_.releaseUnused(keys);
    });
}
// The primary key is taken from the store at once, so the new object has a stable ObjectID before
// any save. Its to-one keys all start at 0, meaning no target, and its attributes start from the
// entity's defaults. It is listed as changed and is not a fault. An unknown entity name is logged
// and gives null.
ManagedObjectPtr ManagedObjectContext::insertNewObjectForEntityForName(const QString &entityName)
{
    checkQueue("insertNewObjectForEntityForName");
    const EntityLayout *entity = layout_.entity(entityName);
    if (!entity) {
        platform::log(logTag, LogError, QStringLiteral("no entity named %1").arg(entityName));
        return nullptr;
    }
    const qint64 pk = store_->allocatePrimaryKey(entity->tableIndex);
    Snapshot fresh {entity, pk, entity->defaultValues, RecordKeys(entity->toOnes.size())};
    ManagedObjectPtr object = registry_.make(entity, pk, &fresh);
    object->inserted_ = true;
    object->fault_ = false;
    registry_.listChanged(object.get());
    return object;
}

ManagedObjectPtr ManagedObjectContext::objectWithID(const ObjectID &objectID)
{
    // Same lookup as existingObjectWithID, without the reason: any failure gives null.
    return existingObjectWithID(objectID);
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ObjectID &objectID, QString *error)
{
    checkQueue("existingObjectWithID");
    // Sets the reason when asked for one and gives a null result, so each check below fails with a
    // single return.
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    // The checks run in order: the store the ID belongs to, then the entity, then the record. Only
    // the first failure is reported.
    if (objectID.isNull() || objectID.storeIdentifier != store_->identifier())
        return fail(QStringLiteral("the identifier is not of this store"));
    const EntityLayout *entity = layout_.entity(objectID.entity);
    if (!entity)
        return fail(QStringLiteral("no entity named %1").arg(objectID.entity));
    ManagedObject *object = objectForKey(entity, objectID.primaryKey);
    if (!object || object->entity_ != entity)
        return fail(QStringLiteral("no record %1").arg(objectID.uriRepresentation().toString()));
    // Registered objects are owned by shared_ptr, so the caller gets shared ownership of the
    // registry's object.
    return object->shared_from_this();
}

// ---------------------------------------------------------------- deletion

bool ManagedObjectContext::deleteObject(ManagedObject *object)
{
    checkQueue("deleteObject");
    // Null, an object of another context and one already deleted are refused. The last case also
    // ends cascades that come back to an object being deleted.
    if (!object || object->context_ != this || object->deleted_)
        return false;
    // Every Deny relationship is checked before anything changes, so a refusal leaves the object
    // and its relations untouched.
    for (const auto &relation : object->entity_->relations) {
        if (relation->description->deleteRule != DeleteRule::Deny)
            continue;
        // A to-one target is read through the object; a to-many one counts only members not
        // deleted here.
        const bool empty = relation->kind == RelationKind::ToOne ? object->objectForKey(relation->name()) == nullptr
                                                                 : relatedKeys(object, relation.get()).empty();
        if (!empty) {
            platform::log(logTag, LogError,
                QStringLiteral("%1 cannot be deleted: %2 is not empty")
                    .arg(object->objectID().uriRepresentation().toString(), relation->name()));
            return false;
        }
    }
    // The values and keys are read before the object is marked deleted, because applyDeleteRules
    // reads `toOne_` directly.
    object->fireFault();
    // Marked before the rules run, so a cascade that reaches this object again stops at the
    // `deleted_` check.
    object->deleted_ = true;
    registry_.listChanged(object);
    applyDeleteRules(object);
    return true;
}

// For each relationship, finds the related objects and applies its delete rule. NoAction and Deny
// leave them alone, and Cascade deletes each one. Any other rule clears the other side's link back
// to this object, in the way the inverse's kind needs.
void ManagedObjectContext::applyDeleteRules(ManagedObject *object)
{
    for (const auto &relationPtr : object->entity_->relations) {
        const RelationLayout *relation = relationPtr.get();
        const RelationLayout *inverse = relation->inverse;
        const DeleteRule rule = relation->description->deleteRule;
        if (rule == DeleteRule::NoAction || rule == DeleteRule::Deny)
            continue;
        std::vector<ManagedObject *> related;
        if (relation->kind == RelationKind::ToOne) {
            // `toOne_` can be read directly because deleteObject fired the fault. A key of 0, a
            // target deleted here and a target gone below all give no target.
            const qint64 pk = object->toOne_[size_t(relation->slot)];
            if (ManagedObject *target = pk ? objectForKey(relation->destination, pk) : nullptr)
                related.push_back(target);
        } else {
            related = relatedObjects(object, relation);
        }
        for (ManagedObject *target : related) {
            if (rule == DeleteRule::Cascade) {
                deleteObject(target);
            } else if (inverse->kind == RelationKind::ToOne) {
                // Cleared only while the target still points at this object, so a link moved
                // elsewhere in the meantime stays.
                if (target->toOne_[size_t(inverse->slot)] == object->pk_)
                    target->setToOneAnnounced(inverse, 0);
            } else if (inverse->kind == RelationKind::OneToMany) {
                // The key lives on this object's side, so nothing is stored on the target; its
                // observers are told of the removal before and after.
                target->touchToMany(inverse, KeyValueChange::Removal, true, object);
                target->touchToMany(inverse, KeyValueChange::Removal, false, object);
            } else {
                // For many-to-many links both sides drop the link between the two announcements,
                // so observers see the state before and after.
                target->announce(inverse->name(), KeyValueChange::Removal, true, object);
                target->rawLink(inverse->slot, object->pk_, false);
                object->rawLink(relation->slot, target->pk_, false);
                target->announce(inverse->name(), KeyValueChange::Removal, false, object);
            }
        }
    }
}

// ---------------------------------------------------------------- relationships

std::vector<ManagedObject *> ManagedObjectContext::toOneTargets(
    const std::vector<ManagedObject *> &objects, const QString &relationName)
{
    // Finds each object's to-one target, in the order of `objects`: null where there is no target,
    // no such to-one relationship, or the target is deleted. Targets already read here are used as
    // they are. Unread ones are collected per destination entity and read in one go per entity.
    // Faults resolve their own targets one by one.
    checkQueue("toOneTargets");
    std::vector<ManagedObject *> targets(objects.size(), nullptr);
    struct Unread {
        size_t index;
        qint64 pk;
    };
    std::map<const EntityLayout *, std::vector<Unread>> unread;
    std::vector<size_t> faults;
    const EntityLayout *entity = nullptr;
    const RelationLayout *relation = nullptr;
    for (size_t i = 0; i < objects.size(); ++i) {
        const ManagedObject *object = objects[i];
        if (object->fault_) {
            faults.push_back(i);
            continue;
        }
        // The relation lookup is kept while consecutive objects share an entity.
        if (object->entity_ != entity) {
            entity = object->entity_;
            relation = entity->relation(relationName);
        }
        if (!relation || relation->kind != RelationKind::ToOne)
            continue;
        const qint64 pk = object->toOne_[size_t(relation->slot)];
        if (!pk)
            continue;
        ManagedObject *target = registry_.find(relation->destination, pk);
        // A fault target, like an unregistered one, still needs its row, so both are read together
        // below.
        if (target && !target->fault_)
            targets[i] = target->deleted_ ? nullptr : target;
        else
            unread[relation->destination].push_back({i, pk});
    }
    for (auto &[destination, records] : unread) {
        std::vector<qint64> pks;
        pks.reserve(records.size());
        for (const Unread &record : records)
            pks.push_back(record.pk);
        materializeUnread(destination, std::move(pks));
        // After the batch read these are registered. A key with no row left below gives null.
        for (const Unread &record : records)
            targets[record.index] = objectForKey(destination, record.pk);
    }
    // A fault's keys are not read yet: it reads them on its own.
    for (size_t i : faults)
        targets[i] = objects[i]->objectForKey(relationName);
    return targets;
}

// Reads and registers, in one call below, the records of these keys that are not held here already
// read. Example: keys {5, 3, 5, 9} with 9 already read leave {3, 5}. A failed read makes nothing
// here.
void ManagedObjectContext::materializeUnread(const EntityLayout *entity, std::vector<qint64> pks)
{
    std::sort(pks.begin(), pks.end());
    pks.erase(std::unique(pks.begin(), pks.end()), pks.end());
    std::erase_if(pks, [&](qint64 pk) {
        const ManagedObject *object = registry_.find(entity, pk);
        return object && !object->fault_;
    });
    std::vector<Snapshot> rows;
    if (pks.empty() || !belowSnapshots(entity, pks, rows))
        return;
    // The registry is sized once for the whole batch.
    registry_.makeRoomFor(rows.size());
    for (Snapshot &row : rows)
        registry_.materialize(std::move(row), false);
}

namespace {

// The member keys of join rows, in their order.
std::vector<qint64> memberKeys(const std::vector<PersistentStore::JoinedKey> &joined)
{
    // Duplicates stay; callers that read the members de-duplicate them.
    std::vector<qint64> members;
    members.reserve(joined.size());
    for (const PersistentStore::JoinedKey &key : joined)
        members.push_back(key.member);
    return members;
}

} // namespace

// Reads in one go, for all the objects, the stored members of a many-to-many relationship that
// none of them has read yet, and sets each owner's base. Only a root context does this; a child
// returns at once. Inserted and deleted owners have nothing stored and are skipped. An owner with
// no join rows gets an empty base, so baseMembers asks no further. A failed read is logged, and
// those owners are left to read their members on their own.
void ManagedObjectContext::readToManyAhead(const std::vector<ManagedObject *> &objects, const QString &relationName)
{
    checkQueue("readToManyAhead");
    if (parent_)
        return;
    std::map<const RelationLayout *, std::vector<ManagedObject *>> unread;
    for (ManagedObject *object : objects) {
        const RelationLayout *relation = object->entity_->relation(relationName);
        if (!relation || relation->kind != RelationKind::ManyToMany || object->inserted_ || object->deleted_)
            continue;
        if (!object->toManyState(relation->slot).base)
            unread[relation].push_back(object);
    }
    for (auto &[relation, owners] : unread) {
        std::vector<qint64> ownerKeys;
        ownerKeys.reserve(owners.size());
        for (const ManagedObject *owner : owners)
            ownerKeys.push_back(owner->pk_);
        std::vector<PersistentStore::JoinedKey> joined;
        QString error;
        if (!store_->joinedKeys(relation, ownerKeys, joined, &error)) {
            platform::log(logTag, LogError, error);
            continue;
        }
        // Before the bases are set: making a record anew drops its own.
        materializeUnread(relation->destination, memberKeys(joined));
        // Members stay in join-row order for each owner.
        std::unordered_map<qint64, std::vector<qint64>> membersOf;
        for (const PersistentStore::JoinedKey &key : joined)
            membersOf[key.owner].push_back(key.member);
        for (ManagedObject *owner : owners) {
            auto found = membersOf.find(owner->pk_);
            owner->toManyState(relation->slot).base
                = found == membersOf.end() ? std::vector<qint64>() : std::move(found->second);
        }
    }
}

namespace {

// The relationship of that name all the objects share, of the kind asked;
// null when they do not, and then nothing is read on their behalf.
const RelationLayout *sharedRelation(
    const std::vector<ManagedObject *> &objects, const QString &relationName, RelationKind kind)
{
    // Example: two entities that each have a relationship of that name, but with different
    // RelationLayouts, give null. An empty list also gives null.
    const RelationLayout *shared = nullptr;
    for (const ManagedObject *object : objects) {
        const RelationLayout *relation = object->entity()->relation(relationName);
        if (!relation || relation->kind != kind || (shared && relation != shared))
            return nullptr;
        shared = relation;
    }
    return shared;
}

} // namespace

// Gives the key to read from the store: greater than 0 for a target the store's row describes as
// this context sees it, 0 for no target, and -1 where the object itself must be asked. That is
// when the object is a fault, or when its target is held here already read or deleted.
qint64 ManagedObjectContext::storedTargetKey(const ManagedObject *object, const RelationLayout *relation) const
{
    if (object->fault_)
        return -1;
    const qint64 pk = object->toOne_[size_t(relation->slot)];
    const ManagedObject *held = pk ? registry_.find(relation->destination, pk) : nullptr;
    return !held || (held->fault_ && !held->deleted_) ? pk : -1;
}

// True when the store's join rows hold the members exactly as this context sees them. That needs a
// stored record that is not deleted, with no members read yet and no pending adds or removals. A
// record with no to-many states at all passes.
bool ManagedObjectContext::membersStored(const ManagedObject *object, const RelationLayout *relation)
{
    if (object->inserted_ || object->deleted_)
        return false;
    if (!object->toMany_)
        return true;
    const ManagedObject::ToMany &state = object->toManyStates()[size_t(relation->slot)];
    return !state.base && state.added.isEmpty() && state.removed.isEmpty();
}

void ManagedObjectContext::StoredReadAhead::read()
{
    // Without a relation the plan was declined and reads as failed. With a relation but no keys,
    // it succeeds with nothing to read.
    if (!relation_ || keys_.empty()) {
        ok_ = relation_ != nullptr;
        return;
    }
    // Reads only through the store and what the plan holds, never through the context.
    if (relation_->kind == RelationKind::ToOne) {
        ok_ = store_->snapshots(relation_->destination, keys_, rows_);
        return;
    }
    QString error;
    ok_ = store_->joinedKeys(relation_, keys_, joined_, &error);
    if (!ok_) {
        platform::log(logTag, LogError, error);
        return;
    }
    // The members too: few, shared by many owners, and read here rather
    // than where they are taken.
    std::vector<qint64> members = memberKeys(joined_);
    std::sort(members.begin(), members.end());
    // One row per member, however many owners share it.
    members.erase(std::unique(members.begin(), members.end()), members.end());
    ok_ = store_->snapshots(relation_->destination, members, rows_);
}

bool ManagedObjectContext::StoredReadAhead::covers(qint64 key) const
{
    // Relies on `keys_` being sorted and de-duplicated by planStoredRead. After a failed read no
    // key is covered.
    return ok_ && std::binary_search(keys_.begin(), keys_.end(), key);
}

// Declines, with a plan that has no relation, in child contexts, for an empty list, an unknown
// relationship, a one-to-many relationship, or when the objects do not share one RelationLayout.
// Each object adds its target key (to-one) or its own key (many-to-many, when membersStored). Keys
// of 0 and -1 are dropped. Example: to-one keys 7, 0, -1, 7 give keys {7}.
std::shared_ptr<ManagedObjectContext::StoredReadAhead> ManagedObjectContext::planStoredRead(
    const std::vector<ManagedObject *> &objects, const QString &relationName)
{
    checkQueue("planStoredRead");
    auto plan = std::make_shared<StoredReadAhead>();
    plan->store_ = store_;
    const RelationLayout *relation = objects.empty() ? nullptr : objects.front()->entity_->relation(relationName);
    if (parent_ || !relation || relation->kind == RelationKind::OneToMany)
        return plan;
    relation = sharedRelation(objects, relationName, relation->kind);
    if (!relation)
        return plan;
    plan->relation_ = relation;
    plan->keys_.reserve(objects.size());
    for (const ManagedObject *object : objects) {
        const qint64 key = relation->kind == RelationKind::ToOne ? storedTargetKey(object, relation)
            : membersStored(object, relation)                    ? object->pk_
                                                                 : 0;
        if (key > 0)
            plan->keys_.push_back(key);
    }
    std::sort(plan->keys_.begin(), plan->keys_.end());
    plan->keys_.erase(std::unique(plan->keys_.begin(), plan->keys_.end()), plan->keys_.end());
    return plan;
}

std::shared_ptr<const ManagedObjectContext::StoredReadAhead> ManagedObjectContext::readNow(
    const std::vector<ManagedObject *> &objects, const QString &relationName)
{
    // For callers that did not read ahead: planned and read at once on the calling thread.
    std::shared_ptr<StoredReadAhead> read = planStoredRead(objects, relationName);
    read->read();
    return read;
}

ManagedObjectContext::StoredTargets ManagedObjectContext::storedToOneTargets(
    const std::vector<ManagedObject *> &objects, const QString &relationName,
    std::shared_ptr<const StoredReadAhead> ahead)
{
    checkQueue("storedToOneTargets");
    // A plan made for other objects or another name is checked below and, if it does not fit,
    // sends every object back to ask for itself.
    ahead = ahead ? ahead : readNow(objects, relationName);
    StoredTargets stored;
    // Each object starts as kAskObject; only objects that match a covered key get a row index or
    // kNoTarget.
    stored.rowOf.assign(objects.size(), StoredTargets::kAskObject);
    const RelationLayout *relation = ahead->relation_;
    if (!relation || relation->kind != RelationKind::ToOne
        || sharedRelation(objects, relationName, relation->kind) != relation)
        return stored;
    // Keeping `ahead` keeps the rows that the indexes in `rowOf` point into.
    stored.read = ahead;
    std::vector<std::pair<qint64, int>> rowOfKey;
    rowOfKey.reserve(ahead->rows().size());
    for (size_t row = 0; row < ahead->rows().size(); ++row)
        rowOfKey.emplace_back(ahead->rows()[row].pk, int(row));
    std::sort(rowOfKey.begin(), rowOfKey.end());
    for (size_t i = 0; i < objects.size(); ++i) {
        // Example: target 7, covered, with its row at index 2 gives 2. Target 8, covered but with
        // no row read, gives kNoTarget. Target 0 gives kNoTarget. Target -1 stays kAskObject.
        const qint64 pk = storedTargetKey(objects[i], relation);
        if (pk == 0)
            stored.rowOf[i] = StoredTargets::kNoTarget;
        if (pk <= 0 || !ahead->covers(pk))
            continue;
        const auto found = std::lower_bound(rowOfKey.begin(), rowOfKey.end(), std::pair<qint64, int>(pk, -1));
        // A row gone from the store is no target, as the object would find.
        stored.rowOf[i] = found != rowOfKey.end() && found->first == pk ? found->second : StoredTargets::kNoTarget;
    }
    return stored;
}

std::vector<std::optional<std::vector<ManagedObject *>>> ManagedObjectContext::storedToManyMembers(
    const std::vector<ManagedObject *> &objects, const QString &relationName,
    std::shared_ptr<const StoredReadAhead> ahead)
{
    checkQueue("storedToManyMembers");
    ahead = ahead ? ahead : readNow(objects, relationName);
    // An empty optional tells the caller to ask that object; a list, even an empty one, holds the
    // stored members.
    std::vector<std::optional<std::vector<ManagedObject *>>> members(objects.size());
    const RelationLayout *relation = ahead->relation_;
    if (!relation || relation->kind != RelationKind::ManyToMany
        || sharedRelation(objects, relationName, relation->kind) != relation)
        return members;
    const std::vector<PersistentStore::JoinedKey> &joined = ahead->joined_;
    // Rows are copied because `ahead` is shared and const. Members already held here and read are
    // left as they are.
    for (const Snapshot &row : ahead->rows()) {
        const ManagedObject *held = registry_.find(relation->destination, row.pk);
        if (!held || held->fault_)
            registry_.materialize(Snapshot(row), false);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        const qint64 owner = objects[i]->pk_;
        // An owner that has changes or was not covered by the read is left for the object to
        // answer.
        if (!membersStored(objects[i], relation) || !ahead->covers(owner))
            continue;
        // The rows come by owner: each object's run is found by its key.
        const auto run = std::equal_range(joined.begin(), joined.end(), PersistentStore::JoinedKey {owner, 0},
            [](const PersistentStore::JoinedKey &one, const PersistentStore::JoinedKey &other) {
                return one.owner < other.owner;
            });
        // A covered owner with no join rows gets an empty list.
        std::vector<ManagedObject *> &held = members[i].emplace();
        held.reserve(size_t(run.second - run.first));
        for (auto key = run.first; key != run.second; ++key) {
            // Members deleted here resolve to null and are left out.
            if (ManagedObject *member = objectForKey(relation->destination, key->member))
                held.push_back(member);
        }
    }
    return members;
}

// Gives the members as seen below this context, reading and caching them on first use. An inserted
// owner has none stored. A stored owner's are fetched below by owner relation and registered as
// they are read. The base is cached even after a failed read, which is logged, so it is not read
// again until refreshed or rolled back.
std::vector<qint64> ManagedObjectContext::baseMembers(ManagedObject *owner, const RelationLayout *relation)
{
    ManagedObject::ToMany &state = owner->toManyState(relation->slot);
    if (state.base)
        return *state.base;
    std::vector<qint64> members;
    if (!owner->inserted_) {
        RecordQuery query;
        query.entity = relation->destination;
        query.ownerRelation = relation;
        query.ownerPk = owner->pk_;
        std::vector<Snapshot> rows;
        QString error;
        if (!belowFetch(query, false, rows, &error))
            platform::log(logTag, LogError, error);
        for (Snapshot &row : rows)
            members.push_back(registry_.materialize(std::move(row), false)->pk_);
    }
    state.base = members;
    return members;
}

// Gives the member keys as this context sees them. One-to-many members come from a fetch.
// Many-to-many members are the base minus removals, with additions appended in ascending order,
// and then any member deleted here is dropped. Example: base {4, 2, 9}, removed {2}, added {7, 1}
// give {4, 9, 1, 7}; with 9 deleted here, {4, 1, 7}.
std::vector<qint64> ManagedObjectContext::relatedKeys(ManagedObject *owner, const RelationLayout *relation)
{
    std::vector<qint64> keys;
    if (relation->kind == RelationKind::OneToMany) {
        for (ManagedObject *object : relatedObjects(owner, relation))
            keys.push_back(object->pk_);
        return keys;
    }
    const ManagedObject::ToMany &state = owner->toManyState(relation->slot);
    for (qint64 pk : baseMembers(owner, relation)) {
        if (!state.removed.contains(pk))
            keys.push_back(pk);
    }
    std::vector<qint64> added(state.added.begin(), state.added.end());
    std::sort(added.begin(), added.end());
    keys.insert(keys.end(), added.begin(), added.end());
    std::erase_if(keys, [&](qint64 pk) {
        const ManagedObject *member = registry_.find(relation->destination, pk);
        return member && member->deleted_;
    });
    return keys;
}

// One-to-many members are found by a fetch on the owner's key through the matcher, like any fetch
// of this context. Other kinds map the member keys to objects, dropping any key that no longer
// resolves.
std::vector<ManagedObject *> ManagedObjectContext::relatedObjects(ManagedObject *owner, const RelationLayout *relation)
{
    std::vector<ManagedObject *> objects;
    if (relation->kind == RelationKind::OneToMany) {
        RecordQuery query;
        query.entity = relation->destination;
        query.ownerRelation = relation;
        query.ownerPk = owner->pk_;
        QString error;
        if (!matcher_.fetchObjects(query, objects, &error))
            platform::log(logTag, LogError, error);
        return objects;
    }
    for (qint64 pk : relatedKeys(owner, relation)) {
        if (ManagedObject *member = objectForKey(relation->destination, pk))
            objects.push_back(member);
    }
    return objects;
}

// ---------------------------------------------------------------- the level below

class ManagedObjectContext::RowsReadAhead {
public:
    // Reads one request's rows on another queue before the context asks for them, and makes their
    // objects there too. The context takes the rows once, and only if the store has not been
    // written since they were read.
    RowsReadAhead(FetchRequest request, RecordQuery query, const std::shared_ptr<PersistentStore> &store,
        ReadAheadPreparation prepare)
        : request_(std::move(request))
        , query_(std::move(query))
        , store_(store)
        , prepare_(std::move(prepare))
    {
    }

    const FetchRequest &request() const { return request_; }
    const RecordQuery &query() const { return query_; }
    // Whether the rows come from `store`: a context of another store (or of
    // a store opened again since) fetches the request itself.
    bool isFrom(const std::shared_ptr<PersistentStore> &store) const { return store_.lock() == store; }
    void read()
    {
        // The whole read runs under `mutex_`, so take, which waits on `finished_`, sees either
        // nothing or the finished result.
        const std::shared_ptr<PersistentStore> store = store_.lock();
        {
            std::lock_guard lock(mutex_);
            // Counted before reading: a write that lands meanwhile, or once
            // the rows are read, moves the store past it (also when no row
            // matched, and there is no row to tell).
            readAt_ = store ? store->writeCount() : 0;
            ok_ = store && store->fetchInParts(query_, rows_, &error_);
            if (ok_)
                makeObjects(*store);
            // The preparation sees the objects made for the rows, in row order.
            if (ok_ && prepare_)
                prepared_ = prepare_(made_);
            done_ = true;
        }
        finished_.notify_all();
    }
    // The rows once read, when they still hold what is stored; false
    // otherwise. They are handed over once.
    std::any preparedFor(const std::vector<ManagedObjectPtr> &taken)
    {
        // Both are emptied here, so a second call gives an empty any.
        std::lock_guard lock(mutex_);
        std::any prepared = std::exchange(prepared_, {});
        // Compares the pointers element by element. If the context's changes added, dropped or
        // reordered any object, the result is empty.
        const bool same = taken == made_;
        made_ = {};
        return same ? prepared : std::any();
    }
    bool take(const PersistentStore &store, std::vector<Snapshot> &out)
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
        // Example: rows read at write count 41 while the store is now at 42 are refused, and the
        // caller reads again itself. A second take is refused too.
        const bool current = ok_ && !taken_ && readAt_ == store.writeCount();
        taken_ = true;
        if (current)
            out = std::move(rows_);
        // The rows are released whether or not they were handed over.
        rows_ = {};
        return current;
    }

private:
    // The rows' objects are made here, on every core, so that the context
    // taking them only enters them.
    void makeObjects(const PersistentStore &store)
    {
        constexpr size_t kRowsPerChunk = 4096;
        // Example: 10000 rows give 3 chunks: 0–4095, 4096–8191 and 8192–9999.
        const size_t chunks = (rows_.size() + kRowsPerChunk - 1) / kRowsPerChunk;
        dispatch::apply(chunks, [&](size_t chunk) {
            const size_t end = std::min(rows_.size(), (chunk + 1) * kRowsPerChunk);
            for (size_t i = chunk * kRowsPerChunk; i < end; ++i)
                ObjectRegistry::makeAhead(store.model(), &store.identifier(), rows_[i]);
        });
        // The objects are listed only when a preparation will receive them.
        if (!prepare_)
            return;
        made_.reserve(rows_.size());
        for (const Snapshot &row : rows_)
            made_.push_back(row.made);
    }

    const FetchRequest request_;
    const RecordQuery query_;
    const std::weak_ptr<PersistentStore> store_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool ok_ = false;
    quint32 readAt_ = 0;
    bool taken_ = false;
    std::vector<Snapshot> rows_;
    QString error_;
    const ReadAheadPreparation prepare_;
    // What was handed to the preparation, and what it made of it.
    std::vector<ManagedObjectPtr> made_;
    std::any prepared_;
};

std::shared_ptr<ManagedObjectContext::RowsReadAhead> ManagedObjectContext::readRowsAhead(
    const FetchRequest &request, ReadAheadPreparation prepare)
{
    // Returns null, and nothing is read, for a child context, a result type other than objects, or
    // a request that does not prepare. The read starts at once on the global queue; the block and
    // the caller share `ahead`.
    checkQueue("readRowsAhead");
    RecordQuery query;
    QString error;
    if (parent_ || request.resultType != FetchResultType::ManagedObject || !prepareQuery(request, query, &error))
        return nullptr;
    auto ahead = std::make_shared<RowsReadAhead>(request, std::move(query), store_, std::move(prepare));
    dispatch::globalQueue()->async([ahead] { ahead->read(); });
    return ahead;
}

std::any ManagedObjectContext::preparedFor(const std::shared_ptr<RowsReadAhead> &ahead, const FetchResult &taken)
{
    return ahead ? ahead->preparedFor(taken.objects) : std::any();
}

FetchResult ManagedObjectContext::executeFetchRequest(const std::shared_ptr<RowsReadAhead> &ahead)
{
    checkQueue("executeFetchRequest");
    // A null read-ahead gives an empty result.
    if (!ahead)
        return {};
    // A read-ahead from another store, or from a store opened again, is ignored and the request is
    // fetched as usual.
    if (!ahead->isFrom(store_))
        return executeFetchRequest(ahead->request());
    FetchResult result;
    std::vector<ManagedObject *> objects;
    // The matcher asks for the rows of this very query only when this
    // context has no changes to lay over them.
    takingAhead_ = ahead;
    const bool fetched = matcher_.fetchObjects(ahead->query(), objects, &result.error);
    // Reset straight after, so no later fetch can take these rows.
    takingAhead_.reset();
    if (fetched) {
        result.objects.reserve(objects.size());
        for (ManagedObject *object : objects)
            result.objects.push_back(object->shared_from_this());
    } else {
        platform::log(
            logTag, LogError, QStringLiteral("fetch of %1 failed: %2").arg(ahead->request().entityName, result.error));
    }
    return result;
}

// Reads rows from the level below this context. In a root context the rows read ahead are taken
// when they are for this very query object, full rows are asked for, and they are still current.
// Otherwise the store is read. A child asks its parent on the parent's queue and waits for the
// answer.
bool ManagedObjectContext::belowFetch(
    const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error)
{
    if (!parent_ && !keysOnly && takingAhead_ && &query == &takingAhead_->query() && takingAhead_->take(*store_, out))
        return true;
    if (!parent_) {
        // Records read since the store's last write and unchanged here hold
        // what the store would give again.
        const auto held = [this](const EntityLayout *entity, qint64 pk, quint32 generation) {
            const ManagedObject *object = registry_.find(entity, pk);
            return object && !object->fault_ && !object->listedAsChanged_ && !object->deleted_
                && object->readAt_ == generation;
        };
        return store_->fetch(query, keysOnly, out, error, held);
    }
    bool ok = false;
    // `out` and `error` are filled on the parent's queue while this one waits.
    parent_->performAndWait([&] { ok = parent_->answerFetch(query, keysOnly, out, error); });
    return ok;
}

// Counts below: the parent counts through its own matcher, so its unsaved changes are counted. The
// two methods after this one follow the same pattern.
bool ManagedObjectContext::belowCount(const RecordQuery &query, qint64 &count, QString *error)
{
    if (!parent_)
        return store_->count(query, count, error);
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->matcher_.count(query, count, error); });
    return ok;
}

bool ManagedObjectContext::belowCountGroups(
    const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error)
{
    if (!parent_)
        return store_->countGrouped(query, groupKey, groups, error);
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->matcher_.countGroups(query, groupKey, groups, error); });
    return ok;
}

bool ManagedObjectContext::belowSnapshot(const EntityLayout *entity, qint64 pk, Snapshot &out)
{
    if (!parent_)
        return store_->snapshot(entity, pk, out);
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->answerSnapshot(entity, pk, out); });
    return ok;
}

bool ManagedObjectContext::belowSnapshots(
    const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out)
{
    if (!parent_)
        return store_->snapshots(entity, pks, out);
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->answerSnapshots(entity, pks, out); });
    return ok;
}

// Answers a child's read with the parent's own objects, so the child sees the parent's unsaved
// values. Faults are fired first so each snapshot has values to copy.
bool ManagedObjectContext::answerFetch(
    const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error)
{
    if (keysOnly)
        return matcher_.fetchKeys(query, out, error);
    std::vector<ManagedObject *> objects;
    if (!matcher_.fetchObjects(query, objects, error))
        return false;
    out.reserve(objects.size());
    for (ManagedObject *object : objects) {
        object->fireFault();
        out.push_back(Snapshot {object->entity_, object->pk_, object->values_, object->toOne_});
    }
    return true;
}

bool ManagedObjectContext::answerSnapshot(const EntityLayout *entity, qint64 pk, Snapshot &out)
{
    // A record not registered here is passed further down, to this context's parent or the store.
    ManagedObject *object = registry_.find(entity, pk);
    if (!object)
        return belowSnapshot(entity, pk, out);
    // Deleted here reads as gone to the child.
    if (object->deleted_)
        return false;
    object->fireFault();
    out = Snapshot {object->entity_, object->pk_, object->values_, object->toOne_};
    return true;
}

bool ManagedObjectContext::answerSnapshots(
    const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out)
{
    // Records this context holds answer with what it holds, changes
    // included; the rest are read below in one go.
    std::vector<qint64> unregistered;
    // A registered but deleted record is neither answered here nor read below, so it is missing
    // from `out`. Records answered here come before those read below.
    for (qint64 pk : pks) {
        Snapshot row;
        if (!registry_.find(entity, pk))
            unregistered.push_back(pk);
        else if (answerSnapshot(entity, pk, row))
            out.push_back(std::move(row));
    }
    return belowSnapshots(entity, unregistered, out);
}

// ---------------------------------------------------------------- requests

bool ManagedObjectContext::prepareQuery(const FetchRequest &request, RecordQuery &query, QString *error) const
{
    // Limit and offset are copied as given; callers that need all matches clear them.
    query.entity = layout_.entity(request.entityName);
    if (!query.entity) {
        setError(error, QStringLiteral("no entity named %1").arg(request.entityName));
        return false;
    }
    query.predicate = request.predicate;
    query.sortDescriptors = request.sortDescriptors;
    query.limit = request.fetchLimit;
    query.offset = request.fetchOffset;
    return true;
}

// Fetches by result type. A request that fails to prepare falls into the Count case, where `ok`
// skips the count and the error is already set.
FetchResult ManagedObjectContext::executeFetchRequest(const FetchRequest &request)
{
    checkQueue("executeFetchRequest");
    FetchResult result;
    RecordQuery query;
    bool ok = prepareQuery(request, query, &result.error);
    std::vector<ManagedObject *> objects;
    switch (ok ? request.resultType : FetchResultType::Count) {
    case FetchResultType::Count:
        // The matcher counts every match; the window is applied after.
        if (ok && matcher_.count(query, result.count, &result.error))
            result.count = windowed(result.count, request.fetchOffset, request.fetchLimit);
        break;
    case FetchResultType::ObjectID:
        // Without sorting, keys alone are enough and no objects are made. Sorting needs the
        // objects.
        if (query.sortDescriptors.empty()) {
            std::vector<Snapshot> keys;
            if (matcher_.fetchKeys(query, keys, &result.error)) {
                for (const Snapshot &key : keys)
                    result.objectIDs.push_back(ObjectID {store_->identifier(), key.entity->name, key.pk});
            }
        } else if (matcher_.fetchObjects(query, objects, &result.error)) {
            for (ManagedObject *object : objects)
                result.objectIDs.push_back(object->objectID());
        }
        break;
    case FetchResultType::ManagedObject:
        if (matcher_.fetchObjects(query, objects, &result.error)) {
            result.objects.reserve(objects.size());
            for (ManagedObject *object : objects)
                result.objects.push_back(object->shared_from_this());
        }
        break;
    case FetchResultType::Dictionary: {
        // Fetches every match without a window, so that distinct rows are removed before the
        // offset and limit apply. Example: 5 rows, 2 of them repeats, leave 3; offset 1 and limit
        // 1 then leave the second one.
        RecordQuery all = query;
        all.offset = 0;
        all.limit = 0;
        if (!matcher_.fetchObjects(all, objects, &result.error))
            break;
        QSet<QString> seen;
        QStringList keys = request.propertiesToFetch;
        // With no properties named, every attribute is used and no relationship.
        if (keys.isEmpty()) {
            for (const AttributeDescription *attribute : query.entity->attributes)
                keys.append(attribute->name);
        }
        for (ManagedObject *object : objects) {
            QVariantMap row;
            for (const QString &key : std::as_const(keys))
                row.insert(key, dictionaryValue(object, key));
            if (request.returnsDistinctResults) {
                const QString signature = distinctSignature(row);
                if (seen.contains(signature))
                    continue;
                seen.insert(signature);
            }
            result.dictionaries.append(row);
        }
        applyWindow(result.dictionaries, request.fetchOffset, request.fetchLimit);
        break;
    }
    }
    if (!result.ok())
        platform::log(logTag, LogError, QStringLiteral("fetch of %1 failed: %2").arg(request.entityName, result.error));
    return result;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest &request, QString *error)
{
    // A copy of the request, so the caller's result type is left as it was.
    FetchRequest counting = request;
    counting.resultType = FetchResultType::Count;
    const FetchResult result = executeFetchRequest(counting);
    if (error)
        *error = result.error;
    // -1 means failure. `error` is copied on success too, as whatever the result holds.
    return result.ok() ? result.count : -1;
}

GroupedCountResult ManagedObjectContext::countForFetchRequestGroupedBy(
    const FetchRequest &request, const QString &groupKey)
{
    checkQueue("countForFetchRequestGroupedBy");
    GroupedCountResult result;
    RecordQuery query;
    if (prepareQuery(request, query, &result.error)) {
        // Groups count every match, so sorting and the window are dropped.
        query.sortDescriptors.clear();
        query.limit = 0;
        query.offset = 0;
        matcher_.countGroups(query, groupKey, result.groups, &result.error);
    }
    // On failure no partial groups are given.
    if (!result.ok()) {
        result.groups.clear();
        platform::log(
            logTag, LogError, QStringLiteral("grouped count of %1 failed: %2").arg(request.entityName, result.error));
    }
    return result;
}

// ---------------------------------------------------------------- changes

bool ManagedObjectContext::hasChanges() const
{
    return registry_.hasChanges();
}

namespace {

std::vector<ManagedObjectPtr> selectObjects(
    const std::vector<ManagedObject *> &objects, const std::function<bool(const ManagedObject *)> &wanted)
{
    // Keeps the registry's order.
    std::vector<ManagedObjectPtr> selected;
    for (ManagedObject *object : objects) {
        if (wanted(object))
            selected.push_back(object->shared_from_this());
    }
    return selected;
}

} // namespace

std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const
{
    // An object both inserted and deleted appears in neither this list nor deletedObjects.
    return selectObjects(
        registry_.changed(), [](const ManagedObject *o) { return o->isInserted() && !o->isDeleted(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const
{
    return selectObjects(registry_.changed(), [](const ManagedObject *o) { return o->isUpdated(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const
{
    return selectObjects(
        registry_.changed(), [](const ManagedObject *o) { return o->isDeleted() && !o->isInserted(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::registeredObjects() const
{
    return registry_.liveObjects();
}

bool ManagedObjectContext::save(QString *error)
{
    checkQueue("save");
    // No changes: nothing is written or posted.
    if (!hasChanges())
        return true;
    // A child save always succeeds: the changes move into the parent and reach the store only when
    // the parent saves.
    if (parent_) {
        saveToParent();
        return true;
    }
    QString reason;
    // On failure the objects keep their changes, because finishSave is never reached.
    if (saveToStore(&reason))
        return true;
    platform::log(logTag, LogError, QStringLiteral("error: ") + reason);
    if (error)
        *error = reason;
    return false;
}

namespace {

// Lists the slots set in each dirty mask, in ascending order. The record points at `values` and
// `toOne` rather than copying them, so they must outlive it.
StoreWrite::Update changedRecord(const ManagedObject *object, const RecordValues &values, const RecordKeys &toOne,
    const SlotFlags &dirtyValues, const SlotFlags &dirtyToOne)
{
    StoreWrite::Update record {{object->entity(), object->primaryKey(), &values, &toOne}, {}, {}};
    for (size_t i = 0; i < dirtyValues.size(); ++i) {
        if (dirtyValues[i])
            record.attributeSlots.push_back(int(i));
    }
    for (size_t i = 0; i < dirtyToOne.size(); ++i) {
        if (dirtyToOne[i])
            record.toOneSlots.push_back(int(i));
    }
    return record;
}

} // namespace

// The links a save writes: the pending changes of the many-to-many
// relationships whose join table lists this side as "src". Stops, returning
// false, at the first visit that returns false.
template<typename Visit> bool ManagedObjectContext::forEachStoredLink(const ManagedObject *object, Visit &&visit)
{
    // Many-to-many relationships where this side is not the source are skipped, so each join table
    // is written only from its source side. Relationships with no pending adds or removals give no
    // visit.
    const std::span<const ManagedObject::ToMany> states = object->toManyStates();
    for (size_t slot = 0; slot < states.size(); ++slot) {
        const RelationLayout *relation = object->entity_->toManys[slot];
        if (relation->kind != RelationKind::ManyToMany || !relation->join.ownerIsSource)
            continue;
        const ManagedObject::ToMany &state = states[slot];
        if ((!state.added.isEmpty() || !state.removed.isEmpty())
            && !visit(StoreWrite::Links {relation, object->pk_, &state.added, &state.removed}))
            return false;
    }
    return true;
}

// Inserts and links are walked over `saved`, which outlives the write.
StoreWrite ManagedObjectContext::storeWriteOf(const std::vector<ManagedObject *> &saved)
{
    // A record both inserted and deleted is never written: inserts skip it as deleted, and deletes
    // skip it as inserted. Deleted records give no links. Inserts and links are visited lazily
    // during the write and stop at the first visit that returns false.
    StoreWrite changes;
    changes.inserts = [&saved](const auto &visit) {
        return std::all_of(saved.begin(), saved.end(), [&](const ManagedObject *object) {
            return !object->inserted_ || object->deleted_
                || visit({object->entity_, object->pk_, &object->values_, &object->toOne_});
        });
    };
    changes.links = [&saved](const auto &visit) {
        return std::all_of(saved.begin(), saved.end(),
            [&](const ManagedObject *object) { return object->deleted_ || forEachStoredLink(object, visit); });
    };
    for (ManagedObject *object : saved) {
        if (object->deleted_) {
            if (!object->inserted_)
                changes.deletes.emplace_back(object->entity_, object->pk_);
        } else if (!object->inserted_) {
            StoreWrite::Update record
                = changedRecord(object, object->values_, object->toOne_, object->dirtyValues_, object->dirtyToOne_);
            // A stored record listed as changed with no dirty slot, for instance one with only
            // link changes, gives no update.
            if (!record.attributeSlots.empty() || !record.toOneSlots.empty())
                changes.updates.push_back(std::move(record));
        }
    }
    // In the order of the tables' keys, so SQLite walks each table's pages
    // once instead of hopping between them.
    std::sort(changes.updates.begin(), changes.updates.end(), [](const auto &a, const auto &b) {
        return std::tie(a.entity->tableIndex, a.pk) < std::tie(b.entity->tableIndex, b.pk);
    });
    return changes;
}

bool ManagedObjectContext::saveToStore(QString *error)
{
    const std::vector<ManagedObject *> saved = registry_.changed();
    std::vector<qint64> vanished;
    if (!store_->write(storeWriteOf(saved), vanished, error))
        return false;
    // Rows the write found gone are logged. The save still succeeds.
    for (qint64 pk : vanished)
        platform::log(logTag, LogError, QStringLiteral("an update found record %1 gone; dropped").arg(pk));
    // Described before finishSave, which clears the changes that isUpdated reads.
    ChangeSet changeSet = describe(saved);
    finishSave(saved);
    // Posted once the objects are clean, so other contexts merging it read saved state.
    NotificationCenter::defaultCenter().post(
        ManagedObjectContextDidSaveNotification, std::move(changeSet).notificationObject());
    return true;
}

ChangeSet ManagedObjectContext::describe(const std::vector<ManagedObject *> &saved) const
{
    ChangeSet changes;
    changes.context = this;
    for (const ManagedObject *object : saved) {
        // Inserted records are left out of the change set, including those that were also deleted.
        if (object->inserted_)
            continue;
        if (object->deleted_)
            changes.deleted.push_back(object->objectID());
        else if (object->isUpdated())
            changes.updated.push_back(object->objectID());
    }
    return changes;
}

void ManagedObjectContext::finishSave(const std::vector<ManagedObject *> &saved)
{
    std::vector<ManagedObject *> deleted;
    std::vector<quint64> kept;
    kept.reserve(saved.size());
    // Kept objects become clean and are released later if unused. Deleted ones are forgotten only
    // after the changed list is cleared.
    for (ManagedObject *object : saved) {
        if (object->deleted_) {
            deleted.push_back(object);
        } else {
            object->clearChanges();
            kept.push_back(ObjectRegistry::key(object->entity_->tableIndex, object->pk_));
        }
    }
    registry_.clearChanged();
    for (ManagedObject *object : deleted)
        registry_.forget(object);
    releaseWhenUnused(std::move(kept));
}

void ManagedObjectContext::saveToParent()
{
    const std::vector<ManagedObject *> saved = registry_.changed();
    std::vector<PushedRecord> records;
    records.reserve(saved.size());
    for (ManagedObject *object : saved) {
        // A record both inserted and deleted here is not pushed: the parent never had it.
        if (!object->deleted_ || !object->inserted_)
            records.push_back(pushedRecordOf(object));
    }
    // The parent takes the records on its own queue while this context waits. Then this context's
    // changes are cleared as after a store save.
    parent_->performAndWait([&] { parent_->absorb(records); });
    finishSave(saved);
}

// A record no one else holds hands its values and pending links over rather
// than copies of them, and is a fault until it is released: asked for before
// that, it reads them back from the parent.
ManagedObjectContext::PushedRecord ManagedObjectContext::pushedRecordOf(ManagedObject *object)
{
    PushedRecord record;
    record.entity = object->entity_;
    record.pk = object->pk_;
    record.inserted = object->inserted_;
    record.deleted = object->deleted_;
    // A deletion carries only its identity.
    if (record.deleted)
        return record;
    const bool handOver = ObjectRegistry::isUnused(object);
    // To-one keys are always copied.
    record.toOne = object->toOne_;
    if (handOver)
        record.values = std::move(object->values_);
    else
        record.values = object->values_;
    // An insert is taken whole; an update only in its changed slots.
    if (!record.inserted) {
        StoreWrite::Update dirty
            = changedRecord(object, record.values, record.toOne, object->dirtyValues_, object->dirtyToOne_);
        record.attributeSlots = std::move(dirty.attributeSlots);
        record.toOneSlots = std::move(dirty.toOneSlots);
    }
    // The touched flags are copied whether or not the links are handed over.
    for (ManagedObject::ToMany &state : object->toManyStates()) {
        record.added.push_back(handOver ? std::exchange(state.added, {}) : state.added);
        record.removed.push_back(handOver ? std::exchange(state.removed, {}) : state.removed);
        record.touched.push_back(state.touched);
    }
    // The handed-over object keeps no values, so loadSnapshot later takes the parent's row whole.
    if (handOver) {
        object->fault_ = true;
        object->toMany_.reset();
    }
    return record;
}

// Applies a child's pushed records in the parent and leaves them unsaved here until this context
// saves. Deletions mark the parent's object deleted without running delete rules. Inserts create
// the object or replace its values. Updates copy only the pushed slots and mark them dirty.
// Updates of records gone below are skipped.
void ManagedObjectContext::absorb(std::vector<PushedRecord> &records)
{
    for (PushedRecord &record : records) {
        if (record.deleted) {
            if (ManagedObject *object = objectForKey(record.entity, record.pk)) {
                object->deleted_ = true;
                registry_.listChanged(object);
            }
            continue;
        }
        ManagedObject *object = nullptr;
        if (record.inserted) {
            Snapshot row {record.entity, record.pk, std::move(record.values), std::move(record.toOne)};
            object = registry_.find(record.entity, record.pk);
            if (!object) {
                // The parent's first sight of a record inserted in the child.
                object = registry_.make(record.entity, record.pk, &row).get();
            } else {
                object->values_ = std::move(row.values);
                object->toOne_ = std::move(row.toOne);
            }
            object->inserted_ = true;
            object->fault_ = false;
        } else {
            object = objectForKey(record.entity, record.pk);
            if (!object)
                continue;
            for (int slot : record.attributeSlots) {
                object->values_.copySlot(size_t(slot), record.values);
                object->dirtyValues_.set(size_t(slot));
            }
            for (int slot : record.toOneSlots) {
                object->toOne_[size_t(slot)] = record.toOne[size_t(slot)];
                object->dirtyToOne_.set(size_t(slot));
            }
        }
        registry_.listChanged(object);
        // Links are replayed one by one; a child with no to-many states pushes none.
        for (size_t slot = 0; slot < record.added.size(); ++slot) {
            for (qint64 pk : std::as_const(record.added[slot]))
                object->rawLink(int(slot), pk, true);
            for (qint64 pk : std::as_const(record.removed[slot]))
                object->rawLink(int(slot), pk, false);
            if (record.touched[slot])
                object->toManyState(int(slot)).touched = true;
        }
        // changedKeys lists every key changed since this context's last save, so keys the parent
        // changed itself before are announced again.
        for (const QString &key : object->changedKeys()) {
            object->announce(key, KeyValueChange::Setting, true);
            object->announce(key, KeyValueChange::Setting, false);
        }
    }
}

// ---------------------------------------------------------------- merging

void ManagedObjectContext::mergeChangesFromContextDidSave(const ChangeSet &changes)
{
    // Takes a ChangeSet saved elsewhere. IDs of other stores and unknown entities are ignored.
    // Deleted records are dropped along with the references other objects here hold to them.
    // Updated records are read again with local edits kept. A ChangeSet holds no inserts.
    checkQueue("mergeChangesFromContextDidSave");
    auto registeredFor = [&](const ObjectID &id) -> ManagedObject * {
        const EntityLayout *entity = layout_.entity(id.entity);
        if (id.storeIdentifier != store_->identifier() || !entity)
            return nullptr;
        return registry_.find(entity, id.primaryKey);
    };
    std::unordered_set<quint64> gone;
    for (const ObjectID &id : changes.deleted) {
        // Collected even when the record is not registered here, since registered objects may
        // still hold its key.
        if (const EntityLayout *entity = layout_.entity(id.entity);
            entity && id.storeIdentifier == store_->identifier())
            gone.insert(ObjectRegistry::key(entity->tableIndex, id.primaryKey));
        if (ManagedObject *object = registeredFor(id)) {
            object->deleted_ = true;
            registry_.forget(object);
        }
    }
    if (!gone.empty())
        registry_.dropReferencesTo(gone);
    for (const ObjectID &id : changes.updated) {
        if (ManagedObject *object = registeredFor(id))
            refreshObject(object, true);
    }
}

// The store cleared its references to records deleted elsewhere; this
// context's copies of them go too, so no save writes them back.
void ManagedObjectContext::refreshObject(ManagedObject *object, bool mergeChanges)
{
    checkQueue("refreshObject");
    // An inserted object has nothing stored to read again.
    if (!object || object->context_ != this || object->inserted_)
        return;
    // Cleared so the to-many members are read again on next use.
    for (ManagedObject::ToMany &state : object->toManyStates())
        state.base.reset();
    // Without merging, local edits and a deletion are dropped and the object becomes a fault, read
    // again on next access.
    if (!mergeChanges) {
        object->clearChanges();
        object->deleted_ = false;
        registry_.unlistChanged(object);
        object->fault_ = true;
        return;
    }
    const RecordValues oldValues = object->values_;
    const RecordKeys oldToOne = object->toOne_;
    loadSnapshot(object);
    // Only observed objects need the comparison. Example: an attribute slot going from 3 to 4 is
    // announced under that attribute's name, and unchanged slots stay silent.
    if (!object->isObserved())
        return;
    for (size_t i = 0; i < oldValues.size(); ++i) {
        if (oldValues.value(i) != object->values_.value(i)) {
            object->announce(object->entity_->attributes[i]->name, KeyValueChange::Setting, true);
            object->announce(object->entity_->attributes[i]->name, KeyValueChange::Setting, false);
        }
    }
    for (size_t i = 0; i < oldToOne.size(); ++i) {
        if (oldToOne[i] != object->toOne_[i]) {
            object->announce(object->entity_->toOnes[i]->name(), KeyValueChange::Setting, true);
            object->announce(object->entity_->toOnes[i]->name(), KeyValueChange::Setting, false);
        }
    }
}

void ManagedObjectContext::rollback()
{
    checkQueue("rollback");
    const std::vector<ManagedObject *> changed = registry_.changed();
    std::vector<ManagedObject *> inserted;
    for (ManagedObject *object : changed) {
        if (object->inserted_) {
            inserted.push_back(object);
            continue;
        }
        for (ManagedObject::ToMany &state : object->toManyStates())
            state.base.reset();
        object->clearChanges();
        object->deleted_ = false;
        object->fault_ = true;
    }
    registry_.clearChanged();
    // Whoever still holds an object that was never stored finds it deleted.
    for (ManagedObject *object : inserted) {
        object->clearChanges();
        object->deleted_ = true;
        registry_.forget(object);
    }
}

void ManagedObjectContext::reset()
{
    checkQueue("reset");
    registry_.clear();
}

// ---------------------------------------------------------------- batches

ChangeSet ManagedObjectContext::finishBatch(const std::vector<Snapshot> &rows, bool deleted)
{
    ChangeSet changes;
    changes.context = this;
    for (const Snapshot &row : rows) {
        const ObjectID id {store_->identifier(), row.entity->name, row.pk};
        if (deleted)
            changes.deleted.push_back(id);
        else
            changes.updated.push_back(id);
    }
    mergeChangesFromContextDidSave(changes);
    if (!changes.isEmpty())
        NotificationCenter::defaultCenter().post(ManagedObjectContextDidSaveNotification, changes.notificationObject());
    return changes;
}

ChangeSet ManagedObjectContext::executeBatchDelete(const FetchRequest &request, QString *error)
{
    checkQueue("executeBatchDelete");
    RecordQuery query;
    QString reason;
    std::vector<Snapshot> rows;
    if (prepareQuery(request, query, &reason) && store_->batchDelete(query, rows, &reason))
        return finishBatch(rows, true);
    platform::log(logTag, LogError, QStringLiteral("batch delete of %1 failed: %2").arg(request.entityName, reason));
    if (error)
        *error = reason;
    return {};
}

// Like executeBatchDelete, but writes `values` into each matching row in the store; the changed
// rows are merged here as updated.
ChangeSet ManagedObjectContext::executeBatchUpdate(
    const FetchRequest &request, const QVariantMap &values, QString *error)
{
    checkQueue("executeBatchUpdate");
    RecordQuery query;
    QString reason;
    std::vector<Snapshot> rows;
    if (prepareQuery(request, query, &reason) && store_->batchUpdate(query, values, rows, &reason))
        return finishBatch(rows, false);
    platform::log(logTag, LogError, QStringLiteral("batch update of %1 failed: %2").arg(request.entityName, reason));
    if (error)
        *error = reason;
    return {};
}

} // namespace platform::objectstore

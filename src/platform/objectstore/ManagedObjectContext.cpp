#include "platform/objectstore/ManagedObjectContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/MainThreadRequests.h"
#include "platform/objectstore/PredicateTree.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

template<typename Container> void applyWindow(Container &items, int offset, int limit)
{
    const auto start = std::min<qsizetype>(qsizetype(items.size()), std::max(offset, 0));
    items.erase(items.begin(), items.begin() + start);
    if (limit > 0 && qsizetype(items.size()) > limit)
        items.resize(limit);
}

qint64 windowed(qint64 count, int offset, int limit)
{
    count = std::max<qint64>(0, count - std::max(offset, 0));
    return limit > 0 ? std::min<qint64>(count, limit) : count;
}

RecordQuery unwindowed(const RecordQuery &query, size_t extra)
{
    RecordQuery below = query;
    below.offset = 0;
    below.limit = query.limit > 0 ? int(query.offset + query.limit + qsizetype(extra)) : 0;
    return below;
}

// The value a sort compares: related objects compare by their key.
QVariant sortValue(const ManagedObject *object, const QString &keyPath)
{
    const QVariant value = object->valueForKeyPath(keyPath);
    if (value.typeId() == qMetaTypeId<ObjectHandle>())
        return value.value<ObjectHandle>().object->objectID().primaryKey;
    return value;
}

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

void collectKeyPaths(const Predicate *predicate, std::vector<QStringList> &paths)
{
    if (const auto *comparison = dynamic_cast<const ComparisonPredicate *>(predicate)) {
        for (const Expression *side : {&comparison->left(), &comparison->right()}) {
            if (side->isKeyPath())
                paths.push_back(side->keyPath);
        }
    } else if (const auto *compound = dynamic_cast<const CompoundPredicate *>(predicate)) {
        for (const PredicatePtr &subpredicate : compound->subpredicates())
            collectKeyPaths(subpredicate.get(), paths);
    }
}

// The key paths a query reads through relationships to values of other
// records.
std::vector<QStringList> hoppingKeyPaths(const RecordQuery &query)
{
    std::vector<QStringList> paths;
    collectKeyPaths(query.predicate.get(), paths);
    for (const SortDescriptor &descriptor : query.sortDescriptors)
        paths.push_back(descriptor.key.split(QLatin1Char('.')));
    std::erase_if(paths, [](const QStringList &path) { return path.size() < 2; });
    return paths;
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
    std::vector<int> attributeSlots;
    std::vector<int> toOneSlots;
    std::vector<KeySet> added;
    std::vector<KeySet> removed;
    std::vector<bool> touched;
};

ManagedObjectContext::ManagedObjectContext(
    ConcurrencyType type, std::shared_ptr<PersistentStore> store, std::shared_ptr<ManagedObjectContext> parent)
    : type_(type)
    , store_(std::move(store))
    , parent_(std::move(parent))
    , layout_(store_->layout())
    , queue_(type == ConcurrencyType::MainQueue ? dispatch::mainQueue()
                                                : dispatch::createSerialQueue(QStringLiteral("objectstore.context")))
{
    changedByTable_.resize(layout_.tables().size());
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(
    ConcurrencyType type, std::shared_ptr<PersistentStore> store)
{
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, std::move(store), nullptr));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::createChild(std::shared_ptr<ManagedObjectContext> parent)
{
    auto store = parent->store_;
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(ConcurrencyType::PrivateQueue, std::move(store), std::move(parent)));
}

ManagedObjectContext::~ManagedObjectContext()
{
    for (auto &[key, object] : objects_)
        object->context_ = nullptr;
}

void ManagedObjectContext::perform(dispatch::Block block)
{
    queue_->async(std::move(block));
}

void ManagedObjectContext::performAndWait(dispatch::Block block)
{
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
    if (type_ == ConcurrencyType::MainQueue)
        return dispatch::isMainThread();
    return dispatch::currentQueue().get() == queue_.get();
}

bool ManagedObjectContext::checkQueue(const char *operation) const
{
    if (isOnQueue())
        return true;
    Q_ASSERT_X(false, operation, "object store context used off its queue");
    if (!warnedAboutQueue_) {
        warnedAboutQueue_ = true;
        platform::log(
            logTag, LogError, QStringLiteral("%1 called off the context's queue").arg(QLatin1String(operation)));
    }
    return true;
}

// ---------------------------------------------------------------- objects

ManagedObjectPtr ManagedObjectContext::makeObject(const EntityLayout *entity, qint64 pk, Snapshot *row)
{
    ManagedObjectPtr object;
    if (ManagedObjectFactory factory = layout_.model().objectFactory(entity->name))
        object = factory();
    if (!object)
        object = std::make_shared<ManagedObject>();
    object->context_ = this;
    object->entity_ = entity;
    object->pk_ = pk;
    object->storeIdentifier_ = &store_->identifier();
    // A fetched record's values become the object's own, without a first
    // set of empty ones.
    if (row) {
        object->values_ = std::move(row->values);
        object->toOne_ = std::move(row->toOne);
    } else {
        object->values_ = RecordValues(&entity->valueLayout);
        object->toOne_ = RecordKeys(entity->toOnes.size());
    }
    object->dirtyValues_.reset(entity->attributes.size());
    object->dirtyToOne_.reset(entity->toOnes.size());
    objects_[registryKey(entity->tableIndex, pk)] = object;
    return object;
}

// Grows the registry at once for a fetch's records, and geometrically, so
// that many small fetches do not rehash it each time.
void ManagedObjectContext::makeRoomForObjects(size_t more)
{
    const size_t needed = objects_.size() + more;
    if (double(needed) > double(objects_.bucket_count()) * double(objects_.max_load_factor()))
        objects_.reserve(std::max(needed, 2 * objects_.size()));
}

ManagedObject *ManagedObjectContext::registered(const EntityLayout *entity, qint64 pk) const
{
    const auto it = objects_.find(registryKey(entity->tableIndex, pk));
    return it == objects_.end() ? nullptr : it->second.get();
}

ManagedObject *ManagedObjectContext::materialize(Snapshot &&row, bool keysOnly)
{
    ManagedObject *object = registered(row.entity, row.pk);
    if (object && (keysOnly || row.held || object->listedAsChanged_))
        return object;
    if (!object) {
        object = makeObject(row.entity, row.pk, keysOnly ? nullptr : &row).get();
        object->fault_ = keysOnly;
        object->readAt_ = keysOnly ? 0 : row.generation;
        return object;
    }
    if (keysOnly)
        return object;
    object->values_ = std::move(row.values);
    object->toOne_ = std::move(row.toOne);
    object->fault_ = false;
    object->readAt_ = row.generation;
    for (ManagedObject::ToMany &state : object->toManyStates())
        state.base.reset();
    return object;
}

ManagedObject *ManagedObjectContext::objectForKey(const EntityLayout *entity, qint64 pk)
{
    if (ManagedObject *object = registered(entity, pk))
        return object->deleted_ ? nullptr : object;
    Snapshot row;
    if (!belowSnapshot(entity, pk, row))
        return nullptr;
    return materialize(std::move(row), false);
}

void ManagedObjectContext::loadSnapshot(ManagedObject *object)
{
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
        for (size_t i = 0; i < row.values.size(); ++i) {
            if (!object->dirtyValues_[i])
                object->values_.copySlot(i, row.values);
        }
    }
    for (size_t i = 0; i < row.toOne.size(); ++i) {
        if (!object->dirtyToOne_[i])
            object->toOne_[i] = row.toOne[i];
    }
    object->readAt_ = row.generation;
}

void ManagedObjectContext::listChanged(ManagedObject *object)
{
    if (object->listedAsChanged_)
        return;
    object->listedAsChanged_ = true;
    changedByTable_[size_t(object->entity_->tableIndex)].push_back(object);
}

void ManagedObjectContext::unlistChanged(ManagedObject *object)
{
    if (!object->listedAsChanged_)
        return;
    object->listedAsChanged_ = false;
    std::erase(changedByTable_[size_t(object->entity_->tableIndex)], object);
}

void ManagedObjectContext::forget(ManagedObject *object)
{
    unlistChanged(object);
    object->context_ = nullptr;
    objects_.erase(registryKey(object->entity_->tableIndex, object->pk_));
}

bool ManagedObjectContext::isUnused(const ManagedObject *object) const
{
    return !object->isObserved() && object->weak_from_this().use_count() == 1;
}

void ManagedObjectContext::releaseWhenUnused(std::vector<quint64> keys)
{
    if (keys.empty())
        return;
    queue_->async([weak = weak_from_this(), keys = std::move(keys)] {
        if (const std::shared_ptr<ManagedObjectContext> context = weak.lock())
            context->releaseUnused(keys);
    });
}

void ManagedObjectContext::releaseUnused(const std::vector<quint64> &keys)
{
    for (quint64 key : keys) {
        const auto it = objects_.find(key);
        if (it != objects_.end() && !it->second->listedAsChanged_ && isUnused(it->second.get()))
            objects_.erase(it);
    }
}

std::vector<ManagedObject *> ManagedObjectContext::changedObjects() const
{
    std::vector<ManagedObject *> all;
    size_t count = 0;
    for (const auto &table : changedByTable_)
        count += table.size();
    all.reserve(count);
    for (const auto &table : changedByTable_)
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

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
    ManagedObjectPtr object = makeObject(entity, pk, &fresh);
    object->inserted_ = true;
    object->fault_ = false;
    listChanged(object.get());
    return object;
}

ManagedObjectPtr ManagedObjectContext::objectWithID(const ObjectID &objectID)
{
    return existingObjectWithID(objectID);
}

ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ObjectID &objectID, QString *error)
{
    checkQueue("existingObjectWithID");
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (objectID.isNull() || objectID.storeIdentifier != store_->identifier())
        return fail(QStringLiteral("the identifier is not of this store"));
    const EntityLayout *entity = layout_.entity(objectID.entity);
    if (!entity)
        return fail(QStringLiteral("no entity named %1").arg(objectID.entity));
    ManagedObject *object = objectForKey(entity, objectID.primaryKey);
    if (!object || object->entity_ != entity)
        return fail(QStringLiteral("no record %1").arg(objectID.uriRepresentation().toString()));
    return object->shared_from_this();
}

// ---------------------------------------------------------------- deletion

bool ManagedObjectContext::deleteObject(ManagedObject *object)
{
    checkQueue("deleteObject");
    if (!object || object->context_ != this || object->deleted_)
        return false;
    for (const auto &relation : object->entity_->relations) {
        if (relation->description->deleteRule != DeleteRule::Deny)
            continue;
        const bool empty = relation->kind == RelationKind::ToOne ? object->objectForKey(relation->name()) == nullptr
                                                                 : relatedKeys(object, relation.get()).empty();
        if (!empty) {
            platform::log(logTag, LogError,
                QStringLiteral("%1 cannot be deleted: %2 is not empty")
                    .arg(object->objectID().uriRepresentation().toString(), relation->name()));
            return false;
        }
    }
    object->fireFault();
    object->deleted_ = true;
    listChanged(object);
    applyDeleteRules(object);
    return true;
}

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
                if (target->toOne_[size_t(inverse->slot)] == object->pk_)
                    target->setToOneAnnounced(inverse, 0);
            } else if (inverse->kind == RelationKind::OneToMany) {
                target->touchToMany(inverse, KeyValueChange::Removal, true, object);
                target->touchToMany(inverse, KeyValueChange::Removal, false, object);
            } else {
                target->announce(inverse->name(), KeyValueChange::Removal, true, object);
                target->rawLink(inverse->slot, object->pk_, false);
                object->rawLink(relation->slot, target->pk_, false);
                target->announce(inverse->name(), KeyValueChange::Removal, false, object);
            }
        }
    }
}

// ---------------------------------------------------------------- fetching

// The query's records to judge here rather than below: those changed here,
// and those whose related records, read through the query's key paths
// ("metadata.dateImported", "ANY tags.name"), are changed here, since the
// level below would judge and order them by the related records' old values.
std::vector<ManagedObject *> ManagedObjectContext::pendingFor(const RecordQuery &query)
{
    if (!hasChanges())
        return {};
    std::vector<ManagedObject *> pending = changedByTable_[size_t(query.entity->tableIndex)];
    std::unordered_set<ManagedObject *> listed(pending.begin(), pending.end());
    for (const QStringList &path : hoppingKeyPaths(query)) {
        std::vector<const RelationLayout *> hops;
        const EntityLayout *entity = query.entity;
        // A relationship that ends the path (or is counted) reads no value
        // of the related records; changing membership changes the owner.
        for (qsizetype i = 0; i + 1 < path.size() && path[i + 1] != QLatin1String("@count"); ++i) {
            const RelationLayout *relation = entity->relation(path[i]);
            if (!relation || !relation->inverse)
                break;
            hops.push_back(relation);
            entity = relation->destination;
            const std::vector<ManagedObject *> changed = changedByTable_[size_t(entity->tableIndex)];
            for (ManagedObject *object : changed) {
                for (ManagedObject *owner : ownersThrough(object, hops)) {
                    if (listed.insert(owner).second)
                        pending.push_back(owner);
                }
            }
        }
    }
    return pending;
}

// The records that reach `changed` through `hops`, walked back along the
// inverses as this context sees them.
std::vector<ManagedObject *> ManagedObjectContext::ownersThrough(
    ManagedObject *changed, const std::vector<const RelationLayout *> &hops)
{
    std::vector<ManagedObject *> current {changed};
    for (auto hop = hops.rbegin(); hop != hops.rend() && !current.empty(); ++hop) {
        const RelationLayout *back = (*hop)->inverse;
        std::vector<ManagedObject *> previous;
        for (ManagedObject *object : current) {
            if (object->deleted_ || !object->entity_->isKindOf((*hop)->destination))
                continue;
            if (back->kind != RelationKind::ToOne) {
                const std::vector<ManagedObject *> owners = relatedObjects(object, back);
                previous.insert(previous.end(), owners.begin(), owners.end());
                continue;
            }
            object->fireFault();
            const qint64 pk = object->toOne_[size_t(back->slot)];
            if (ManagedObject *owner = pk ? objectForKey(back->destination, pk) : nullptr)
                previous.push_back(owner);
        }
        current = std::move(previous);
    }
    return current;
}

bool ManagedObjectContext::ownerIsNewHere(const RecordQuery &query) const
{
    if (!query.ownerRelation)
        return false;
    const ManagedObject *owner = registered(query.ownerRelation->inverse->destination, query.ownerPk);
    return owner && owner->inserted_;
}

bool ManagedObjectContext::matchesPending(ManagedObject *object, const RecordQuery &query)
{
    if (object->deleted_ || !object->entity_->isKindOf(query.entity))
        return false;
    object->fireFault();
    if (query.ownerRelation && object->toOne_[size_t(query.ownerRelation->inverse->slot)] != query.ownerPk)
        return false;
    return !query.predicate || query.predicate->evaluate(QVariant::fromValue(ObjectHandle {object}));
}

bool ManagedObjectContext::fetchObjects(const RecordQuery &query, std::vector<ManagedObject *> &out, QString &error)
{
    if (query.ownerRelation && query.ownerRelation->kind == RelationKind::ManyToMany) {
        ManagedObject *owner = objectForKey(query.ownerRelation->inverse->destination, query.ownerPk);
        if (owner)
            out = relatedObjects(owner, query.ownerRelation);
        return true;
    }
    const std::vector<ManagedObject *> pending = pendingFor(query);
    const bool skipBelow = ownerIsNewHere(query);
    std::vector<Snapshot> rows;
    if (pending.empty()) {
        if (skipBelow || !belowFetch(query, false, rows, error))
            return skipBelow;
        out.reserve(rows.size());
        makeRoomForObjects(rows.size());
        for (Snapshot &row : rows)
            out.push_back(materialize(std::move(row), false));
        return true;
    }
    if (!belowFetchExceptPending(query, pending, false, rows, error))
        return false;
    for (Snapshot &row : rows)
        out.push_back(materialize(std::move(row), false));
    for (ManagedObject *object : pending) {
        if (matchesPending(object, query))
            out.push_back(object);
    }
    sortObjects(out, query.sortDescriptors);
    applyWindow(out, query.offset, query.limit);
    return true;
}

bool ManagedObjectContext::belowFetchExceptPending(const RecordQuery &query,
    const std::vector<ManagedObject *> &pending, bool keysOnly, std::vector<Snapshot> &rows, QString &error)
{
    if (!ownerIsNewHere(query) && !belowFetch(unwindowed(query, pending.size()), keysOnly, rows, error))
        return false;
    std::unordered_set<qint64> pendingKeys;
    for (ManagedObject *object : pending)
        pendingKeys.insert(object->pk_);
    std::erase_if(rows, [&](const Snapshot &row) { return pendingKeys.count(row.pk) != 0; });
    return true;
}

bool ManagedObjectContext::fetchKeys(const RecordQuery &query, std::vector<Snapshot> &out, QString &error)
{
    const std::vector<ManagedObject *> pending = pendingFor(query);
    const bool manyToMany = query.ownerRelation && query.ownerRelation->kind == RelationKind::ManyToMany;
    if (manyToMany || (!pending.empty() && !query.sortDescriptors.empty())) {
        std::vector<ManagedObject *> objects;
        if (!fetchObjects(query, objects, error))
            return false;
        for (ManagedObject *object : objects)
            out.push_back(Snapshot {object->entity_, object->pk_, {}, {}});
        return true;
    }
    if (pending.empty())
        return ownerIsNewHere(query) || belowFetch(query, true, out, error);
    std::vector<Snapshot> rows;
    if (!belowFetchExceptPending(query, pending, true, rows, error))
        return false;
    for (Snapshot &row : rows)
        out.push_back(std::move(row));
    for (ManagedObject *object : pending) {
        if (matchesPending(object, query))
            out.push_back(Snapshot {object->entity_, object->pk_, {}, {}});
    }
    std::sort(out.begin(), out.end(), [](const Snapshot &a, const Snapshot &b) { return a.pk < b.pk; });
    applyWindow(out, query.offset, query.limit);
    return true;
}

bool ManagedObjectContext::countRecords(const RecordQuery &query, qint64 &count, QString &error)
{
    RecordQuery all = query;
    all.offset = 0;
    all.limit = 0;
    all.sortDescriptors.clear();
    if (pendingFor(all).empty() && !all.ownerRelation)
        return belowCount(all, count, error);
    std::vector<Snapshot> keys;
    if (!fetchKeys(all, keys, error))
        return false;
    count = qint64(keys.size());
    return true;
}

namespace {

// Groups of values compared as the store compares them: by type and value,
// related records by their key.
QString groupSignature(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<ObjectID>())
        return value.value<ObjectID>().uriRepresentation().toString();
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("b:") + QString::fromLatin1(value.toByteArray().toHex());
    return QString::number(value.typeId()) + u':' + value.toString();
}

void addToGroup(std::vector<GroupCount> &groups, QHash<QString, size_t> &index, const QVariant &value)
{
    const QString signature = groupSignature(value);
    const auto found = index.constFind(signature);
    if (found != index.cend()) {
        ++groups[*found].count;
        return;
    }
    index.insert(signature, groups.size());
    groups.push_back({value, 1});
}

} // namespace

bool ManagedObjectContext::countGroups(
    const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString &error)
{
    if (pendingFor(query).empty() && !query.ownerRelation) {
        if (!parent_)
            return store_->countGrouped(query, groupKey, groups, error);
        bool ok = false;
        parent_->performAndWait([&] { ok = parent_->countGroups(query, groupKey, groups, error); });
        return ok;
    }
    const bool attribute = query.entity->attribute(groupKey) >= 0;
    const RelationLayout *relation = query.entity->relation(groupKey);
    if (!attribute && (!relation || relation->kind == RelationKind::OneToMany)) {
        error = QStringLiteral("cannot group %1 by \"%2\"").arg(query.entity->name, groupKey);
        return false;
    }
    std::vector<ManagedObject *> objects;
    if (!fetchObjects(query, objects, error))
        return false;
    QHash<QString, size_t> index;
    for (ManagedObject *object : objects) {
        if (attribute) {
            addToGroup(groups, index, object->valueForKey(groupKey));
        } else if (relation->kind == RelationKind::ToOne) {
            ManagedObject *related = object->objectForKey(groupKey);
            addToGroup(groups, index, related ? QVariant::fromValue(related->objectID()) : QVariant());
        } else {
            for (ManagedObject *related : object->objectsForKey(groupKey))
                addToGroup(groups, index, QVariant::fromValue(related->objectID()));
        }
    }
    return true;
}

void ManagedObjectContext::sortObjects(
    std::vector<ManagedObject *> &objects, const std::vector<SortDescriptor> &descriptors)
{
    if (descriptors.empty()) {
        std::sort(objects.begin(), objects.end(),
            [](const ManagedObject *a, const ManagedObject *b) { return a->pk_ < b->pk_; });
        return;
    }
    struct Keyed {
        std::vector<QVariant> keys;
        ManagedObject *object;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(objects.size());
    for (ManagedObject *object : objects) {
        Keyed entry {{}, object};
        for (const SortDescriptor &descriptor : descriptors)
            entry.keys.push_back(sortValue(object, descriptor.key));
        keyed.push_back(std::move(entry));
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        for (size_t i = 0; i < descriptors.size(); ++i) {
            const int order = compareSortValues(a.keys[i], b.keys[i], descriptors[i].caseInsensitive);
            if (order != 0)
                return descriptors[i].ascending ? order < 0 : order > 0;
        }
        return a.object->pk_ < b.object->pk_;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        objects[i] = keyed[i].object;
}

std::vector<ManagedObject *> ManagedObjectContext::toOneTargets(
    const std::vector<ManagedObject *> &objects, const QString &relationName)
{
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
        if (object->entity_ != entity) {
            entity = object->entity_;
            relation = entity->relation(relationName);
        }
        if (!relation || relation->kind != RelationKind::ToOne)
            continue;
        const qint64 pk = object->toOne_[size_t(relation->slot)];
        if (!pk)
            continue;
        ManagedObject *target = registered(relation->destination, pk);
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
        std::sort(pks.begin(), pks.end());
        pks.erase(std::unique(pks.begin(), pks.end()), pks.end());
        std::vector<Snapshot> rows;
        if (belowSnapshots(destination, pks, rows)) {
            makeRoomForObjects(rows.size());
            for (Snapshot &row : rows)
                materialize(std::move(row), false);
        }
        for (const Unread &record : records)
            targets[record.index] = objectForKey(destination, record.pk);
    }
    // A fault's keys are not read yet: it reads them on its own.
    for (size_t i : faults)
        targets[i] = objects[i]->objectForKey(relationName);
    return targets;
}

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
        if (!belowFetch(query, false, rows, error))
            platform::log(logTag, LogError, error);
        for (Snapshot &row : rows)
            members.push_back(materialize(std::move(row), false)->pk_);
    }
    state.base = members;
    return members;
}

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
        const ManagedObject *member = registered(relation->destination, pk);
        return member && member->deleted_;
    });
    return keys;
}

std::vector<ManagedObject *> ManagedObjectContext::relatedObjects(ManagedObject *owner, const RelationLayout *relation)
{
    std::vector<ManagedObject *> objects;
    if (relation->kind == RelationKind::OneToMany) {
        RecordQuery query;
        query.entity = relation->destination;
        query.ownerRelation = relation;
        query.ownerPk = owner->pk_;
        QString error;
        if (!fetchObjects(query, objects, error))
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

bool ManagedObjectContext::belowFetch(
    const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString &error)
{
    if (!parent_) {
        // Records read since the store's last write and unchanged here hold
        // what the store would give again.
        const auto held = [this](const EntityLayout *entity, qint64 pk, quint32 generation) {
            const ManagedObject *object = registered(entity, pk);
            return object && !object->fault_ && !object->listedAsChanged_ && !object->deleted_
                && object->readAt_ == generation;
        };
        return store_->fetch(query, keysOnly, out, error, held);
    }
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->answerFetch(query, keysOnly, out, error); });
    return ok;
}

bool ManagedObjectContext::belowCount(const RecordQuery &query, qint64 &count, QString &error)
{
    if (!parent_)
        return store_->count(query, count, error);
    bool ok = false;
    parent_->performAndWait([&] { ok = parent_->countRecords(query, count, error); });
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

bool ManagedObjectContext::answerFetch(
    const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString &error)
{
    if (keysOnly)
        return fetchKeys(query, out, error);
    std::vector<ManagedObject *> objects;
    if (!fetchObjects(query, objects, error))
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
    ManagedObject *object = registered(entity, pk);
    if (!object)
        return belowSnapshot(entity, pk, out);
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
    for (qint64 pk : pks) {
        Snapshot row;
        if (!registered(entity, pk))
            unregistered.push_back(pk);
        else if (answerSnapshot(entity, pk, row))
            out.push_back(std::move(row));
    }
    return belowSnapshots(entity, unregistered, out);
}

// ---------------------------------------------------------------- requests

bool ManagedObjectContext::prepareQuery(const FetchRequest &request, RecordQuery &query, QString &error) const
{
    query.entity = layout_.entity(request.entityName);
    if (!query.entity) {
        error = QStringLiteral("no entity named %1").arg(request.entityName);
        return false;
    }
    query.predicate = request.predicate;
    query.sortDescriptors = request.sortDescriptors;
    query.limit = request.fetchLimit;
    query.offset = request.fetchOffset;
    return true;
}

FetchResult ManagedObjectContext::executeFetchRequest(const FetchRequest &request)
{
    checkQueue("executeFetchRequest");
    FetchResult result;
    RecordQuery query;
    bool ok = prepareQuery(request, query, result.error);
    std::vector<ManagedObject *> objects;
    switch (ok ? request.resultType : FetchResultType::Count) {
    case FetchResultType::Count:
        if (ok && countRecords(query, result.count, result.error))
            result.count = windowed(result.count, request.fetchOffset, request.fetchLimit);
        break;
    case FetchResultType::ObjectID:
        if (query.sortDescriptors.empty()) {
            std::vector<Snapshot> keys;
            if (fetchKeys(query, keys, result.error)) {
                for (const Snapshot &key : keys)
                    result.objectIDs.push_back(ObjectID {store_->identifier(), key.entity->name, key.pk});
            }
        } else if (fetchObjects(query, objects, result.error)) {
            for (ManagedObject *object : objects)
                result.objectIDs.push_back(object->objectID());
        }
        break;
    case FetchResultType::ManagedObject:
        if (fetchObjects(query, objects, result.error)) {
            result.objects.reserve(objects.size());
            for (ManagedObject *object : objects)
                result.objects.push_back(object->shared_from_this());
        }
        break;
    case FetchResultType::Dictionary: {
        RecordQuery all = query;
        all.offset = 0;
        all.limit = 0;
        if (!fetchObjects(all, objects, result.error))
            break;
        QSet<QString> seen;
        QStringList keys = request.propertiesToFetch;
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
    FetchRequest counting = request;
    counting.resultType = FetchResultType::Count;
    const FetchResult result = executeFetchRequest(counting);
    if (error)
        *error = result.error;
    return result.ok() ? result.count : -1;
}

GroupedCountResult ManagedObjectContext::countForFetchRequestGroupedBy(
    const FetchRequest &request, const QString &groupKey)
{
    checkQueue("countForFetchRequestGroupedBy");
    GroupedCountResult result;
    RecordQuery query;
    if (prepareQuery(request, query, result.error)) {
        query.sortDescriptors.clear();
        query.limit = 0;
        query.offset = 0;
        countGroups(query, groupKey, result.groups, result.error);
    }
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
    return std::any_of(
        changedByTable_.begin(), changedByTable_.end(), [](const auto &table) { return !table.empty(); });
}

namespace {

std::vector<ManagedObjectPtr> selectObjects(
    const std::vector<ManagedObject *> &objects, const std::function<bool(const ManagedObject *)> &wanted)
{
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
    return selectObjects(changedObjects(), [](const ManagedObject *o) { return o->isInserted() && !o->isDeleted(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const
{
    return selectObjects(changedObjects(), [](const ManagedObject *o) { return o->isUpdated(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const
{
    return selectObjects(changedObjects(), [](const ManagedObject *o) { return o->isDeleted() && !o->isInserted(); });
}

std::vector<ManagedObjectPtr> ManagedObjectContext::registeredObjects() const
{
    std::vector<ManagedObjectPtr> all;
    for (const auto &[key, object] : objects_) {
        if (!object->deleted_)
            all.push_back(object);
    }
    return all;
}

bool ManagedObjectContext::save(QString *error)
{
    checkQueue("save");
    if (!hasChanges())
        return true;
    if (parent_) {
        saveToParent();
        return true;
    }
    QString reason;
    if (saveToStore(reason))
        return true;
    platform::log(logTag, LogError, QStringLiteral("error: ") + reason);
    if (error)
        *error = reason;
    return false;
}

namespace {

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
            if (!record.attributeSlots.empty() || !record.toOneSlots.empty())
                changes.updates.push_back(std::move(record));
        }
    }
    return changes;
}

bool ManagedObjectContext::saveToStore(QString &error)
{
    const std::vector<ManagedObject *> saved = changedObjects();
    std::vector<qint64> vanished;
    if (!store_->write(storeWriteOf(saved), vanished, error))
        return false;
    for (qint64 pk : vanished)
        platform::log(logTag, LogError, QStringLiteral("an update found record %1 gone; dropped").arg(pk));
    ChangeSet changeSet = describe(saved);
    finishSave(saved);
    NotificationCenter::defaultCenter().post(
        ManagedObjectContextDidSaveNotification, std::move(changeSet).notificationObject());
    return true;
}

ChangeSet ManagedObjectContext::describe(const std::vector<ManagedObject *> &saved) const
{
    ChangeSet changes;
    changes.context = this;
    changes.inserted.reserve(size_t(std::count_if(
        saved.begin(), saved.end(), [](const ManagedObject *o) { return o->inserted_ && !o->deleted_; })));
    for (const ManagedObject *object : saved) {
        if (object->deleted_ && !object->inserted_) {
            changes.deleted.push_back(object->objectID());
        } else if (object->inserted_ && !object->deleted_) {
            changes.inserted.push_back(object->objectID());
        } else if (object->isUpdated()) {
            changes.updated.push_back(object->objectID());
            changes.updatedKeys.push_back(object->changedKeys());
        }
    }
    return changes;
}

void ManagedObjectContext::finishSave(const std::vector<ManagedObject *> &saved)
{
    std::vector<ManagedObject *> deleted;
    std::vector<quint64> kept;
    kept.reserve(saved.size());
    for (ManagedObject *object : saved) {
        if (object->deleted_) {
            deleted.push_back(object);
        } else {
            object->clearChanges();
            kept.push_back(registryKey(object->entity_->tableIndex, object->pk_));
        }
        object->listedAsChanged_ = false;
    }
    for (auto &table : changedByTable_)
        table.clear();
    for (ManagedObject *object : deleted)
        forget(object);
    releaseWhenUnused(std::move(kept));
}

void ManagedObjectContext::saveToParent()
{
    const std::vector<ManagedObject *> saved = changedObjects();
    std::vector<PushedRecord> records;
    records.reserve(saved.size());
    for (ManagedObject *object : saved) {
        if (!object->deleted_ || !object->inserted_)
            records.push_back(pushedRecordOf(object));
    }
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
    if (record.deleted)
        return record;
    const bool handOver = isUnused(object);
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
    for (ManagedObject::ToMany &state : object->toManyStates()) {
        record.added.push_back(handOver ? std::exchange(state.added, {}) : state.added);
        record.removed.push_back(handOver ? std::exchange(state.removed, {}) : state.removed);
        record.touched.push_back(state.touched);
    }
    if (handOver) {
        object->fault_ = true;
        object->toMany_.reset();
    }
    return record;
}

void ManagedObjectContext::absorb(std::vector<PushedRecord> &records)
{
    for (PushedRecord &record : records) {
        if (record.deleted) {
            if (ManagedObject *object = objectForKey(record.entity, record.pk)) {
                object->deleted_ = true;
                listChanged(object);
            }
            continue;
        }
        ManagedObject *object = nullptr;
        if (record.inserted) {
            Snapshot row {record.entity, record.pk, std::move(record.values), std::move(record.toOne)};
            object = registered(record.entity, record.pk);
            if (!object) {
                object = makeObject(record.entity, record.pk, &row).get();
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
        listChanged(object);
        for (size_t slot = 0; slot < record.added.size(); ++slot) {
            for (qint64 pk : std::as_const(record.added[slot]))
                object->rawLink(int(slot), pk, true);
            for (qint64 pk : std::as_const(record.removed[slot]))
                object->rawLink(int(slot), pk, false);
            if (record.touched[slot])
                object->toManyState(int(slot)).touched = true;
        }
        for (const QString &key : object->changedKeys()) {
            object->announce(key, KeyValueChange::Setting, true);
            object->announce(key, KeyValueChange::Setting, false);
        }
    }
}

// ---------------------------------------------------------------- merging

void ManagedObjectContext::mergeChangesFromContextDidSave(const ChangeSet &changes)
{
    checkQueue("mergeChangesFromContextDidSave");
    auto registeredFor = [&](const ObjectID &id) -> ManagedObject * {
        const EntityLayout *entity = layout_.entity(id.entity);
        if (id.storeIdentifier != store_->identifier() || !entity)
            return nullptr;
        return registered(entity, id.primaryKey);
    };
    std::unordered_set<quint64> gone;
    for (const ObjectID &id : changes.deleted) {
        if (const EntityLayout *entity = layout_.entity(id.entity);
            entity && id.storeIdentifier == store_->identifier())
            gone.insert(registryKey(entity->tableIndex, id.primaryKey));
        if (ManagedObject *object = registeredFor(id)) {
            object->deleted_ = true;
            forget(object);
        }
    }
    if (!gone.empty())
        dropReferencesTo(gone);
    for (const auto *list : {&changes.updated, &changes.inserted}) {
        for (const ObjectID &id : *list) {
            if (ManagedObject *object = registeredFor(id))
                refreshObject(object, true);
        }
    }
}

// The store cleared its references to records deleted elsewhere; this
// context's copies of them go too, so no save writes them back.
void ManagedObjectContext::dropReferencesTo(const std::unordered_set<quint64> &gone)
{
    auto isGone = [&](const RelationLayout *relation, qint64 pk) {
        return pk && gone.count(registryKey(relation->destination->tableIndex, pk)) != 0;
    };
    for (auto &[key, object] : objects_) {
        for (const RelationLayout *relation : object->entity_->toOnes) {
            qint64 &pk = object->toOne_[size_t(relation->slot)];
            if (isGone(relation, pk))
                pk = 0;
        }
        const std::span<ManagedObject::ToMany> states = object->toManyStates();
        for (size_t slot = 0; slot < states.size(); ++slot) {
            const RelationLayout *relation = object->entity_->toManys[slot];
            ManagedObject::ToMany &state = states[slot];
            const auto dropped = [&](qint64 pk) { return isGone(relation, pk); };
            state.added.removeIf(dropped);
            state.removed.removeIf(dropped);
            if (state.base)
                std::erase_if(*state.base, dropped);
        }
    }
}

void ManagedObjectContext::refreshObject(ManagedObject *object, bool mergeChanges)
{
    checkQueue("refreshObject");
    if (!object || object->context_ != this || object->inserted_)
        return;
    for (ManagedObject::ToMany &state : object->toManyStates())
        state.base.reset();
    if (!mergeChanges) {
        object->clearChanges();
        object->deleted_ = false;
        unlistChanged(object);
        object->fault_ = true;
        return;
    }
    const RecordValues oldValues = object->values_;
    const RecordKeys oldToOne = object->toOne_;
    loadSnapshot(object);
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

void ManagedObjectContext::reset()
{
    checkQueue("reset");
    for (auto &[key, object] : objects_)
        object->context_ = nullptr;
    objects_.clear();
    for (auto &table : changedByTable_)
        table.clear();
}

// ---------------------------------------------------------------- batches

ChangeSet ManagedObjectContext::finishBatch(const std::vector<Snapshot> &rows, bool deleted, const QVariantMap &values)
{
    ChangeSet changes;
    changes.context = this;
    for (const Snapshot &row : rows) {
        const ObjectID id {store_->identifier(), row.entity->name, row.pk};
        if (deleted) {
            changes.deleted.push_back(id);
        } else {
            changes.updated.push_back(id);
            changes.updatedKeys.push_back(values.keys());
        }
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
    if (prepareQuery(request, query, reason) && store_->batchDelete(query, rows, reason))
        return finishBatch(rows, true, {});
    platform::log(logTag, LogError, QStringLiteral("batch delete of %1 failed: %2").arg(request.entityName, reason));
    if (error)
        *error = reason;
    return {};
}

ChangeSet ManagedObjectContext::executeBatchUpdate(
    const FetchRequest &request, const QVariantMap &values, QString *error)
{
    checkQueue("executeBatchUpdate");
    RecordQuery query;
    QString reason;
    std::vector<Snapshot> rows;
    if (prepareQuery(request, query, reason) && store_->batchUpdate(query, values, rows, reason))
        return finishBatch(rows, false, values);
    platform::log(logTag, LogError, QStringLiteral("batch update of %1 failed: %2").arg(request.entityName, reason));
    if (error)
        *error = reason;
    return {};
}

} // namespace platform::objectstore

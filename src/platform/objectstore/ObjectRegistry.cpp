/*
 * Tracks the managed objects of one context, keyed by `key(tableIndex, pk)` in a sharded map, so
 * each record has at most one registered object. Fetched rows come in through `materialize()`.
 * Objects may also be built ahead of time, off the registry, by `makeAhead()` and entered later.
 * Per-table lists record changed objects, and the `listedAsChanged_` flag keeps each one listed
 * once. Clearing or destroying the registry detaches the objects' context pointers, because
 * objects can outlive it through other owners.
 */
#include "platform/objectstore/ObjectRegistry.h"

#include <algorithm>

namespace platform::objectstore {

// One changed-list per table of the layout, indexed by `tableIndex`. The store identifier is kept
// as a pointer and handed to each object, so the string it points to must outlive them.
ObjectRegistry::ObjectRegistry(ManagedObjectContext *context, const StoreLayout &layout, const QString *storeIdentifier)
    : context_(context)
    , layout_(layout)
    , storeIdentifier_(storeIdentifier)
    , changedByTable_(layout.tables().size())
{
}

ObjectRegistry::~ObjectRegistry()
{
    detachAll();
}

ManagedObject *ObjectRegistry::find(const EntityLayout *entity, qint64 pk) const
{
    return objects_.find(key(entity->tableIndex, pk));
}

ManagedObjectPtr ObjectRegistry::newObject(
    const Model &model, const EntityLayout *entity, qint64 pk, const QString *storeIdentifier, Snapshot *row)
{
    ManagedObjectPtr object;
    // Falls back to a plain ManagedObject both when the entity chain has no factory and when the
    // factory returns null.
    if (ManagedObjectFactory factory = model.objectFactory(entity->name))
        object = factory();
    if (!object)
        object = std::make_shared<ManagedObject>();
    object->entity_ = entity;
    object->pk_ = pk;
    object->storeIdentifier_ = storeIdentifier;
    // A fetched record's values become the object's own, without a first
    // set of empty ones.
    if (row) {
        // The row's values are moved out, so the row must not be read for them afterwards.
        object->values_ = std::move(row->values);
        object->toOne_ = std::move(row->toOne);
    } else {
        object->values_ = RecordValues(&entity->valueLayout);
        object->toOne_ = RecordKeys(entity->toOnes.size());
    }
    // Dirty flags start clear, sized to the entity's attribute and to-one counts.
    object->dirtyValues_.reset(entity->attributes.size());
    object->dirtyToOne_.reset(entity->toOnes.size());
    return object;
}

ManagedObjectPtr ObjectRegistry::make(const EntityLayout *entity, qint64 pk, Snapshot *row)
{
    ManagedObjectPtr object = newObject(layout_.model(), entity, pk, storeIdentifier_, row);
    object->context_ = context_;
    objects_.insert(key(entity->tableIndex, pk), object);
    return object;
}

void ObjectRegistry::makeAhead(const Model &model, const QString *storeIdentifier, Snapshot &row)
{
    // A held row is never made ahead, so `materialize()` takes its keep-existing path for it.
    if (row.held)
        return;
    const quint32 readAt = row.generation;
    row.made = newObject(model, row.entity, row.pk, storeIdentifier, &row);
    // Unlike `make()`, this neither sets a context nor registers the object; `enterMadeAhead()`
    // does both later.
    row.made->fault_ = false;
    row.made->readAt_ = readAt;
}

// The object made ahead for a row enters the registry as it is; a record
// already here takes the values it holds instead.
ManagedObject *ObjectRegistry::enterMadeAhead(Snapshot &row, ManagedObject *existing)
{
    ManagedObjectPtr made = std::move(row.made);
    // A registered object wins: the values of the object made ahead go back into the row, and the
    // null result sends `materialize()` on to its normal path with that row.
    if (existing) {
        row.values = std::move(made->values_);
        row.toOne = std::move(made->toOne_);
        return nullptr;
    }
    made->context_ = context_;
    ManagedObject *object = made.get();
    objects_.insert(key(row.entity->tableIndex, row.pk), std::move(made));
    return object;
}

ManagedObject *ObjectRegistry::materialize(Snapshot &&row, bool keysOnly)
{
    ManagedObject *object = find(row.entity, row.pk);
    if (row.made) {
        if (ManagedObject *entered = enterMadeAhead(row, object))
            return entered;
    }
    // An object that is already registered keeps its state when only keys were read, when the row
    // is held, or when the object has unsaved changes that fresh values would overwrite.
    if (object && (keysOnly || row.held || object->listedAsChanged_))
        return object;
    if (!object) {
        object = make(row.entity, row.pk, keysOnly ? nullptr : &row).get();
        // Reading keys only leaves a fault whose `readAt_` of 0 marks it as never read.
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

void ObjectMap::makeRoomFor(size_t more)
{
    // The +1 makes every shard reserve a slot even when `more` is below the shard count. Growing
    // to at least twice the current size keeps repeated small requests from reallocating each
    // time.
    const size_t morePerShard = more / kShards + 1;
    for (Map &shard : shards_) {
        const qsizetype needed = shard.size() + qsizetype(morePerShard);
        if (needed > shard.capacity())
            shard.reserve(std::max(needed, 2 * shard.size()));
    }
}

void ObjectMap::clear()
{
    for (Map &shard : shards_)
        shard.clear();
}

void ObjectRegistry::makeRoomFor(size_t more)
{
    objects_.makeRoomFor(more);
}

std::vector<ManagedObjectPtr> ObjectRegistry::liveObjects() const
{
    std::vector<ManagedObjectPtr> all;
    objects_.forEach([&](const ManagedObjectPtr &object) {
        // Deleted objects stay registered but are left out of this list.
        if (!object->deleted_)
            all.push_back(object);
    });
    return all;
}

void ObjectRegistry::listChanged(ManagedObject *object)
{
    if (object->listedAsChanged_)
        return;
    object->listedAsChanged_ = true;
    changedByTable_[size_t(object->entity_->tableIndex)].push_back(object);
}

void ObjectRegistry::unlistChanged(ManagedObject *object)
{
    if (!object->listedAsChanged_)
        return;
    object->listedAsChanged_ = false;
    // Linear removal from that table's list; the flag check above avoids the scan for unlisted
    // objects.
    std::erase(changedByTable_[size_t(object->entity_->tableIndex)], object);
}

bool ObjectRegistry::hasChanges() const
{
    return std::any_of(
        changedByTable_.begin(), changedByTable_.end(), [](const auto &table) { return !table.empty(); });
}

std::vector<ManagedObject *> ObjectRegistry::changed() const
{
    // Counts first so a single allocation holds the result. Objects come out grouped by table
    // index, in the order they were listed.
    std::vector<ManagedObject *> all;
    size_t count = 0;
    for (const auto &table : changedByTable_)
        count += table.size();
    all.reserve(count);
    for (const auto &table : changedByTable_)
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

void ObjectRegistry::clearChanged()
{
    for (auto &table : changedByTable_) {
        for (ManagedObject *object : table)
            object->listedAsChanged_ = false;
        table.clear();
    }
}

bool ObjectRegistry::isUnused(const ManagedObject *object)
{
    // A use count of 1 means only the registry owns the object.
    return !object->isObserved() && object->weak_from_this().use_count() == 1;
}

void ObjectRegistry::releaseUnused(const std::vector<quint64> &keys)
{
    for (quint64 each : keys) {
        ObjectMap::Map &shard = objects_.shardOf(each);
        const auto it = shard.find(each);
        // Objects with pending changes are kept even when nothing else uses them, and keys that
        // are already gone are ignored.
        if (it != shard.end() && !it.value()->listedAsChanged_ && isUnused(it.value().get()))
            shard.erase(it);
    }
}

void ObjectRegistry::forget(ManagedObject *object)
{
    unlistChanged(object);
    // The context pointer is cleared before removal, because other owners may keep the object
    // alive afterwards.
    object->context_ = nullptr;
    objects_.erase(key(object->entity_->tableIndex, object->pk_));
}

// The store cleared its references to records deleted elsewhere; the
// objects' copies of them go too, so no save writes them back.
void ObjectRegistry::dropReferencesTo(const std::unordered_set<quint64> &gone)
{
    auto isGone = [&](const RelationLayout *relation, qint64 pk) {
        // A key of 0 means no reference and is never treated as gone.
        return pk && gone.count(key(relation->destination->tableIndex, pk)) != 0;
    };
    objects_.forEach([&](const ManagedObjectPtr &object) {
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
            // `base` is only present once the relationship's contents have been read.
            if (state.base)
                std::erase_if(*state.base, dropped);
        }
    });
}

void ObjectRegistry::clear()
{
    // Detaching first means objects still held elsewhere no longer point at this context after the
    // map drops its references.
    detachAll();
    objects_.clear();
    for (auto &table : changedByTable_)
        table.clear();
}

void ObjectRegistry::detachAll()
{
    objects_.forEach([](const ManagedObjectPtr &object) { object->context_ = nullptr; });
}

} // namespace platform::objectstore

#pragma once

#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/PersistentStore.h"

#include <array>
#include <unordered_set>
#include <vector>

namespace platform::objectstore {

// Objects by registry key, kept in many small maps rather than one: a map
// rehashes all it holds when it grows, and one of a few hundred thousand
// records took tens of milliseconds to, inside whatever step added the
// record that tipped it. A small map's growth costs a fraction of that.
class ObjectMap {
public:
    // Open addressing: its entries live in blocks, not one allocation each,
    // which a start taking a hundred thousand objects at once feels.
    using Map = QHash<quint64, ManagedObjectPtr>;

    Map &shardOf(quint64 key) { return shards_[shardIndex(key)]; }
    const Map &shardOf(quint64 key) const { return shards_[shardIndex(key)]; }
    ManagedObject *find(quint64 key) const
    {
        const Map &shard = shardOf(key);
        const auto it = shard.constFind(key);
        return it == shard.cend() ? nullptr : it.value().get();
    }
    void insert(quint64 key, ManagedObjectPtr object) { shardOf(key).insert(key, std::move(object)); }
    void erase(quint64 key) { shardOf(key).remove(key); }
    // Grows each map at once, geometrically, for `more` objects spread over
    // them, so that many small fetches do not rehash a map each time.
    void makeRoomFor(size_t more);
    template<typename Visit> void forEach(Visit &&visit) const
    {
        for (const Map &shard : shards_)
            for (const ManagedObjectPtr &object : shard)
                visit(object);
    }
    void clear();

private:
    static constexpr size_t kShards = 64;
    // Keys of one table are consecutive: a multiplicative hash spreads them.
    static size_t shardIndex(quint64 key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 58); }

    std::array<Map, kShards> shards_;
};

// A context's identity map: at most one object per record, and per table the
// objects changed since the last save, in the order they first changed.
// Used only on its context's queue.
class ObjectRegistry {
public:
    // The objects made here belong to `context`, which owns the registry.
    ObjectRegistry(ManagedObjectContext *context, const StoreLayout &layout, const QString *storeIdentifier);
    // Objects still held elsewhere are left outside any context.
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry &) = delete;
    ObjectRegistry &operator=(const ObjectRegistry &) = delete;

    static quint64 key(int tableIndex, qint64 pk) { return (quint64(tableIndex) << 48) | quint64(pk); }

    ManagedObject *find(const EntityLayout *entity, qint64 pk) const;
    // A new object for the record, taking `row`'s values when given.
    ManagedObjectPtr make(const EntityLayout *entity, qint64 pk, Snapshot *row = nullptr);
    // Makes the object of a read row outside any context, into `row.made`:
    // done on the thread that read the rows, it leaves a registry only the
    // entering of the object. Any thread may call it.
    static void makeAhead(const Model &model, const QString *storeIdentifier, Snapshot &row);
    // The object of a row read below, made or brought up to the row's values
    // unless it has changes of its own.
    ManagedObject *materialize(Snapshot &&row, bool keysOnly);
    // Grows the map at once for `more` objects about to be made.
    void makeRoomFor(size_t more);
    // The objects not deleted.
    std::vector<ManagedObjectPtr> liveObjects() const;

    void listChanged(ManagedObject *object);
    void unlistChanged(ManagedObject *object);
    bool hasChanges() const;
    std::vector<ManagedObject *> changed() const;
    const std::vector<ManagedObject *> &changedIn(int tableIndex) const { return changedByTable_[size_t(tableIndex)]; }
    // After a save: nothing is listed as changed any more.
    void clearChanged();

    // Whether the registry's reference is the only one and no one observes
    // the object: nothing could tell it from a fresh one read again later.
    static bool isUnused(const ManagedObject *object);
    // The objects of these keys that are unused and unchanged leave.
    void releaseUnused(const std::vector<quint64> &keys);
    // The object leaves the registry and its context.
    void forget(ManagedObject *object);
    // The references of every object to these records are cleared.
    void dropReferencesTo(const std::unordered_set<quint64> &gone);
    // Every object leaves the registry and its context.
    void clear();

private:
    // A record's object with the values of `row` (or empty ones), in no context.
    static ManagedObjectPtr newObject(
        const Model &model, const EntityLayout *entity, qint64 pk, const QString *storeIdentifier, Snapshot *row);
    // Enters `row.made`, or with an object `existing` for the record already
    // here, moves the made values back into the row and returns null.
    ManagedObject *enterMadeAhead(Snapshot &row, ManagedObject *existing);
    void detachAll();

    ManagedObjectContext *context_;
    const StoreLayout &layout_;
    const QString *storeIdentifier_;
    ObjectMap objects_;
    std::vector<std::vector<ManagedObject *>> changedByTable_;
};

} // namespace platform::objectstore

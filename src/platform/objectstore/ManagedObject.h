#pragma once

#include "platform/objectstore/KeySet.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/PersistentStoreLayout.h"
#include "platform/objectstore/RecordValues.h"
#include "platform/objectstore/SlotFlags.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::objectstore {

class ManagedObjectContext;
class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// `value` in the form the store keeps for `type` (booleans never nil).
QVariant storedFormOf(const QVariant &value, AttributeType type);

enum class KeyValueChange { Setting, Insertion, Removal };

// One announcement to a key's observers: sent before (`prior`) and after a
// change. For insertions and removals `objects` holds the objects concerned.
struct KeyChangeNotice {
    ManagedObject *object = nullptr;
    QString key;
    KeyValueChange kind = KeyValueChange::Setting;
    bool prior = false;
    std::vector<ManagedObject *> objects;
};

// One record in a context. Values are read and written by key; to-one
// relationships take and give objects, to-many ones are changed one object
// at a time so that inverses stay in step. Used only on its context's queue.
// Record classes derive from it and are made by the model's factories.
class ManagedObject : public KeyValueObject, public std::enable_shared_from_this<ManagedObject> {
public:
    using Observer = std::function<void(const KeyChangeNotice &)>;

    ManagedObject();
    ~ManagedObject() override;
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    // Attributes as QVariant (nil invalid); to-one as ObjectHandle; to-many
    // as a QVariantList of ObjectHandle.
    QVariant valueForKey(const QString &key) const override;
    QString entityName() const override;
    ObjectID objectID() const override;

    // Follows to-one hops ("metadata.dateImported").
    QVariant valueForKeyPath(const QString &keyPath) const;
    // Attributes take their value; to-one relationships take an ObjectHandle,
    // an ObjectID of this context's store or nil. Unknown keys are logged.
    void setValueForKey(const QVariant &value, const QString &key);

    ManagedObject *objectForKey(const QString &key) const;
    void setObjectForKey(ManagedObject *object, const QString &key);
    std::vector<ManagedObject *> objectsForKey(const QString &key) const;
    void addObject(const QString &key, ManagedObject *object);
    void removeObject(const QString &key, ManagedObject *object);

    quint64 addObserver(const QString &key, Observer observer);
    void removeObserver(quint64 token);

    bool isInserted() const { return inserted_; }
    bool isUpdated() const;
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    bool isFault() const { return fault_; }
    // The attributes and to-one relationships changed since the last save.
    QVariantMap changedValues() const;
    QStringList changedKeys() const;

    ManagedObjectContext *managedObjectContext() const { return context_; }
    const EntityLayout *entity() const { return entity_; }
    qint64 primaryKey() const { return pk_; }

protected:
    // `object` is the one inserted or removed, for those changes.
    void announce(const QString &key, KeyValueChange kind, bool prior, ManagedObject *object = nullptr);

private:
    friend class ManagedObjectContext;
    friend class ObjectRegistry;
    friend class PendingChangeMatcher;

    struct ToMany {
        std::optional<std::vector<qint64>> base; // as seen below this context
        KeySet added;
        KeySet removed;
        bool touched = false;
    };
    struct ObserverEntry {
        quint64 token;
        QString key;
        Observer observer;
    };
    // Few records are observed, so the others carry only a null pointer.
    struct Observers {
        std::vector<ObserverEntry> entries;
        quint64 nextToken = 1;
    };

    bool checkUsable(const char *operation) const;
    bool isObserved() const { return observers_ && !observers_->entries.empty(); }
    void fireFault() const;
    void markChanged();
    void setAttribute(int slot, const QVariant &value);
    void setToOne(const RelationLayout *relation, ManagedObject *target, const ManagedObject *quiet);
    void setToOneAnnounced(const RelationLayout *relation, qint64 pk);
    void rawSetToOne(int slot, qint64 pk);
    void rawLink(int slot, qint64 pk, bool add);
    void touchToMany(const RelationLayout *relation, KeyValueChange kind, bool prior, ManagedObject *object);
    QVariant toOneValue(const RelationLayout *relation) const;
    void clearChanges();
    // The state of one to-many relationship, made with the others on first
    // use; until then there are none to go through.
    ToMany &toManyState(int slot);
    std::span<ToMany> toManyStates() { return {toMany_.get(), toMany_ ? entity_->toManys.size() : 0}; }
    std::span<const ToMany> toManyStates() const { return {toMany_.get(), toMany_ ? entity_->toManys.size() : 0}; }

    ManagedObjectContext *context_ = nullptr;
    const EntityLayout *entity_ = nullptr;
    qint64 pk_ = 0;
    // The store's own, which outlives its records as their entity layout does.
    const QString *storeIdentifier_ = nullptr;
    bool fault_ = true;
    bool inserted_ = false;
    bool deleted_ = false;
    bool listedAsChanged_ = false;
    // The store's write count when the values were read from it.
    quint32 readAt_ = 0;
    RecordValues values_;
    RecordKeys toOne_;
    SlotFlags dirtyValues_;
    SlotFlags dirtyToOne_;
    // One per to-many relationship of the entity, or none while no to-many
    // relationship was read or changed: most records of a large insert or
    // fetch never are.
    std::unique_ptr<ToMany[]> toMany_;
    std::unique_ptr<Observers> observers_;
};

} // namespace platform::objectstore

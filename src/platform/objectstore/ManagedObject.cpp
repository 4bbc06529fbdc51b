/*
 * Implements a store record: attribute values kept in one stored form per type, to-one links kept
 * as primary keys (0 for none), and to-many edits kept as added and removed key sets over an
 * optional sorted base list. Most reads and writes first fault the record's snapshot in through
 * its context, and each change registers the object with the context's change list. Relationship
 * setters keep both sides in step and surround each change with before and after notices to key
 * observers, which announce() skips when nothing is observed. clearChanges() folds pending to-many
 * edits into the base and drops every dirty mark.
 */
#include "platform/objectstore/ManagedObject.h"

#include "platform/foundation/Log.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QDateTime>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

// Accepts an ObjectHandle, or an ObjectID that the context resolves; any other value gives null,
// which setToOne takes as clearing the link.
ManagedObject *objectFromValue(const QVariant &value, ManagedObjectContext *context)
{
    if (value.typeId() == qMetaTypeId<ObjectHandle>())
        return const_cast<ManagedObject *>(dynamic_cast<const ManagedObject *>(value.value<ObjectHandle>().object));
    if (value.typeId() == qMetaTypeId<ObjectID>() && context)
        return context->objectWithID(value.value<ObjectID>()).get();
    return nullptr;
}

} // namespace

namespace {

// Null data and invalid dates are values to QVariant but mean "no value" to
// the store, so they are kept as nil like an invalid QVariant.
QVariant nilWhenEmpty(QVariant converted, bool isNil)
{
    return isNil ? QVariant() : converted;
}

// Qt hands out null and non-null empty strings for the same text, so a
// string is never nil: only an invalid QVariant (or nullptr) is.
QString nonNullText(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// Values are kept in one form per attribute type, so comparisons and the
// store see the same thing whatever the caller passed.
QVariant storedFormOf(const QVariant &value, AttributeType type)
{
    // Booleans are never nil: an invalid value becomes false. This test comes before the nil test
    // below for that reason.
    if (type == AttributeType::Boolean)
        return value.isValid() ? value.toBool() : false;
    // Text set as text, the usual case, is already in its stored form.
    if (type == AttributeType::String && value.typeId() == QMetaType::QString
        && !static_cast<const QString *>(value.constData())->isNull())
        return value;
    // For every other type an invalid or null value is stored as nil.
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case AttributeType::String:
        return nonNullText(value.toString());
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        // Integer16 is stored as a plain int; nothing here narrows it to 16 bits.
        return value.toInt();
    case AttributeType::Integer64:
        return value.toLongLong();
    case AttributeType::Double:
        return value.toDouble();
    case AttributeType::Date: {
        const QDateTime date = value.toDateTime();
        // Stored as UTC, so the same instant given in two time zones compares equal; an invalid
        // date becomes nil.
        return nilWhenEmpty(date.toUTC(), !date.isValid());
    }
    case AttributeType::Binary: {
        const QByteArray bytes = value.toByteArray();
        return nilWhenEmpty(bytes, bytes.isNull());
    }
    case AttributeType::Boolean:
        break;
    }
    return value;
}

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

// An object with no entity fails silently, one with no context fails with a log, and otherwise the
// context's queue check decides.
bool ManagedObject::checkUsable(const char *operation) const
{
    if (!entity_)
        return false;
    if (!context_) {
        platform::log(
            logTag, LogError, QStringLiteral("%1 on an object outside any context").arg(QLatin1String(operation)));
        return false;
    }
    return context_->checkQueue(operation);
}

void ManagedObject::fireFault() const
{
    // Loading the snapshot fills cached state, so const readers cast const away to call it.
    if (fault_ && context_)
        context_->loadSnapshot(const_cast<ManagedObject *>(this));
}

QString ManagedObject::entityName() const
{
    return entity_ ? entity_->name : QString();
}

ObjectID ManagedObject::objectID() const
{
    // Without an entity the ID is default-constructed; otherwise it is made from the shared store
    // identifier, the entity name and pk_.
    if (!entity_)
        return {};
    ObjectID id;
    id.storeIdentifier = *storeIdentifier_;
    id.entity = entity_->name;
    id.primaryKey = pk_;
    return id;
}

QVariant ManagedObject::valueForKey(const QString &key) const
{
    if (!entity_)
        return {};
    // The queue check's result is not used here: the read goes on either way.
    if (context_)
        context_->checkQueue("valueForKey");
    fireFault();
    // Attributes are looked up before relationships. A to-one comes back as a single handle or
    // nil, a to-many as a list of handles.
    if (const int slot = entity_->attribute(key); slot >= 0)
        return values_.value(size_t(slot));
    const RelationLayout *relation = entity_->relation(key);
    if (!relation) {
        platform::log(logTag, LogError, QStringLiteral("%1 has no key \"%2\"").arg(entity_->name, key));
        return {};
    }
    if (relation->kind == RelationKind::ToOne)
        return toOneValue(relation);
    QVariantList list;
    for (ManagedObject *object : objectsForKey(key))
        list.append(QVariant::fromValue(ObjectHandle {object}));
    return list;
}

QVariant ManagedObject::toOneValue(const RelationLayout *relation) const
{
    ManagedObject *target = objectForKey(relation->name());
    return target ? QVariant::fromValue(ObjectHandle {target}) : QVariant();
}

QVariant ManagedObject::valueForKeyPath(const QString &keyPath) const
{
    // "owner.name" splits into ["owner", "name"]: objectForKey("owner") is followed, then
    // valueForKey("name") is read on it. Every step but the last must be a to-one, and a missing
    // link gives nil.
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    const ManagedObject *current = this;
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        current = current->objectForKey(keys[i]);
        if (!current)
            return {};
    }
    return current->valueForKey(keys.last());
}

ManagedObject *ManagedObject::objectForKey(const QString &key) const
{
    if (!entity_ || !context_)
        return nullptr;
    const RelationLayout *relation = entity_->relation(key);
    if (!relation || relation->kind != RelationKind::ToOne) {
        platform::log(logTag, LogError, QStringLiteral("%1 has no to-one relationship \"%2\"").arg(entity_->name, key));
        return nullptr;
    }
    context_->checkQueue("objectForKey");
    fireFault();
    const qint64 pk = toOne_[size_t(relation->slot)];
    // Key 0 means no link; any other key is resolved through the context.
    return pk ? context_->objectForKey(relation->destination, pk) : nullptr;
}

std::vector<ManagedObject *> ManagedObject::objectsForKey(const QString &key) const
{
    if (!entity_ || !context_)
        return {};
    const RelationLayout *relation = entity_->relation(key);
    if (!relation || relation->kind == RelationKind::ToOne) {
        platform::log(
            logTag, LogError, QStringLiteral("%1 has no to-many relationship \"%2\"").arg(entity_->name, key));
        return {};
    }
    context_->checkQueue("objectsForKey");
    return context_->relatedObjects(const_cast<ManagedObject *>(this), relation);
}

void ManagedObject::setValueForKey(const QVariant &value, const QString &key)
{
    if (!checkUsable("setValueForKey"))
        return;
    fireFault();
    if (const int slot = entity_->attribute(key); slot >= 0) {
        setAttribute(slot, value);
        return;
    }
    const RelationLayout *relation = entity_->relation(key);
    // To-many keys are refused here; addObject and removeObject change them.
    if (!relation || relation->kind != RelationKind::ToOne) {
        platform::log(logTag, LogError, QStringLiteral("cannot set \"%1\" of %2").arg(key, entity_->name));
        return;
    }
    setToOne(relation, objectFromValue(value, context_), nullptr);
}

void ManagedObject::setObjectForKey(ManagedObject *object, const QString &key)
{
    setValueForKey(object ? QVariant::fromValue(ObjectHandle {object}) : QVariant(), key);
}

void ManagedObject::setAttribute(int slot, const QVariant &value)
{
    const QString &key = entity_->attributes[size_t(slot)]->name;
    // There is no equality check, so setting the same value again still marks the attribute dirty
    // and announces it.
    announce(key, KeyValueChange::Setting, true);
    values_.setValue(size_t(slot), storedFormOf(value, entity_->attributes[size_t(slot)]->type));
    dirtyValues_.set(size_t(slot));
    markChanged();
    announce(key, KeyValueChange::Setting, false);
}

// quiet names an object whose to-many side is neither touched nor announced; addObject and
// removeObject pass themselves because they announce their own change. The target must share this
// context, be of the destination entity and not be deleted.
void ManagedObject::setToOne(const RelationLayout *relation, ManagedObject *target, const ManagedObject *quiet)
{
    if (target
        && (target->context_ != context_ || !target->entity_->isKindOf(relation->destination) || target->deleted_)) {
        platform::log(
            logTag, LogError, QStringLiteral("%1.%2 cannot take that object").arg(entity_->name, relation->name()));
        return;
    }
    fireFault();
    const qint64 old = toOne_[size_t(relation->slot)];
    const qint64 pk = target ? target->pk_ : 0;
    // Setting the link it already has changes nothing and announces nothing.
    if (old == pk)
        return;
    const RelationLayout *inverse = relation->inverse;
    ManagedObject *oldTarget = old ? context_->objectForKey(relation->destination, old) : nullptr;
    announce(relation->name(), KeyValueChange::Setting, true);
    // If A is linked to B and C to D, setting A's link to D clears B's link if it still points at
    // A, clears C's link because it points at D, and links D back to A.
    if (inverse->kind == RelationKind::ToOne) {
        // One-to-one: the old partners of both sides lose their link.
        if (oldTarget && oldTarget->toOne_[size_t(inverse->slot)] == pk_)
            oldTarget->setToOneAnnounced(inverse, 0);
        if (target) {
            target->fireFault();
            const qint64 previousPk = target->toOne_[size_t(inverse->slot)];
            ManagedObject *previous = previousPk ? context_->objectForKey(inverse->destination, previousPk) : nullptr;
            if (previous && previous != this && previous->toOne_[size_t(relation->slot)] == target->pk_)
                previous->setToOneAnnounced(relation, 0);
            target->setToOneAnnounced(inverse, pk_);
        }
        rawSetToOne(relation->slot, pk);
    } else {
        // With a to-many inverse, that side keeps no added or removed keys for this link, because
        // the link lives in this object's key. The old and new targets are only announced and
        // marked touched around the change.
        if (oldTarget && oldTarget != quiet)
            oldTarget->touchToMany(inverse, KeyValueChange::Removal, true, this);
        if (target && target != quiet)
            target->touchToMany(inverse, KeyValueChange::Insertion, true, this);
        rawSetToOne(relation->slot, pk);
        if (oldTarget && oldTarget != quiet)
            oldTarget->touchToMany(inverse, KeyValueChange::Removal, false, this);
        if (target && target != quiet)
            target->touchToMany(inverse, KeyValueChange::Insertion, false, this);
    }
    announce(relation->name(), KeyValueChange::Setting, false);
}

void ManagedObject::touchToMany(const RelationLayout *relation, KeyValueChange kind, bool prior, ManagedObject *object)
{
    // The touched mark and the change registration happen on the after notice only.
    if (!prior) {
        fireFault();
        toManyState(relation->slot).touched = true;
        markChanged();
    }
    announce(relation->name(), kind, prior, object);
}

void ManagedObject::setToOneAnnounced(const RelationLayout *relation, qint64 pk)
{
    announce(relation->name(), KeyValueChange::Setting, true);
    rawSetToOne(relation->slot, pk);
    announce(relation->name(), KeyValueChange::Setting, false);
}

void ManagedObject::rawSetToOne(int slot, qint64 pk)
{
    fireFault();
    toOne_[size_t(slot)] = pk;
    dirtyToOne_.set(size_t(slot));
    markChanged();
}

void ManagedObject::rawLink(int slot, qint64 pk, bool add)
{
    fireFault();
    ToMany &state = toManyState(slot);
    // An add cancels a pending removal of the same key and a removal cancels a pending add, so
    // adding and then removing key 7 leaves both sets as they were.
    if (add) {
        if (!state.removed.remove(pk))
            state.added.insert(pk);
    } else if (!state.added.remove(pk)) {
        state.removed.insert(pk);
    }
    markChanged();
}

ManagedObject::ToMany &ManagedObject::toManyState(int slot)
{
    // The array is allocated on first use, with one entry for each to-many relationship of the
    // entity.
    if (!toMany_)
        toMany_ = std::make_unique<ToMany[]>(entity_->toManys.size());
    return toMany_[size_t(slot)];
}

void ManagedObject::markChanged()
{
    if (context_)
        context_->registry_.listChanged(this);
}

namespace {

const RelationLayout *toManyRelation(const EntityLayout *entity, const QString &key, const ManagedObject *object)
{
    const RelationLayout *relation = entity->relation(key);
    if (!relation || relation->kind == RelationKind::ToOne) {
        platform::log(logTag, LogError, QStringLiteral("%1 has no to-many relationship \"%2\"").arg(entity->name, key));
        return nullptr;
    }
    // Only the key and the object are checked here; callers check that the object shares this
    // context.
    if (!object || !object->entity()->isKindOf(relation->destination) || object->isDeleted()) {
        platform::log(logTag, LogError, QStringLiteral("%1.%2 cannot take that object").arg(entity->name, key));
        return nullptr;
    }
    return relation;
}

} // namespace

void ManagedObject::addObject(const QString &key, ManagedObject *object)
{
    if (!checkUsable("addObject"))
        return;
    const RelationLayout *relation = toManyRelation(entity_, key, object);
    if (!relation || object->context_ != context_)
        return;
    announce(key, KeyValueChange::Insertion, true, object);
    // A one-to-many link is the object's to-one key. Passing this as quiet stops setToOne from
    // repeating the notices this method sends itself.
    if (relation->kind == RelationKind::OneToMany) {
        object->setToOne(relation->inverse, this, this);
    } else {
        const QString &inverseKey = relation->inverse->name();
        object->announce(inverseKey, KeyValueChange::Insertion, true, this);
        rawLink(relation->slot, object->pk_, true);
        object->rawLink(relation->inverse->slot, pk_, true);
        object->announce(inverseKey, KeyValueChange::Insertion, false, this);
    }
    announce(key, KeyValueChange::Insertion, false, object);
}

void ManagedObject::removeObject(const QString &key, ManagedObject *object)
{
    if (!checkUsable("removeObject"))
        return;
    const RelationLayout *relation = toManyRelation(entity_, key, object);
    if (!relation || object->context_ != context_)
        return;
    announce(key, KeyValueChange::Removal, true, object);
    if (relation->kind == RelationKind::OneToMany) {
        object->fireFault();
        // The link is cleared only when it points at this object; otherwise nothing changes, but
        // the notices are still sent.
        if (object->toOne_[size_t(relation->inverse->slot)] == pk_)
            object->setToOne(relation->inverse, nullptr, this);
    } else {
        const QString &inverseKey = relation->inverse->name();
        object->announce(inverseKey, KeyValueChange::Removal, true, this);
        rawLink(relation->slot, object->pk_, false);
        object->rawLink(relation->inverse->slot, pk_, false);
        object->announce(inverseKey, KeyValueChange::Removal, false, this);
    }
    announce(key, KeyValueChange::Removal, false, object);
}

quint64 ManagedObject::addObserver(const QString &key, Observer observer)
{
    // The observer list is allocated on first use; each token is taken from a per-object counter
    // that only grows.
    if (!observers_)
        observers_ = std::make_unique<Observers>();
    const quint64 token = observers_->nextToken++;
    observers_->entries.push_back(ObserverEntry {token, key, std::move(observer)});
    return token;
}

void ManagedObject::removeObserver(quint64 token)
{
    if (observers_)
        std::erase_if(observers_->entries, [token](const ObserverEntry &entry) { return entry.token == token; });
}

void ManagedObject::announce(const QString &key, KeyValueChange kind, bool prior, ManagedObject *object)
{
    // Objects with no observers skip building the notice.
    if (!isObserved())
        return;
    KeyChangeNotice notice {this, key, kind, prior, {}};
    if (object)
        notice.objects.push_back(object);
    // A copy, so observers may add or remove observers while being told.
    const std::vector<ObserverEntry> observers = observers_->entries;
    for (const ObserverEntry &entry : observers) {
        if (entry.key == key)
            entry.observer(notice);
    }
}

bool ManagedObject::isUpdated() const
{
    // Inserted and deleted objects never count as updated, whatever their dirty marks.
    if (inserted_ || deleted_)
        return false;
    if (dirtyValues_.any() || dirtyToOne_.any())
        return true;
    const std::span<const ToMany> states = toManyStates();
    return std::any_of(states.begin(), states.end(),
        [](const ToMany &state) { return state.touched || !state.added.isEmpty() || !state.removed.isEmpty(); });
}

QStringList ManagedObject::changedKeys() const
{
    // Keys come in a fixed order: attributes first, then to-one relationships, then touched or
    // edited to-many relationships.
    QStringList keys;
    if (!entity_)
        return keys;
    for (size_t i = 0; i < dirtyValues_.size(); ++i) {
        if (dirtyValues_[i])
            keys.append(entity_->attributes[i]->name);
    }
    for (size_t i = 0; i < dirtyToOne_.size(); ++i) {
        if (dirtyToOne_[i])
            keys.append(entity_->toOnes[i]->name());
    }
    const std::span<const ToMany> states = toManyStates();
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i].touched || !states[i].added.isEmpty() || !states[i].removed.isEmpty())
            keys.append(entity_->toManys[i]->name());
    }
    return keys;
}

QVariantMap ManagedObject::changedValues() const
{
    QVariantMap values;
    for (size_t i = 0; i < dirtyValues_.size(); ++i) {
        if (dirtyValues_[i])
            values.insert(entity_->attributes[i]->name, values_.value(i));
    }
    for (size_t i = 0; i < dirtyToOne_.size(); ++i) {
        if (!dirtyToOne_[i])
            continue;
        const RelationLayout *relation = entity_->toOnes[i];
        ManagedObject *target
            = toOne_[i] && context_ ? context_->objectForKey(relation->destination, toOne_[i]) : nullptr;
        // To-one values are given as ObjectIDs, and nil when the link is cleared or cannot be
        // resolved; to-many relationships are left out.
        values.insert(relation->name(), target ? QVariant::fromValue(target->objectID()) : QVariant());
    }
    return values;
}

void ManagedObject::clearChanges()
{
    inserted_ = false;
    dirtyValues_.clear();
    dirtyToOne_.clear();
    for (ToMany &state : toManyStates()) {
        // With a base list, removed keys leave it and added keys join it; without one, the pending
        // sets are just dropped.
        if (state.base) {
            std::erase_if(*state.base, [&](qint64 pk) { return state.removed.contains(pk); });
            for (qint64 pk : std::as_const(state.added))
                state.base->push_back(pk);
            // Sorting keeps the base ordered by key after the appends.
            std::sort(state.base->begin(), state.base->end());
        }
        state.added.clear();
        state.removed.clear();
        state.touched = false;
    }
}

} // namespace platform::objectstore

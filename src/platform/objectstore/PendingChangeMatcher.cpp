/*
 * Answers a context's fetches, key fetches, counts and group counts as if its unsaved changes were
 * already written. For each query, pendingFor gathers the context's changed objects of the queried
 * table, plus the owners that reach changed related records through the query's key paths. When
 * nothing is pending, the query goes through the context to the level below unchanged. Otherwise
 * the level below is asked without the window, its rows for pending keys are dropped, and the
 * pending objects that match in memory are added. The merged list is then sorted and windowed
 * here, and the registry turns read rows into objects.
 */
#include "platform/objectstore/PendingChangeMatcher.h"

#include "platform/foundation/ErrorText.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PredicateTree.h"

#include <QHash>

#include <algorithm>
#include <unordered_set>

namespace platform::objectstore {

namespace {

// The window is applied again after merging, so the level below must return every row up to the
// window's end, plus `extra` more, since each pending key dropped afterwards may have held a
// place. For example, offset 20, limit 10 and 3 pending keys give offset 0, limit 33. A limit of 0
// stays 0, which applyWindow treats as no limit.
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
    // A related object is replaced by its primary key, so two records are ordered by the number
    // rather than by the handle.
    if (value.typeId() == qMetaTypeId<ObjectHandle>())
        return value.value<ObjectHandle>().object->objectID().primaryKey;
    return value;
}

void sortObjects(std::vector<ManagedObject *> &objects, const std::vector<SortDescriptor> &descriptors)
{
    // With no descriptors, the merged list is ordered by primary key alone.
    if (descriptors.empty()) {
        std::sort(objects.begin(), objects.end(),
            [](const ManagedObject *a, const ManagedObject *b) { return a->primaryKey() < b->primaryKey(); });
        return;
    }
    // Each object's sort values are read once up front, so the comparator does not walk key paths
    // on every comparison.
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
        // Ties fall back to the primary key, which gives a total order: equal sort values still
        // land in a fixed order, so the window cuts in the same place each time.
        return a.object->primaryKey() < b.object->primaryKey();
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        objects[i] = keyed[i].object;
}

void collectKeyPaths(const Predicate *predicate, std::vector<QStringList> &paths)
{
    // Key paths come from both sides of each comparison, and compound predicates are recursed
    // into; other predicate kinds add no paths.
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
    // A path of one component reads only the record's own value, and a change to that value
    // already puts the record in its own table's changed list.
    std::erase_if(paths, [](const QStringList &path) { return path.size() < 2; });
    return paths;
}

// Groups of values compared as the store compares them: by type and value,
// related records by their key.
QString groupSignature(const QVariant &value)
{
    // Object IDs group by their URI form, so the same record reached from two objects falls into
    // one group.
    if (value.typeId() == qMetaTypeId<ObjectID>())
        return value.value<ObjectID>().uriRepresentation().toString();
    // Bytes go by their hex text, and other values carry their type id, so the integer 1 and the
    // string "1" form two groups.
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
    // A new signature takes the next position in `groups`, so groups keep the order in which their
    // first member was met.
    index.insert(signature, groups.size());
    groups.push_back({value, 1});
}

} // namespace

PendingChangeMatcher::PendingChangeMatcher(ManagedObjectContext &context, ObjectRegistry &registry)
    : context_(context)
    , registry_(registry)
{
}

// The query's records to judge here rather than below: those changed here,
// and those whose related records, read through the query's key paths
// ("metadata.dateImported", "ANY tags.name"), are changed here, since the
// level below would judge and order them by the related records' old values.
std::vector<ManagedObject *> PendingChangeMatcher::pendingFor(const RecordQuery &query)
{
    // With no unsaved changes in the context, everything can be judged below.
    if (!registry_.hasChanges())
        return {};
    // This is a copy, because owners found through key paths are appended to it.
    std::vector<ManagedObject *> pending = registry_.changedIn(query.entity->tableIndex);
    // Owners reached through several paths or several changed records are listed only once.
    std::unordered_set<ManagedObject *> listed(pending.begin(), pending.end());
    for (const QStringList &path : hoppingKeyPaths(query)) {
        std::vector<const RelationLayout *> hops;
        const EntityLayout *entity = query.entity;
        // A relationship that ends the path (or is counted) reads no value
        // of the related records; changing membership changes the owner.
        for (qsizetype i = 0; i + 1 < path.size() && path[i + 1] != QLatin1String("@count"); ++i) {
            const RelationLayout *relation = entity->relation(path[i]);
            // A relationship with no inverse cannot be walked back, so this path's deeper hops are
            // not considered.
            if (!relation || !relation->inverse)
                break;
            hops.push_back(relation);
            entity = relation->destination;
            // At each depth, the changed objects of that hop's destination table are walked back
            // through every hop so far. For "a.b.c", changes in the table of a and in the table of
            // b both reach the queried records.
            const std::vector<ManagedObject *> changed = registry_.changedIn(entity->tableIndex);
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
std::vector<ManagedObject *> PendingChangeMatcher::ownersThrough(
    ManagedObject *changed, const std::vector<const RelationLayout *> &hops)
{
    std::vector<ManagedObject *> current {changed};
    // Hops are walked from last to first, each step replacing the set with the objects that point
    // at it. The walk stops early once no object is left.
    for (auto hop = hops.rbegin(); hop != hops.rend() && !current.empty(); ++hop) {
        const RelationLayout *back = (*hop)->inverse;
        std::vector<ManagedObject *> previous;
        for (ManagedObject *object : current) {
            // Deleted objects, and objects not of the hop's destination kind, lead to no owner.
            if (object->deleted_ || !object->entity_->isKindOf((*hop)->destination))
                continue;
            if (back->kind != RelationKind::ToOne) {
                // For a to-many inverse, the context supplies the related objects as it currently
                // sees them, unsaved links included.
                const std::vector<ManagedObject *> owners = context_.relatedObjects(object, back);
                previous.insert(previous.end(), owners.begin(), owners.end());
                continue;
            }
            // The to-one key is read from the object's loaded values, so a fault is fired first. A
            // key of 0 means there is no owner.
            object->fireFault();
            const qint64 pk = object->toOne_[size_t(back->slot)];
            if (ManagedObject *owner = pk ? context_.objectForKey(back->destination, pk) : nullptr)
                previous.push_back(owner);
        }
        current = std::move(previous);
    }
    return current;
}

bool PendingChangeMatcher::ownerIsNewHere(const RecordQuery &query) const
{
    // Only a query scoped to an owner can have an owner that is new.
    if (!query.ownerRelation)
        return false;
    const ManagedObject *owner = registry_.find(query.ownerRelation->inverse->destination, query.ownerPk);
    // An owner inserted in this context and not yet saved cannot own any record below, so the
    // level below is not asked.
    return owner && owner->inserted_;
}

bool PendingChangeMatcher::matches(ManagedObject *object, const RecordQuery &query)
{
    // Deleted objects never match, and neither do objects outside the queried entity or its
    // sub-entities.
    if (object->deleted_ || !object->entity_->isKindOf(query.entity))
        return false;
    object->fireFault();
    // For an owned query, the object's to-one back to the owner must point at the query's owner.
    if (query.ownerRelation && object->toOne_[size_t(query.ownerRelation->inverse->slot)] != query.ownerPk)
        return false;
    // With no predicate, every remaining object matches. The predicate is evaluated against the
    // object's current in-memory values.
    return !query.predicate || query.predicate->evaluate(QVariant::fromValue(ObjectHandle {object}));
}

bool PendingChangeMatcher::fetchObjects(const RecordQuery &query, std::vector<ManagedObject *> &out, QString *error)
{
    // The members of a many-to-many owner come from the context, which already holds unsaved
    // links. A missing owner gives an empty result and still succeeds.
    if (query.ownerRelation && query.ownerRelation->kind == RelationKind::ManyToMany) {
        ManagedObject *owner = context_.objectForKey(query.ownerRelation->inverse->destination, query.ownerPk);
        if (owner)
            out = context_.relatedObjects(owner, query.ownerRelation);
        return true;
    }
    const std::vector<ManagedObject *> pending = pendingFor(query);
    const bool skipBelow = ownerIsNewHere(query);
    std::vector<Snapshot> rows;
    // When nothing is pending, the level below's order and window are final. When the owner is new
    // here, nothing is read and the call succeeds with no rows.
    if (pending.empty()) {
        if (skipBelow || !context_.belowFetch(query, false, rows, error))
            return skipBelow;
        out.reserve(rows.size());
        // The registry is grown once for every row, rather than once per materialized object.
        registry_.makeRoomFor(rows.size());
        for (Snapshot &row : rows)
            out.push_back(registry_.materialize(std::move(row), false));
        return true;
    }
    // From here on, the below rows and the pending objects are merged, so the order and window are
    // applied here.
    if (!belowFetchExceptPending(query, pending, false, rows, error))
        return false;
    for (Snapshot &row : rows)
        out.push_back(registry_.materialize(std::move(row), false));
    for (ManagedObject *object : pending) {
        if (matches(object, query))
            out.push_back(object);
    }
    sortObjects(out, query.sortDescriptors);
    // The window is cut only after the sort, because pending objects may fall anywhere in the
    // order.
    applyWindow(out, query.offset, query.limit);
    return true;
}

bool PendingChangeMatcher::belowFetchExceptPending(const RecordQuery &query,
    const std::vector<ManagedObject *> &pending, bool keysOnly, std::vector<Snapshot> &rows, QString *error)
{
    // When the owner is new here, `rows` stays empty and only pending objects can match.
    if (!ownerIsNewHere(query) && !context_.belowFetch(unwindowed(query, pending.size()), keysOnly, rows, error))
        return false;
    std::unordered_set<qint64> pendingKeys;
    for (ManagedObject *object : pending)
        pendingKeys.insert(object->pk_);
    // The rows of pending records are dropped: either the in-memory object replaces the row, or
    // the object leaves the result when it no longer matches.
    std::erase_if(rows, [&](const Snapshot &row) { return pendingKeys.count(row.pk) != 0; });
    return true;
}

bool PendingChangeMatcher::fetchKeys(const RecordQuery &query, std::vector<Snapshot> &out, QString *error)
{
    const std::vector<ManagedObject *> pending = pendingFor(query);
    const bool manyToMany = query.ownerRelation && query.ownerRelation->kind == RelationKind::ManyToMany;
    // Sorting merged keys by descriptors needs object values, and a many-to-many owner's members
    // come from the context, so both cases go through fetchObjects.
    if (manyToMany || (!pending.empty() && !query.sortDescriptors.empty())) {
        std::vector<ManagedObject *> objects;
        if (!fetchObjects(query, objects, error))
            return false;
        for (ManagedObject *object : objects)
            out.push_back(Snapshot {object->entity_, object->pk_, {}, {}});
        return true;
    }
    if (pending.empty())
        return ownerIsNewHere(query) || context_.belowFetch(query, true, out, error);
    std::vector<Snapshot> rows;
    if (!belowFetchExceptPending(query, pending, true, rows, error))
        return false;
    for (Snapshot &row : rows)
        out.push_back(std::move(row));
    for (ManagedObject *object : pending) {
        if (matches(object, query))
            out.push_back(Snapshot {object->entity_, object->pk_, {}, {}});
    }
    // The merged keys are put in primary-key order before the window is cut.
    std::sort(out.begin(), out.end(), [](const Snapshot &a, const Snapshot &b) { return a.pk < b.pk; });
    applyWindow(out, query.offset, query.limit);
    return true;
}

bool PendingChangeMatcher::count(const RecordQuery &query, qint64 &count, QString *error)
{
    // A count ignores the window and the order, so both are cleared before anything is asked.
    RecordQuery all = query;
    all.offset = 0;
    all.limit = 0;
    all.sortDescriptors.clear();
    // An owned query goes through fetchKeys even when nothing is pending, because that path
    // handles owners that are new here and many-to-many owners.
    if (pendingFor(all).empty() && !all.ownerRelation)
        return context_.belowCount(all, count, error);
    std::vector<Snapshot> keys;
    if (!fetchKeys(all, keys, error))
        return false;
    count = qint64(keys.size());
    return true;
}

bool PendingChangeMatcher::countGroups(
    const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error)
{
    if (pendingFor(query).empty() && !query.ownerRelation)
        return context_.belowCountGroups(query, groupKey, groups, error);
    // The group key must be an attribute, a to-one relationship or a many-to-many relationship; a
    // one-to-many relationship is refused.
    const bool attribute = query.entity->attribute(groupKey) >= 0;
    const RelationLayout *relation = query.entity->relation(groupKey);
    if (!attribute && (!relation || relation->kind == RelationKind::OneToMany)) {
        setError(error, QStringLiteral("cannot group %1 by \"%2\"").arg(query.entity->name, groupKey));
        return false;
    }
    std::vector<ManagedObject *> objects;
    if (!fetchObjects(query, objects, error))
        return false;
    // Maps each group's signature to its position in `groups`.
    QHash<QString, size_t> index;
    for (ManagedObject *object : objects) {
        if (attribute) {
            addToGroup(groups, index, object->valueForKey(groupKey));
        } else if (relation->kind == RelationKind::ToOne) {
            ManagedObject *related = object->objectForKey(groupKey);
            // Objects with no to-one target are counted in one group keyed by a null value.
            addToGroup(groups, index, related ? QVariant::fromValue(related->objectID()) : QVariant());
        } else {
            // An object counts once in each group of its many-to-many members, and an object with
            // no members counts in no group.
            for (ManagedObject *related : object->objectsForKey(groupKey))
                addToGroup(groups, index, QVariant::fromValue(related->objectID()));
        }
    }
    return true;
}

} // namespace platform::objectstore

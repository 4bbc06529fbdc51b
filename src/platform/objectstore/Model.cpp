/*
 * Describes an object model as a list of entities, each optionally naming a parent, and answers
 * name lookups that climb those parent links. Lookups scan `entities_` in insertion order, so the
 * first entity with a name wins. `validate()` reports the first problem it finds, or an empty
 * string when there is none. It checks duplicate entity names over the whole list before running
 * any per-entity check, which in turn relies on the parent, property and inverse lookups defined
 * above it. Factories are kept by entity name and found by walking up the parent chain, so a
 * sub-entity uses its nearest ancestor's factory.
 */
#include "platform/objectstore/Model.h"

#include <QRegularExpression>
#include <QSet>

namespace platform::objectstore {

Model::Model(QString name, int version)
    : name_(std::move(name))
    , version_(version)
{
}

Model &Model::addEntity(EntityDescription entity)
{
    // Nothing is checked here, so a duplicate name is accepted until `validate()` reports it;
    // until then `entity()` resolves the name to the earlier entry.
    entities_.push_back(std::move(entity));
    return *this;
}

const EntityDescription *Model::entity(const QString &name) const
{
    // Linear scan by name, so an unknown name or one shadowed by an earlier duplicate never
    // reaches a later entry.
    for (const EntityDescription &entity : entities_) {
        if (entity.name == name)
            return &entity;
    }
    return nullptr;
}

const AttributeDescription *Model::attribute(const QString &entityName, const QString &name) const
{
    // Climbs from the entity to its parents, so the entity's own property is found before an
    // inherited one of the same name. The break stops at the root without looking up its empty
    // parent name.
    for (const EntityDescription *e = entity(entityName); e; e = entity(e->parent)) {
        for (const AttributeDescription &attribute : e->attributes) {
            if (attribute.name == name)
                return &attribute;
        }
        if (e->parent.isEmpty())
            break;
    }
    return nullptr;
}

const RelationshipDescription *Model::relationship(const QString &entityName, const QString &name) const
{
    // Same parent-chain climb as `attribute()`, over relationships instead of attributes.
    for (const EntityDescription *e = entity(entityName); e; e = entity(e->parent)) {
        for (const RelationshipDescription &relationship : e->relationships) {
            if (relationship.name == name)
                return &relationship;
        }
        if (e->parent.isEmpty())
            break;
    }
    return nullptr;
}

QStringList Model::entityAndSubentities(const QString &entityName) const
{
    QStringList result {entityName};
    // Breadth-first search over a list that grows while it is read: the index loop also visits
    // names appended during the scan, and the `contains` test stops repeats and cycles. With B's
    // parent A and C's parent B, "A" gives [A, B, C]; an unknown name gives just that name.
    for (qsizetype i = 0; i < result.size(); ++i) {
        for (const EntityDescription &e : entities_) {
            if (e.parent == result[i] && !result.contains(e.name))
                result.append(e.name);
        }
    }
    return result;
}

QString Model::rootEntity(const QString &entityName) const
{
    QString current = entityName;
    QSet<QString> seen;
    // Follows parent names upward, and `seen` ends the walk on a cycle. With C→B→A this returns
    // "A"; if a parent is not an entity, that parent's name is returned as it stands.
    for (const EntityDescription *e = entity(current); e && !e->parent.isEmpty() && !seen.contains(e->name);
         e = entity(current)) {
        seen.insert(e->name);
        current = e->parent;
    }
    return current;
}

bool Model::isKindOf(const QString &entityName, const QString &ancestor) const
{
    QSet<QString> seen;
    // An entity counts as a kind of itself. `seen` ends the walk on a cycle, and an unknown name
    // gives false.
    for (const EntityDescription *e = entity(entityName); e && !seen.contains(e->name); e = entity(e->parent)) {
        if (e->name == ancestor)
            return true;
        seen.insert(e->name);
    }
    return false;
}

namespace {

bool isIdentifier(const QString &name)
{
    // One letter or underscore, then letters, digits or underscores; "2x" and "a-b" fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString checkParents(const Model &model, const EntityDescription &entity)
{
    // `seen` starts with the entity itself, so any loop in its chain is reported against it. For
    // A→B→C→B, B is met twice and the message says A inherits from itself.
    QSet<QString> seen {entity.name};
    for (QString parent = entity.parent; !parent.isEmpty();) {
        const EntityDescription *p = model.entity(parent);
        if (!p)
            return QStringLiteral("entity %1 has unknown parent %2").arg(entity.name, parent);
        if (seen.contains(p->name))
            return QStringLiteral("entity %1 inherits from itself").arg(entity.name);
        seen.insert(p->name);
        parent = p->parent;
    }
    return {};
}

QString checkRelationship(const Model &model, const EntityDescription &entity, const RelationshipDescription &r)
{
    if (!model.entity(r.destination))
        return QStringLiteral("%1.%2 has unknown destination %3").arg(entity.name, r.name, r.destination);
    if (r.inverse.isEmpty())
        return QStringLiteral("%1.%2 has no inverse").arg(entity.name, r.name);
    // The inverse may be declared on the destination or on one of its parents.
    const RelationshipDescription *inverse = model.relationship(r.destination, r.inverse);
    if (!inverse)
        return QStringLiteral("%1.%2 names unknown inverse %3.%4").arg(entity.name, r.name, r.destination, r.inverse);
    // Both ends must point at each other: for Note.folder with inverse Folder.notes, `notes` must
    // name `folder` as its inverse, and its destination must be Note or an ancestor of Note.
    if (inverse->inverse != r.name || !model.isKindOf(entity.name, inverse->destination))
        return QStringLiteral("%1.%2 and %3.%4 are not each other's inverse")
            .arg(entity.name, r.name, r.destination, r.inverse);
    return {};
}

QString checkEntity(const Model &model, const EntityDescription &entity)
{
    if (!isIdentifier(entity.name))
        return QStringLiteral("bad entity name \"%1\"").arg(entity.name);
    if (QString error = checkParents(model, entity); !error.isEmpty())
        return error;
    QSet<QString> names;
    // One name set covers attributes and relationships together, and a name may not reuse any
    // property inherited from a parent.
    auto addName = [&](const QString &name) -> QString {
        if (!isIdentifier(name))
            return QStringLiteral("bad property name \"%1\" in %2").arg(name, entity.name);
        if (names.contains(name)
            || (entity.parent.size()
                && (model.attribute(entity.parent, name) || model.relationship(entity.parent, name))))
            return QStringLiteral("duplicate property %1 in %2").arg(name, entity.name);
        names.insert(name);
        return {};
    };
    for (const AttributeDescription &attribute : entity.attributes) {
        if (QString error = addName(attribute.name); !error.isEmpty())
            return error;
    }
    for (const RelationshipDescription &relationship : entity.relationships) {
        if (QString error = addName(relationship.name); !error.isEmpty())
            return error;
        if (QString error = checkRelationship(model, entity, relationship); !error.isEmpty())
            return error;
    }
    for (const QStringList &index : entity.compoundIndexes) {
        for (const QString &key : index) {
            // A key may be an attribute or a to-one relationship, including inherited ones; a
            // to-many relationship is rejected.
            const RelationshipDescription *r = model.relationship(entity.name, key);
            if (!model.attribute(entity.name, key) && !(r && !r->toMany))
                return QStringLiteral("index of %1 names unknown key %2").arg(entity.name, key);
        }
    }
    return {};
}

} // namespace

QString Model::validate() const
{
    if (name_.isEmpty())
        return QStringLiteral("the model has no name");
    QSet<QString> names;
    // Done before any per-entity check, because those checks look entities up by name and would
    // only ever see the first of two duplicates.
    for (const EntityDescription &entity : entities_) {
        if (names.contains(entity.name))
            return QStringLiteral("duplicate entity %1").arg(entity.name);
        names.insert(entity.name);
    }
    for (const EntityDescription &entity : entities_) {
        if (QString error = checkEntity(*this, entity); !error.isEmpty())
            return error;
    }
    return {};
}

Model &Model::setObjectFactory(const QString &entityName, ManagedObjectFactory factory)
{
    factories_.insert(entityName, std::move(factory));
    return *this;
}

ManagedObjectFactory Model::objectFactory(const QString &entityName) const
{
    // Bounded by the entity count, so a cycle in an unchecked model ends.
    const EntityDescription *e = entity(entityName);
    // Returns the factory of the nearest entity in the chain that has one, and skips the walk
    // entirely when no factories are set. An empty function means the caller must use its own
    // default.
    for (size_t step = 0; e && !factories_.isEmpty() && step < entities_.size(); ++step, e = entity(e->parent)) {
        if (auto it = factories_.find(e->name); it != factories_.end())
            return *it;
    }
    return {};
}

} // namespace platform::objectstore

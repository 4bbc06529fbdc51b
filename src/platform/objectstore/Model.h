#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace platform::objectstore {

class ManagedObject;
// Makes the record object of an entity (a subclass of ManagedObject).
using ManagedObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;

enum class AttributeType { String, Boolean, Integer16, Integer32, Integer64, Double, Date, Binary };
enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

// One stored value of an entity.
struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    QVariant defaultValue; // invalid: none (booleans then read NO, numbers 0 only when set)
    bool indexed = false;
};

// One relationship of an entity; `inverse` names the relationship on the
// destination that mirrors it.
struct RelationshipDescription {
    QString name;
    QString destination;
    QString inverse;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
};

// An entity: its properties and, for a sub-entity, the name of its parent.
// A sub-entity inherits its parent's properties and shares its parent's table.
struct EntityDescription {
    QString name;
    QString parent;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;
    // Extra indexes over the entity's table, each a list of attribute or
    // to-one relationship names (e.g. {"isTrash", "node"}).
    std::vector<QStringList> compoundIndexes;
};

// The object model: a named, versioned set of entities. Built in code.
class Model {
public:
    Model(QString name, int version);

    Model &addEntity(EntityDescription entity);

    QString name() const { return name_; }
    int version() const { return version_; }
    const std::vector<EntityDescription> &entities() const { return entities_; }

    const EntityDescription *entity(const QString &name) const;
    // Properties of `entity` including those inherited from its parents.
    const AttributeDescription *attribute(const QString &entity, const QString &name) const;
    const RelationshipDescription *relationship(const QString &entity, const QString &name) const;
    // The entity and every entity derived from it, directly or not.
    QStringList entityAndSubentities(const QString &entity) const;
    // The top of the entity's inheritance chain (whose table it lives in).
    QString rootEntity(const QString &entity) const;
    bool isKindOf(const QString &entity, const QString &ancestor) const;
    // Checks names, destinations and inverses; empty when the model is sound.
    QString validate() const;

    // Record classes: objects of `entity` (and of its sub-entities without a
    // factory of their own) are made by `factory`.
    Model &setObjectFactory(const QString &entity, ManagedObjectFactory factory);
    ManagedObjectFactory objectFactory(const QString &entity) const;

private:
    QString name_;
    int version_;
    std::vector<EntityDescription> entities_;
    QHash<QString, ManagedObjectFactory> factories_;
};

} // namespace platform::objectstore

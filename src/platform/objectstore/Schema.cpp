/*
 * Turns model names into the SQLite names that the layout rules prescribe. Table names go through
 * the root entity, so sub-entities share one table. joinTable names a pair's table from the entity
 * that declares each side, so asking from either side gives the same table and the two sides agree
 * on which one is "src".
 */
#include "platform/objectstore/Schema.h"

#include "platform/objectstore/TextFolding.h"

namespace platform::objectstore::schema {

QString tableName(const Model &model, const QString &entity)
{
    return QStringLiteral("t_") + model.rootEntity(entity);
}

QString attributeColumn(const QString &attribute)
{
    return QStringLiteral("a_") + attribute;
}

QString foldedColumn(const QString &attribute)
{
    return QStringLiteral("f_") + attribute;
}

bool hasFoldedColumn(const AttributeDescription &attribute)
{
    return attribute.indexed && attribute.type == AttributeType::String;
}

int foldedColumnFlags()
{
    return textfolding::CaseInsensitive | textfolding::DiacriticInsensitive;
}

QString toOneColumn(const QString &relationship)
{
    return QStringLiteral("r_") + relationship;
}

namespace {

// The entity that declares `relationship` among `entity` and its parents.
QString declaringEntity(const Model &model, const QString &entity, const QString &relationship)
{
    // Climbs from `entity` through its parents, stopping at one with no parent. If no entity
    // declares the relationship, the given entity is returned.
    for (const EntityDescription *e = model.entity(entity); e; e = model.entity(e->parent)) {
        for (const RelationshipDescription &r : e->relationships) {
            if (r.name == relationship)
                return e->name;
        }
        if (e->parent.isEmpty())
            break;
    }
    return entity;
}

} // namespace

JoinTable joinTable(const Model &model, const QString &entity, const RelationshipDescription &relationship)
{
    const QString own = declaringEntity(model, entity, relationship.name) + QLatin1Char('.') + relationship.name;
    const QString other = declaringEntity(model, relationship.destination, relationship.inverse) + QLatin1Char('.')
        + relationship.inverse;
    // Example: for Book.tags and its inverse Tag.books, "Book.tags" sorts first, so the table is
    // j_Book_tags and Book is src. Asked from Tag, own is "Tag.books", which sorts after, so
    // ownerIsSource is false for the same table.
    const bool ownerIsSource = own <= other;
    const QString first = ownerIsSource ? own : other;
    JoinTable table;
    table.table = QStringLiteral("j_") + QString(first).replace(QLatin1Char('.'), QLatin1Char('_'));
    table.ownerIsSource = ownerIsSource;
    return table;
}

bool isManyToMany(const Model &model, const QString &, const RelationshipDescription &relationship)
{
    if (!relationship.toMany)
        return false;
    const RelationshipDescription *inverse = model.relationship(relationship.destination, relationship.inverse);
    return inverse && inverse->toMany;
}

} // namespace platform::objectstore::schema

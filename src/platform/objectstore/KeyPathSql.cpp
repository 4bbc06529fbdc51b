/*
 * Compiles dotted key paths into SQL expressions over the store's tables. resolve walks the keys
 * from a scope. An attribute ends the path with its column. A to-one relationship moves the scope
 * through its foreign key, either joined through Aliases or read by a sub-select. A to-many
 * relationship ends the walk as a count, or as a ToMany result for the caller to build on. Every
 * model name passes through checked, and only the first error is kept. One Aliases object shared
 * across a statement keeps its aliases distinct.
 */
#include "platform/objectstore/KeyPathSql.h"

#include "platform/objectstore/Schema.h"

#include <QRegularExpression>

namespace platform::objectstore {

namespace keypathsql {

namespace {

// Names come from the model, never from predicate text, but a model that was
// not validated must still not put anything but a plain name into SQL.
bool isPlainIdentifier(const QString &name)
{
    // "a_title" matches; "a title", "1a" and an empty name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString checked(const QString &identifier, QString *error)
{
    if (isPlainIdentifier(identifier))
        return identifier;
    // Only the first error is recorded. The "invalid" placeholder keeps the SQL text whole while
    // the error marks the result as failed.
    if (error && error->isEmpty())
        *error = QStringLiteral("the model name \"%1\" cannot be used in SQL").arg(identifier);
    return QStringLiteral("invalid");
}

QString tableOf(const Model &model, const QString &entity, QString *error)
{
    return checked(schema::tableName(model, entity), error);
}

// A column of the scope's row: read directly when the row is in the FROM
// clause, else by its primary key.
QString columnOf(const Model &model, const Scope &scope, const QString &column, Aliases &aliases, QString *error)
{
    // With row alias "t0" this gives "t0.<column>". Without one it gives "(SELECT t3.<column> FROM
    // <table> t3 WHERE t3.pk = <pk>)", with a fresh alias each time.
    const QString name = checked(column, error);
    if (!scope.rowAlias.isEmpty())
        return scope.rowAlias + u'.' + name;
    const QString alias = aliases.next();
    return QStringLiteral("(SELECT %1.%2 FROM %3 %1 WHERE %1.pk = %4)")
        .arg(alias, name, tableOf(model, scope.entity, error), scope.pkExpression);
}

Resolved failure(const QString &message)
{
    Resolved resolved;
    resolved.error = message;
    return resolved;
}

Resolved countOf(const Model &model, const Scope &owner, const RelationshipDescription &relationship, Aliases &aliases)
{
    // A count needs only the owner column, so the destination row is not joined.
    const ToManySource source = toManySource(model, owner.entity, relationship, false, aliases);
    Resolved resolved;
    resolved.kind = Resolved::Kind::Count;
    resolved.error = source.error;
    resolved.expression = QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2 = %3)")
                              .arg(source.from, source.ownerColumn, owner.pkExpression);
    // The existence test uses the same rows as the count but can stop at the first one.
    resolved.existence = QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 = %3)")
                             .arg(source.from, source.ownerColumn, owner.pkExpression);
    return resolved;
}

Resolved toMany(const Scope &owner, const RelationshipDescription &relationship, const QStringList &rest)
{
    Resolved resolved;
    resolved.kind = Resolved::Kind::ToMany;
    // A ToMany result carries the owner's pk and the remaining keys, so the caller can build its
    // own sub-select over the relationship.
    resolved.expression = owner.pkExpression;
    resolved.entity = owner.entity;
    resolved.relationship = &relationship;
    resolved.rest = rest;
    return resolved;
}

// Past a joinable row a to-one hop that reads the destination's columns
// joins it; a last hop needs only the foreign key, which is the pk.
Scope toOneHop(const Model &model, const Scope &scope, const RelationshipDescription &relationship, bool last,
    Aliases &aliases, QString *error)
{
    // The foreign key is read from the current row. From a scope that is not joinable, or on the
    // last hop, the new scope has no row alias, so its columns are read later by sub-select. From
    // a joinable row, "metadata.dateImported" joins the metadata row once as j1 and reads
    // j1.<column>.
    const QString foreignKey = columnOf(model, scope, schema::toOneColumn(relationship.name), aliases, error);
    if (!scope.joinable || last)
        return Scope {relationship.destination, foreignKey, {}};
    const QString alias = aliases.joined(tableOf(model, relationship.destination, error), foreignKey);
    return Scope {relationship.destination, foreignKey, alias, true};
}

} // namespace

QString Aliases::joined(const QString &table, const QString &foreignKey)
{
    // Joins are keyed by the foreign-key expression, so a key path used twice reuses one alias.
    // "j" aliases count joins and never clash with next()'s "t" aliases. LEFT JOIN keeps rows
    // whose foreign key is null.
    const auto known = joinedByForeignKey_.constFind(foreignKey);
    if (known != joinedByForeignKey_.cend())
        return *known;
    const QString alias = QStringLiteral("j%1").arg(joinedByForeignKey_.size() + 1);
    joinedByForeignKey_.insert(foreignKey, alias);
    joins_ += QStringLiteral(" LEFT JOIN %1 %2 ON %2.pk = %3").arg(table, alias, foreignKey);
    return alias;
}

Resolved resolve(const Model &model, const Scope &scope, const QStringList &keyPath, Aliases &aliases)
{
    Scope current = scope;
    QString error;
    for (qsizetype i = 0; i < keyPath.size(); ++i) {
        const QString &key = keyPath[i];
        const bool last = i + 1 == keyPath.size();
        // Each step checks the entity reached so far, so a relationship to an unknown entity fails
        // at the next key.
        if (!model.entity(current.entity))
            return failure(QStringLiteral("unknown entity \"%1\"").arg(current.entity));
        // @count is valid only right after a to-many key, which returns before reaching here.
        if (key == u"@count")
            return failure(QStringLiteral("@count needs a to-many relationship in \"%1\"").arg(keyPath.join(u'.')));
        if (const AttributeDescription *attribute = model.attribute(current.entity, key)) {
            if (!last)
                return failure(QStringLiteral("\"%1\" of entity %2 is an attribute and has no key \"%3\"")
                                   .arg(key, current.entity, keyPath[i + 1]));
            Resolved resolved;
            resolved.kind = Resolved::Kind::Attribute;
            resolved.attribute = attribute;
            resolved.expression = columnOf(model, current, schema::attributeColumn(attribute->name), aliases, &error);
            // A folded column is offered only on a row in the FROM clause; a sub-selected row
            // leaves it empty.
            if (schema::hasFoldedColumn(*attribute) && !current.rowAlias.isEmpty())
                resolved.foldedExpression
                    = columnOf(model, current, schema::foldedColumn(attribute->name), aliases, &error);
            resolved.error = error;
            return resolved;
        }
        const RelationshipDescription *relationship = model.relationship(current.entity, key);
        if (!relationship)
            return failure(QStringLiteral("unknown key \"%1\" for entity %2 in key path \"%3\"")
                               .arg(key, current.entity, keyPath.join(u'.')));
        if (relationship->toMany) {
            const QStringList rest = keyPath.mid(i + 1);
            if (rest == QStringList {QStringLiteral("@count")})
                return countOf(model, current, *relationship, aliases);
            return toMany(current, *relationship, rest);
        }
        current = toOneHop(model, current, *relationship, last, aliases, &error);
    }
    // Reached after a final to-one hop, the result is that row's pk. An empty key path gives the
    // scope's own row.
    Resolved resolved;
    resolved.kind = Resolved::Kind::Object;
    resolved.expression = current.pkExpression;
    resolved.entity = current.entity;
    resolved.error = error;
    return resolved;
}

ToManySource toManySource(const Model &model, const QString &ownerEntity, const RelationshipDescription &relationship,
    bool needRow, Aliases &aliases)
{
    ToManySource source;
    const QString &destination = relationship.destination;
    // The inverse is required: destination rows point back to the owner through its column or join
    // table.
    const RelationshipDescription *inverse = model.relationship(destination, relationship.inverse);
    if (!inverse) {
        source.error = QStringLiteral("relationship %1.%2 has no inverse").arg(ownerEntity, relationship.name);
        return source;
    }
    const QString destinationTable = tableOf(model, destination, &source.error);
    // With a to-one inverse, the destination table holds the owner's key: "FROM <table> t1 WHERE
    // t1.<inverse column> = owner".
    if (!inverse->toMany) {
        const QString alias = aliases.next();
        source.from = destinationTable + u' ' + alias;
        source.ownerColumn = alias + u'.' + checked(schema::toOneColumn(inverse->name), &source.error);
        source.element = Scope {destination, alias + QStringLiteral(".pk"), alias};
        return source;
    }
    // A many-to-many relationship goes through the join table. Without needRow, the element's pk
    // is the join table's other column and it has no row alias. With needRow, the destination
    // table is joined so its columns can be read.
    const schema::JoinTable join = schema::joinTable(model, ownerEntity, relationship);
    const QString joinAlias = aliases.next();
    const QString otherColumn = joinAlias + u'.' + join.otherColumn();
    source.from = checked(join.table, &source.error) + u' ' + joinAlias;
    source.ownerColumn = joinAlias + u'.' + join.ownerColumn();
    source.element = Scope {destination, otherColumn, {}};
    if (needRow) {
        const QString rowAlias = aliases.next();
        source.from += QStringLiteral(" JOIN %1 %2 ON %2.pk = %3").arg(destinationTable, rowAlias, otherColumn);
        source.element = Scope {destination, rowAlias + QStringLiteral(".pk"), rowAlias};
    }
    return source;
}

ToOneSource toOneSource(
    const Model &model, const Scope &owner, const RelationshipDescription &relationship, Aliases &aliases)
{
    ToOneSource source;
    // The foreign key comes from the owner's row; the destination gets a fresh alias for the
    // membership sub-select.
    source.foreignKey = columnOf(model, owner, schema::toOneColumn(relationship.name), aliases, &source.error);
    const QString alias = aliases.next();
    source.from = tableOf(model, relationship.destination, &source.error) + u' ' + alias;
    source.element = Scope {relationship.destination, alias + QStringLiteral(".pk"), alias};
    return source;
}

} // namespace keypathsql

KeyPathSqlResult keyPathSql(const Model &model, const QString &entity, const QString &keyPath)
{
    KeyPathSqlResult result;
    if (!model.entity(entity)) {
        result.error = QStringLiteral("unknown entity \"%1\"").arg(entity);
        return result;
    }
    keypathsql::Aliases aliases;
    // The root scope is not marked joinable, so to-one hops here become sub-selects and no joins
    // are needed. next() then hands out t1 onward.
    const keypathsql::Scope root {entity, QStringLiteral("t0.pk"), QStringLiteral("t0")};
    const keypathsql::Resolved resolved = keypathsql::resolve(model, root, keyPath.split(u'.'), aliases);
    result.error = resolved.error;
    // A ToMany result is an error only when nothing failed before it.
    if (resolved.kind == keypathsql::Resolved::Kind::ToMany && result.error.isEmpty())
        result.error = QStringLiteral("the to-many key path \"%1\" has no single value").arg(keyPath);
    result.expression = resolved.expression;
    result.isAttribute = resolved.kind == keypathsql::Resolved::Kind::Attribute;
    // Only an attribute sets the type; otherwise the default stands for the pk a to-one path
    // yields.
    if (result.isAttribute)
        result.type = resolved.attribute->type;
    return result;
}

} // namespace platform::objectstore

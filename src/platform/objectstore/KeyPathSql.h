#pragma once

#include "platform/objectstore/Model.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Key paths of an entity turned into SQL over the store's tables, by the
// naming rules of Schema.h. Used by the predicate compiler and by fetches
// that sort on key paths.
namespace platform::objectstore {

// A scalar SQL expression for a key path over the root table aliased "t0"
// ("t0.a_title", or a sub-select for "metadata.dateImported"), with the
// attribute's type; an error for an unknown key or a to-many key path.
// Aliases inside the expression are "t1", "t2", ...; it binds no values.
struct KeyPathSqlResult {
    QString expression;
    AttributeType type = AttributeType::Integer64; // a to-one key gives the destination's pk
    bool isAttribute = false;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
KeyPathSqlResult keyPathSql(const Model &model, const QString &entity, const QString &keyPath);

namespace keypathsql {

// One row reached while compiling: the entity it belongs to, SQL for its
// primary key and, when its table is in the FROM clause, the table alias.
// A row of the statement's own FROM clause (the root or a row joined to it)
// is `joinable`: the to-one rows reached from it are joined rather than
// read by a sub-select for every use.
struct Scope {
    QString entity;
    QString pkExpression;
    QString rowAlias;
    bool joinable = false;
};

// Hands out the aliases of one statement, so that nested sub-selects never
// shadow an alias they refer to, and collects the LEFT JOINs of the to-one
// rows reached from the statement's root: one per distinct key path, however
// often the predicate uses it.
class Aliases {
public:
    QString next() { return QStringLiteral("t%1").arg(++last_); }

    // The alias of the row of `table` whose pk is `foreignKey`, a column of a
    // joinable row; joined on first use. Both are names from the model.
    QString joined(const QString &table, const QString &foreignKey);
    // " LEFT JOIN ..." for every joined row, to follow the root's table.
    const QString &joins() const { return joins_; }

private:
    int last_ = 0;
    QHash<QString, QString> joinedByForeignKey_;
    QString joins_;
};

// Where a key path leads from a scope.
struct Resolved {
    enum class Kind { Attribute, Object, Count, ToMany };
    Kind kind = Kind::Object;
    QString expression; // Attribute, Object (its pk), Count; ToMany: the owner's pk
    const AttributeDescription *attribute = nullptr; // Attribute
    // Attribute: its folded column where it has one on a row in the FROM
    // clause; empty otherwise.
    QString foldedExpression;
    QString entity; // Object: its entity; ToMany: the owner's
    const RelationshipDescription *relationship = nullptr; // ToMany
    QStringList rest; // ToMany: the keys after the relationship
    QString existence; // Count: true when the count is above zero, without counting
    QString error;
};
Resolved resolve(const Model &model, const Scope &scope, const QStringList &keyPath, Aliases &aliases);

// The rows of a to-many relationship: "FROM <from> WHERE <ownerColumn> = owner".
// `element` is the scope of the destination row; with `needRow` false and a
// join table, only its pk (the join table's column) is available.
struct ToManySource {
    QString from;
    QString ownerColumn;
    Scope element;
    QString error;
};
ToManySource toManySource(const Model &model, const QString &ownerEntity, const RelationshipDescription &relationship,
    bool needRow, Aliases &aliases);

// The rows a to-one relationship leads to from `owner`, for a membership
// test "<foreignKey> IN (SELECT <element's pk> FROM <from> WHERE ...)".
struct ToOneSource {
    QString foreignKey;
    QString from;
    Scope element;
    QString error;
};
ToOneSource toOneSource(
    const Model &model, const Scope &owner, const RelationshipDescription &relationship, Aliases &aliases);

} // namespace keypathsql
} // namespace platform::objectstore

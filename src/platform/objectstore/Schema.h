#pragma once

#include "platform/objectstore/Model.h"

#include <QString>

// How a model is laid out in SQLite. The store creates tables by these rules
// and the predicate compiler writes SQL by the same rules, so both read them
// from here.
//
// - One table per root entity, "t_<Root>", with "pk" INTEGER PRIMARY KEY and
//   "entity" TEXT NOT NULL (the record's own entity name; sub-entities share
//   their root's table).
// - Attribute <name> is column "a_<name>"; dates are REAL seconds since
//   2001-01-01 UTC, booleans INTEGER NOT NULL DEFAULT 0, binary BLOB.
// - Every to-one relationship <name> is column "r_<name>" holding the pk of the
//   destination row (NULL for none), on the entity that declares it; a
//   one-to-one pair therefore keeps a column on both sides, kept in step.
// - A to-many relationship whose inverse is to-one has no storage of its own:
//   its rows are those of the destination table whose inverse column holds
//   the owner's pk.
// - A many-to-many pair has one join table "j_<Entity>_<relationship>" named
//   after the side whose "<Entity>.<relationship>" sorts first, with columns
//   "src" (pk of that side's owner) and "dst" (pk of the other side), both
//   indexed.
// - An indexed string attribute <name> also has column "f_<name>", indexed:
//   its text folded for case and diacritics, written by the store beside the
//   attribute, so that "==[cd]" finds rows through a plain index and the file
//   needs none of our SQL functions to be checked or written by other tools.
//   A row such a tool inserts without the folded text, or whose text it
//   changes (listed by a trigger in "z_refold" (table, pk)), is folded when
//   the store is opened next.
namespace platform::objectstore::schema {

QString tableName(const Model &model, const QString &entity);
QString attributeColumn(const QString &attribute);
QString foldedColumn(const QString &attribute);
bool hasFoldedColumn(const AttributeDescription &attribute);
// The folding the folded columns hold.
int foldedColumnFlags();
QString toOneColumn(const QString &relationship);

// The join table of a many-to-many relationship, and whether `entity` is its
// "src" side.
struct JoinTable {
    QString table;
    bool ownerIsSource = true;
    QString ownerColumn() const { return ownerIsSource ? QStringLiteral("src") : QStringLiteral("dst"); }
    QString otherColumn() const { return ownerIsSource ? QStringLiteral("dst") : QStringLiteral("src"); }
};
JoinTable joinTable(const Model &model, const QString &entity, const RelationshipDescription &relationship);

bool isManyToMany(const Model &model, const QString &entity, const RelationshipDescription &relationship);

} // namespace platform::objectstore::schema

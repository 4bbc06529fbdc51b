#pragma once

#include "platform/objectstore/PersistentStore.h"

#include <sqlite3.h>

#include <vector>

// Values between records and SQLite: how each attribute type is bound and
// read, and how a row of a table becomes a snapshot.
namespace platform::objectstore {

void bindText(sqlite3_stmt *statement, int index, const QString &text);
// Binds an attribute value in the attribute's own storage form.
void bindAttribute(sqlite3_stmt *statement, int index, const QVariant &value, AttributeType type);
// Binds a record's value for a row about to be written: text and data are
// bound without a copy, text's UTF-8 form kept in `texts` until the row has
// been stepped.
void bindRecordValue(
    sqlite3_stmt *statement, int index, const RecordValues &values, size_t slot, std::vector<QByteArray> &texts);
// Binds the folded form of a record's text, as bindRecordValue binds the
// text itself.
void bindFoldedRecordValue(
    sqlite3_stmt *statement, int index, const RecordValues &values, size_t slot, std::vector<QByteArray> &texts);
// Binds a loose value (a predicate's) in the form its own type is stored in.
void bindVariant(sqlite3_stmt *statement, int index, const QVariant &value);
// A to-one reference; 0 is none.
void bindToOne(sqlite3_stmt *statement, int index, qint64 pk);
QVariant readAttribute(sqlite3_stmt *statement, int column, AttributeType type);
// Reads a column into a record's value; NULL leaves the value nil.
void readRecordValue(sqlite3_stmt *statement, int column, RecordValues &values, size_t slot);
// Reads one row laid out as pk, entity, then every column of the table.
bool readRow(sqlite3_stmt *statement, const TableLayout &table, bool keysOnly, Snapshot &out);
// The attribute values and to-one keys of a row whose keys readRow read.
void readRowValues(sqlite3_stmt *statement, Snapshot &out);
// The columns readRow expects, over the table aliased "t0".
QString selectList(const TableLayout &table, bool keysOnly);

} // namespace platform::objectstore

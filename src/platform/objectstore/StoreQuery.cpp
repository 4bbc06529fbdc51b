/*
 * Runs built queries, reads their rows into snapshots, and works out how a grouped count selects
 * and reads its group value. readRows prepares the builder's SQL, binds the builder's values and
 * steps through the rows. Its StatementScope resets the statement on every return. groupValue
 * reads each result row through the Grouping that groupingFor filled.
 */
#include "platform/objectstore/StoreQuery.h"

#include <algorithm>

namespace platform::objectstore {

bool readRows(PersistentStore::Connection &connection, const QueryBuilder &builder, const TableLayout &table,
    bool keysOnly, std::vector<Snapshot> &out, QString *error, const ReadAt &readAt)
{
    sqlite3_stmt *statement = connection.prepare(builder.sql(selectList(table, keysOnly), true), error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    builder.bind(statement);
    // Rows are appended after whatever `out` already holds. `first` marks where this call's rows
    // begin, so only those rows get sorted.
    const auto first = std::ptrdiff_t(out.size());
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        Snapshot row;
        // A row that readRow rejects is skipped, not treated as an error.
        if (!readRow(statement, table, true, row))
            continue;
        row.generation = readAt.generation;
        if (!keysOnly) {
            // Rows the reader already holds at this generation keep only their keys, and their
            // values are not read again.
            row.held = readAt.held && readAt.held(row.entity, row.pk, readAt.generation);
            if (!row.held)
                readRowValues(statement, row);
        }
        out.push_back(std::move(row));
    }
    if (status == SQLITE_DONE) {
        const auto byKey = [](const Snapshot &a, const Snapshot &b) { return a.pk < b.pk; };
        // The builder left out ORDER BY for key order, so the rows are sorted by pk here. The sort
        // is skipped when SQLite already returned them in order.
        if (builder.ordersByKeyAfterReading() && !std::is_sorted(out.begin() + first, out.end(), byKey))
            std::sort(out.begin() + first, out.end(), byKey);
        return true;
    }
    setError(error, sqliteError(connection.db()));
    return false;
}

// A relationship's destination row is joined only when its table holds
// several entities, to name each group's own entity.
namespace {

void addDestinationEntity(Grouping &grouping, const StoreLayout &layout, const RelationLayout *relation)
{
    grouping.destination = relation->destination;
    // When the destination table holds only one entity, the destination's own name fits every row,
    // so no join is needed.
    if (layout.table(relation->destination->tableIndex).entities.size() < 2)
        return;
    grouping.join
        += QStringLiteral(" LEFT JOIN %1 gd ON gd.pk = %2").arg(relation->destination->table, grouping.expression);
    grouping.entityExpression = QStringLiteral("gd.entity");
}

} // namespace

bool groupingFor(
    const StoreLayout &layout, const EntityLayout *entity, const QString &key, Grouping &grouping, QString *error)
{
    if (const int slot = entity->attribute(key); slot >= 0) {
        grouping.expression = QStringLiteral("t0.") + schema::attributeColumn(key);
        grouping.type = entity->attributes[size_t(slot)]->type;
        return true;
    }
    const RelationLayout *relation = entity->relation(key);
    if (relation && relation->kind == RelationKind::ToOne) {
        grouping.expression = QStringLiteral("t0.") + schema::toOneColumn(key);
        addDestinationEntity(grouping, layout, relation);
        return true;
    }
    if (relation && relation->kind == RelationKind::ManyToMany) {
        // A many-to-many key groups through the join table, with each pair row counted under the
        // other side's pk.
        grouping.join
            = QStringLiteral(" JOIN %1 g ON g.%2 = t0.pk").arg(relation->join.table, relation->join.ownerColumn());
        grouping.expression = QStringLiteral("g.") + relation->join.otherColumn();
        addDestinationEntity(grouping, layout, relation);
        return true;
    }
    setError(error, QStringLiteral("cannot group %1 by \"%2\"").arg(entity->name, key));
    return false;
}

QVariant groupValue(sqlite3_stmt *statement, const Grouping &grouping, const QString &storeIdentifier)
{
    if (!grouping.destination)
        return readAttribute(statement, 0, grouping.type);
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
        return {};
    QString entity = grouping.destination->name;
    // Column 2 holds the row's own entity when the join was added. A NULL there, where the LEFT
    // JOIN found no row, falls back to the destination's name.
    if (!grouping.entityExpression.isEmpty() && sqlite3_column_type(statement, 2) != SQLITE_NULL)
        entity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)));
    return QVariant::fromValue(ObjectID {storeIdentifier, entity, sqlite3_column_int64(statement, 0)});
}

} // namespace platform::objectstore

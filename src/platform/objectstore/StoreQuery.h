#pragma once

#include "platform/objectstore/PersistentStore.h"
#include "platform/objectstore/StoreConnection.h"
#include "platform/objectstore/StoreValues.h"

// Queries over the store's tables, built from record queries.
namespace platform::objectstore {

// Builds the FROM, WHERE and ORDER BY of a query, collecting the values to
// bind. Every name in the SQL comes from the model, never from input.
class QueryBuilder {
public:
    QueryBuilder(const StoreLayout &layout, SqlFragmentCache &fragments, const RecordQuery &query)
        : layout_(layout)
        , fragments_(fragments)
        , query_(query)
    {
    }

    // Counts need no order, and leave it out.
    bool build(QString *error, bool ordered = true)
    {
        const EntityLayout *entity = query_.entity;
        from_ = entity->table + QStringLiteral(" t0");
        if (entity->root != entity
            || size_t(entity->kinds.size()) < layout_.table(entity->tableIndex).entities.size()) {
            QStringList marks;
            for (const QString &kind : entity->kinds) {
                marks.append(QStringLiteral("?"));
                bindings_.append(kind);
            }
            conditions_.append(QStringLiteral("t0.entity IN (%1)").arg(marks.join(QLatin1Char(','))));
        }
        addOwnerCondition();
        if (query_.predicate) {
            const SqlFragment fragment = fragments_.compile(*query_.predicate, layout_.model(), entity->name);
            if (!fragment.ok()) {
                setError(error, fragment.error);
                return false;
            }
            joins_ += fragment.joins;
            conditions_.append(QStringLiteral("(") + fragment.where + QLatin1Char(')'));
            bindings_.append(fragment.bindings);
        }
        return !ordered || buildOrder(error);
    }

    // Keeps the rows whose key lies in [first, last].
    void addKeyRange(qint64 first, qint64 last)
    {
        conditions_.append(QStringLiteral("t0.pk BETWEEN ? AND ?"));
        bindings_.append(first);
        bindings_.append(last);
    }

    // Adds a join to the FROM clause; `join` names only tables of the model.
    void addJoin(const QString &join) { joins_ += join; }

    // Rows in key order with no window are sorted after reading: an ORDER BY
    // of the key makes SQLite prefer an index in key order to the one that
    // serves the conditions, and read most of the table.
    bool ordersByKeyAfterReading() const
    {
        return query_.sortDescriptors.empty() && query_.limit <= 0 && query_.offset <= 0;
    }

    QString sql(const QString &columns, bool withOrder) const
    {
        QString text = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + from_ + joins_;
        if (!conditions_.isEmpty())
            text += QStringLiteral(" WHERE ") + conditions_.join(QStringLiteral(" AND "));
        if (withOrder && !ordersByKeyAfterReading()) {
            text += QStringLiteral(" ORDER BY ") + order_;
            if (query_.limit > 0 || query_.offset > 0)
                text += QStringLiteral(" LIMIT %1 OFFSET %2")
                            .arg(query_.limit > 0 ? query_.limit : -1)
                            .arg(query_.offset);
        }
        return text;
    }

    void bind(sqlite3_stmt *statement) const
    {
        for (qsizetype i = 0; i < bindings_.size(); ++i)
            bindVariant(statement, int(i + 1), bindings_[i]);
    }

private:
    void addOwnerCondition()
    {
        const RelationLayout *relation = query_.ownerRelation;
        if (!relation)
            return;
        if (relation->kind == RelationKind::OneToMany) {
            conditions_.append(
                QStringLiteral("t0.") + schema::toOneColumn(relation->inverse->name()) + QStringLiteral(" = ?"));
        } else {
            conditions_.append(
                QStringLiteral("t0.pk IN (SELECT %1 FROM %2 WHERE %3 = ?)")
                    .arg(relation->join.otherColumn(), relation->join.table, relation->join.ownerColumn()));
        }
        bindings_.append(query_.ownerPk);
    }

    // Key paths follow to-one hops through LEFT JOINs to the final attribute.
    bool buildOrder(QString *error)
    {
        QStringList terms;
        for (const SortDescriptor &descriptor : query_.sortDescriptors) {
            QString column;
            if (!resolveSortKey(descriptor.key, column)) {
                setError(error,
                    QStringLiteral("cannot sort %1 by key path \"%2\"").arg(query_.entity->name, descriptor.key));
                return false;
            }
            if (descriptor.caseInsensitive)
                column += QStringLiteral(" COLLATE ") + QLatin1String(kCaseInsensitiveCollation);
            terms.append(column + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        }
        terms.append(QStringLiteral("t0.pk"));
        order_ = terms.join(QStringLiteral(", "));
        return true;
    }

    bool resolveSortKey(const QString &keyPath, QString &column)
    {
        const QStringList keys = keyPath.split(QLatin1Char('.'));
        const EntityLayout *entity = query_.entity;
        QString alias = QStringLiteral("t0");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const bool last = i == keys.size() - 1;
            if (last && entity->attribute(keys[i]) >= 0) {
                column = alias + QLatin1Char('.') + schema::attributeColumn(keys[i]);
                return true;
            }
            const RelationLayout *relation = entity->relation(keys[i]);
            if (!relation || relation->kind != RelationKind::ToOne)
                return false;
            if (last) {
                column = alias + QLatin1Char('.') + schema::toOneColumn(keys[i]);
                return true;
            }
            const QString next = QStringLiteral("s%1").arg(++joinCount_);
            joins_ += QStringLiteral(" LEFT JOIN %1 %2 ON %2.pk = %3.%4")
                          .arg(relation->destination->table, next, alias, schema::toOneColumn(keys[i]));
            alias = next;
            entity = relation->destination;
        }
        return false;
    }

    const StoreLayout &layout_;
    SqlFragmentCache &fragments_;
    const RecordQuery &query_;
    QString from_;
    QString joins_;
    QStringList conditions_;
    QVariantList bindings_;
    QString order_;
    int joinCount_ = 0;
};

// When rows are read, and which of them the reader holds already.
struct ReadAt {
    quint32 generation = 0;
    HeldRows held;
};

// Runs a built query and reads every row it returns into `out`.
bool readRows(PersistentStore::Connection &connection, const QueryBuilder &builder, const TableLayout &table,
    bool keysOnly, std::vector<Snapshot> &out, QString *error, const ReadAt &readAt = {});

// What a grouped count selects and groups by, and how it reads a group's value.
struct Grouping {
    QString join;
    QString expression;
    QString entityExpression; // relationships into a table of several entities
    const EntityLayout *destination = nullptr; // relationships
    AttributeType type = AttributeType::Integer64; // attributes
};

// How a grouped count of `entity` groups by `key`; false with `error` for a
// key that is not an attribute, a to-one or a many-to-many relationship.
bool groupingFor(
    const StoreLayout &layout, const EntityLayout *entity, const QString &key, Grouping &grouping, QString *error);
// The value of the group on the current row: column 0, the entity in column 2.
QVariant groupValue(sqlite3_stmt *statement, const Grouping &grouping, const QString &storeIdentifier);

} // namespace platform::objectstore

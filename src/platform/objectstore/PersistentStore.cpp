/*
 * Reads and writes the records of one SQLite store file. Reads lease a connection, build their SQL
 * through QueryBuilder, and mark their rows with the write generation read before the query ran.
 * fetchInParts splits a query's key range across threads and joins the parts in key order. write
 * and the batch operations hold writeMutex_ and do all their work in one transaction, then raise
 * generation_, and may refresh the planner's statistics or have the log erased. Primary keys come
 * from per-table counters under keyMutex_ and are reserved on disk in blocks.
 */
#include "platform/objectstore/PersistentStore.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/objectstore/LogCheckpoints.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/StoreConnection.h"
#include "platform/objectstore/StoreQuery.h"
#include "platform/objectstore/StoreValues.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <span>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");
// The number of keys one reservation covers: from the next key, 4096 keys ahead.
constexpr qint64 keyBlock = 4096;
// Rows added, removed or linked by one write before the statistics are refreshed.
constexpr size_t analyzeThreshold = 2000;

} // namespace

PersistentStore::PersistentStore(std::shared_ptr<const Model> model, QString path)
    : layout_(std::move(model))
    , path_(std::move(path))
    , logCheckpoints_(std::make_shared<LogCheckpoints>(path_))
{
}

PersistentStore::~PersistentStore() = default;

qint64 PersistentStore::allocatePrimaryKey(int tableIndex)
{
    std::lock_guard lock(keyMutex_);
    const size_t index = size_t(tableIndex);
    // Once the counter passes the reservation, a new block is tried. For example, with next 4097
    // and reserved 4096, the reservation is raised to 8192. The key is returned even if that write
    // fails.
    if (nextKey_[index] > reservedKey_[index])
        reserveKeys(index);
    return nextKey_[index]++;
}

// Reserves the next block of keys on disk, so keys handed out in this run
// are not handed out again after a restart. An insert must not wait for a
// long save of another thread or process (it may run on the main thread), so
// a busy store is not waited for: the keys are handed out all the same, and a
// save always raises the reservation to the keys it writes (coverInsertedKeys);
// the reservation is tried again at the next insert.
void PersistentStore::reserveKeys(size_t index)
{
    // A held write lock means a save is running, and the reservation is skipped rather than waited
    // for.
    std::unique_lock writeLock(writeMutex_, std::try_to_lock);
    if (!writeLock.owns_lock())
        return;
    Lease connection = lease();
    if (!connection)
        return;
    const qint64 reserved = nextKey_[index] + keyBlock - 1;
    QString error;
    // A zero busy timeout makes a locked file fail at once with SQLITE_BUSY. The connection's
    // usual timeout is restored afterwards, on every path.
    sqlite3_busy_timeout(connection->db(), 0);
    if (sqlite3_stmt *statement
        = connection->prepare(QStringLiteral("INSERT OR REPLACE INTO z_metadata VALUES (?, ?)"), &error)) {
        StatementScope scope(statement);
        bindText(statement, 1, QStringLiteral("pk:") + layout_.table(int(index)).name);
        sqlite3_bind_int64(statement, 2, reserved);
        // Only a completed write moves reservedKey_. A busy store is neither logged nor recorded,
        // so the next allocation tries again.
        if (sqlite3_step(statement) == SQLITE_DONE)
            reservedKey_[index] = reserved;
        else if (sqlite3_errcode(connection->db()) != SQLITE_BUSY)
            error = sqliteError(connection->db());
    }
    sqlite3_busy_timeout(connection->db(), kBusyTimeoutMs);
    if (!error.isEmpty())
        platform::log(logTag, LogError, QStringLiteral("cannot reserve record keys: ") + error);
}

bool PersistentStore::fetch(
    const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString *error, const HeldRows &held)
{
    // Counted before reading: a write that lands meanwhile moves the count
    // past what these rows are marked with.
    const ReadAt readAt {generation_.load(), held};
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    return readRows(*connection, builder, layout_.table(query.entity->tableIndex), keysOnly, out, error, readAt);
}

bool PersistentStore::fetchInParts(const RecordQuery &query, std::vector<Snapshot> &out, QString *error)
{
    // Below this many keys a part costs more to start than it saves.
    constexpr qint64 kKeysPerPart = 8192;
    // One generation covers every part, read before any part starts.
    const ReadAt readAt {generation_.load(), {}};
    qint64 first = 0;
    qint64 last = 0;
    // Parts are used only when the builder orders by key after reading, the query has no owner,
    // and the key bounds can be read. Otherwise one ordinary fetch is made.
    if (!QueryBuilder(layout_, fragments_, query).ordersByKeyAfterReading() || query.ownerRelation
        || !keyBounds(query.entity, first, last, error))
        return fetch(query, false, out, error);
    const qint64 span = last - first + 1;
    // The key span is cut into one part per 8192 keys, at least 1 and at most the ideal thread
    // count. For keys 1 to 20000 there are 2 parts: 1 to 10000 and 10001 to 20000. An empty table
    // reads both bounds as 0, which gives one part.
    const size_t parts = size_t(std::clamp<qint64>(span / kKeysPerPart, 1, QThread::idealThreadCount()));
    std::vector<std::vector<Snapshot>> rows(parts);
    std::vector<QString> errors(parts);
    // Flags are chars rather than bools, because vector<bool> packs bits and parallel parts
    // writing neighbouring flags would share storage.
    std::vector<char> read(parts, 0);
    // Each part's rows come sorted by key, and the parts follow each other.
    dispatch::apply(parts, [&](size_t part) {
        QueryBuilder builder(layout_, fragments_, query);
        if (!builder.build(&errors[part]))
            return;
        builder.addKeyRange(
            first + span * qint64(part) / qint64(parts), first + span * qint64(part + 1) / qint64(parts) - 1);
        Lease connection = leaseOrError(&errors[part]);
        read[part] = connection
            && readRows(*connection, builder, layout_.table(query.entity->tableIndex), false, rows[part], &errors[part],
                readAt);
    });
    for (size_t part = 0; part < parts; ++part) {
        // Any failed part fails the whole fetch with that part's error, and `out` is left
        // unchanged.
        if (!read[part]) {
            setError(error, errors[part]);
            return false;
        }
    }
    // Rows already in `out` are kept, and the parts are appended after them in part order.
    size_t total = out.size();
    for (const std::vector<Snapshot> &part : rows)
        total += part.size();
    out.reserve(total);
    for (std::vector<Snapshot> &part : rows)
        std::move(part.begin(), part.end(), std::back_inserter(out));
    return true;
}

bool PersistentStore::keyBounds(const EntityLayout *entity, qint64 &first, qint64 &last, QString *error)
{
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    // Apart, each bound is one step down the key's tree; asked together in
    // one select, the engine reads every row to find them.
    sqlite3_stmt *statement = connection->prepare(
        QStringLiteral("SELECT (SELECT min(pk) FROM %1), (SELECT max(pk) FROM %1)").arg(entity->table), error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    // Each subselect yields exactly one value, so the statement returns one row even for an empty
    // table.
    if (sqlite3_step(statement) != SQLITE_ROW) {
        setError(error, sqliteError(connection->db()));
        return false;
    }
    first = sqlite3_column_int64(statement, 0);
    last = sqlite3_column_int64(statement, 1);
    return true;
}

bool PersistentStore::count(const RecordQuery &query, qint64 &count, QString *error)
{
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error, false))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    // The builder's SQL selects count(*) over the matching rows instead of the record columns.
    sqlite3_stmt *statement = connection->prepare(builder.sql(QStringLiteral("count(*)"), false), error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    builder.bind(statement);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        setError(error, sqliteError(connection->db()));
        return false;
    }
    count = sqlite3_column_int64(statement, 0);
    return true;
}

bool PersistentStore::countGrouped(
    const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error)
{
    Grouping grouping;
    // The grouping gives the grouped expression, the join it needs and, optionally, an entity
    // column.
    if (!groupingFor(layout_, query.entity, groupKey, grouping, error))
        return false;
    QueryBuilder builder(layout_, fragments_, query);
    builder.addJoin(grouping.join);
    if (!builder.build(error, false))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    QString columns = grouping.expression + QStringLiteral(", count(*)");
    // The entity column, when present, is the third result column, after the value and the count.
    if (!grouping.entityExpression.isEmpty())
        columns += QStringLiteral(", ") + grouping.entityExpression;
    sqlite3_stmt *statement
        = connection->prepare(builder.sql(columns, false) + QStringLiteral(" GROUP BY ") + grouping.expression, error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    builder.bind(statement);
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        groups.push_back({groupValue(statement, grouping, identifier_), sqlite3_column_int64(statement, 1)});
    if (status == SQLITE_DONE)
        return true;
    setError(error, sqliteError(connection->db()));
    return false;
}

namespace {

// Every column of the table's records that pass `condition`; null, with the
// reason logged, when it cannot be prepared.
sqlite3_stmt *prepareRecordSelect(
    PersistentStore::Connection &connection, const TableLayout &table, const char *condition)
{
    QString error;
    sqlite3_stmt *statement
        = connection.prepare(QStringLiteral("SELECT %1 FROM %2 t0 WHERE %3")
                                 .arg(selectList(table, false), table.name, QLatin1String(condition)),
            &error);
    // A failed prepare is logged here, because snapshot and snapshots return only a flag.
    if (!statement)
        platform::log(logTag, LogError, error);
    return statement;
}

// Keys travel as one JSON array: a single statement whatever their number.
QByteArray jsonKeyArray(const std::vector<qint64> &pks)
{
    QByteArray keys;
    // Eight bytes per key is an estimate, plus the two brackets; the array grows past it as
    // needed.
    keys.reserve(qsizetype(pks.size()) * 8 + 2);
    keys.append('[');
    for (qint64 pk : pks) {
        // Every key after the first is preceded by a comma, so the result is "[1,2,3]", or "[]"
        // for no keys.
        if (keys.size() > 1)
            keys.append(',');
        keys.append(QByteArray::number(pk));
    }
    keys.append(']');
    return keys;
}

} // namespace

bool PersistentStore::snapshot(const EntityLayout *entity, qint64 pk, Snapshot &out)
{
    // The generation is read before the query runs, so a write that lands during the read leaves
    // this row marked older.
    const quint32 generation = generation_.load();
    Lease connection = lease();
    if (!connection)
        return false;
    const TableLayout &table = layout_.table(entity->tableIndex);
    sqlite3_stmt *statement = prepareRecordSelect(*connection, table, "t0.pk = ?");
    if (!statement)
        return false;
    StatementScope scope(statement);
    sqlite3_bind_int64(statement, 1, pk);
    out.generation = generation;
    // False when the record is missing or its row cannot be read.
    return sqlite3_step(statement) == SQLITE_ROW && readRow(statement, table, false, out);
}

bool PersistentStore::snapshots(const EntityLayout *entity, const std::vector<qint64> &pks, std::vector<Snapshot> &out)
{
    // No keys means there is nothing to read, which counts as success without a connection.
    if (pks.empty())
        return true;
    const quint32 generation = generation_.load();
    Lease connection = lease();
    if (!connection)
        return false;
    const TableLayout &table = layout_.table(entity->tableIndex);
    // The keys travel as one JSON array: a single statement whatever their
    // number, read in key order.
    sqlite3_stmt *statement = prepareRecordSelect(*connection, table, "t0.pk IN (SELECT value FROM json_each(?))");
    if (!statement)
        return false;
    StatementScope scope(statement);
    const QByteArray keys = jsonKeyArray(pks);
    sqlite3_bind_text(statement, 1, keys.constData(), int(keys.size()), SQLITE_STATIC);
    out.reserve(out.size() + pks.size());
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        Snapshot row;
        row.generation = generation;
        // Rows that readRow rejects are skipped rather than failing the whole call.
        if (readRow(statement, table, false, row))
            out.push_back(std::move(row));
    }
    if (status == SQLITE_DONE)
        return true;
    platform::log(logTag, LogError, sqliteError(connection->db()));
    return false;
}

bool PersistentStore::joinedKeys(
    const RelationLayout *relation, const std::vector<qint64> &owners, std::vector<JoinedKey> &out, QString *error)
{
    if (owners.empty())
        return true;
    // Only many-to-many relationships keep their links in a join table.
    if (relation->kind != RelationKind::ManyToMany) {
        setError(error, QStringLiteral("%1 keeps no join table").arg(relation->name()));
        return false;
    }
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    const QString owner = relation->join.ownerColumn();
    sqlite3_stmt *statement = connection->prepare(
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (SELECT value FROM json_each(?)) ORDER BY %1, %2")
            .arg(owner, relation->join.otherColumn(), relation->join.table),
        error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    const QByteArray keys = jsonKeyArray(owners);
    sqlite3_bind_text(statement, 1, keys.constData(), int(keys.size()), SQLITE_STATIC);
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)});
    if (status == SQLITE_DONE)
        return true;
    setError(error, sqliteError(connection->db()));
    return false;
}

namespace {

QString insertSql(const EntityLayout *entity)
{
    // The columns are pk, entity, every attribute, every to-one and the folded columns, in that
    // order; write binds its parameters in the same order.
    QStringList columns {QStringLiteral("pk"), QStringLiteral("entity")};
    for (const AttributeDescription *attribute : entity->attributes)
        columns.append(schema::attributeColumn(attribute->name));
    for (const RelationLayout *relation : entity->toOnes)
        columns.append(schema::toOneColumn(relation->name()));
    for (int slot : entity->foldedSlots)
        columns.append(schema::foldedColumn(entity->attributes[size_t(slot)]->name));
    // One placeholder per column.
    QStringList marks(columns.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(entity->table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

bool hasFoldedColumn(const EntityLayout *entity, int slot)
{
    return schema::hasFoldedColumn(*entity->attributes[size_t(slot)]);
}

// `rows` picks the rows to change: "pk=?" for one record, a key list for many.
QString updateSql(const StoreWrite::Update &record, QLatin1String rows)
{
    QStringList assignments;
    for (int slot : record.attributeSlots) {
        const QString &name = record.entity->attributes[size_t(slot)]->name;
        assignments.append(schema::attributeColumn(name) + QStringLiteral("=?"));
        // A folded column directly follows its attribute's column, in the same order that
        // bindChangedSlots binds them.
        if (hasFoldedColumn(record.entity, slot))
            assignments.append(schema::foldedColumn(name) + QStringLiteral("=?"));
    }
    for (int slot : record.toOneSlots)
        assignments.append(schema::toOneColumn(record.entity->toOnes[size_t(slot)]->name()) + QStringLiteral("=?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(record.entity->table, assignments.join(QLatin1Char(',')), rows);
}

constexpr QLatin1String kOneRow("pk=?");
// Selects the rows whose keys appear in one bound JSON array.
constexpr QLatin1String kListedRows("pk IN (SELECT value FROM json_each(?))");

bool sameColumns(const StoreWrite::Update &a, const StoreWrite::Update &b)
{
    // Updates with the same columns can share one prepared statement.
    return a.entity == b.entity && a.attributeSlots == b.attributeSlots && a.toOneSlots == b.toOneSlots;
}

// Whether two updates set the same columns to the same values, as when
// many records go to the Trash at once.
bool sameChange(const StoreWrite::Update &a, const StoreWrite::Update &b)
{
    // Only the changed slots are compared; the other values of the two records may differ.
    if (!sameColumns(a, b))
        return false;
    const auto sameValue
        = [&a, &b](int slot) { return a.values->value(size_t(slot)) == b.values->value(size_t(slot)); };
    const auto sameTarget = [&a, &b](int slot) { return (*a.toOne)[size_t(slot)] == (*b.toOne)[size_t(slot)]; };
    return std::all_of(a.attributeSlots.begin(), a.attributeSlots.end(), sameValue)
        && std::all_of(a.toOneSlots.begin(), a.toOneSlots.end(), sameTarget);
}

// Binds the changed slots of an update in the order updateSql names them;
// the index of the parameter that picks the rows.
int bindChangedSlots(sqlite3_stmt *statement, const StoreWrite::Update &record, std::vector<QByteArray> &texts)
{
    // Parameters are numbered from 1. The returned index is one past the last changed slot, which
    // is where the row selector is bound.
    int index = 1;
    for (int slot : record.attributeSlots) {
        bindRecordValue(statement, index++, *record.values, size_t(slot), texts);
        if (hasFoldedColumn(record.entity, slot))
            bindFoldedRecordValue(statement, index++, *record.values, size_t(slot), texts);
    }
    for (int slot : record.toOneSlots)
        bindToOne(statement, index++, (*record.toOne)[size_t(slot)]);
    return index;
}

void bindUpdate(sqlite3_stmt *statement, const StoreWrite::Update &record, qint64 pk, std::vector<QByteArray> &texts)
{
    sqlite3_bind_int64(statement, bindChangedSlots(statement, record, texts), pk);
}

// Below this many alike updates, one statement a record is as quick.
constexpr size_t kListedUpdateMinimum = 16;

// Writes alike updates with one statement over their keys; the keys of the
// records no longer there go to `vanished`.
bool writeListedUpdates(PersistentStore::Connection &connection, std::span<const StoreWrite::Update> records,
    std::vector<qint64> &vanished, QString *error)
{
    const StoreWrite::Update &first = records.front();
    // Every record in the run sets the same values, so the first record's values are bound for all
    // of them.
    sqlite3_stmt *statement = connection.prepare(updateSql(first, kListedRows), error);
    if (!statement)
        return false;
    std::vector<qint64> pks;
    pks.reserve(records.size());
    for (const StoreWrite::Update &record : records)
        pks.push_back(record.pk);
    std::vector<QByteArray> texts;
    const QByteArray keys = jsonKeyArray(pks);
    sqlite3_bind_text(
        statement, bindChangedSlots(statement, first, texts), keys.constData(), int(keys.size()), SQLITE_STATIC);
    if (!stepDone(statement, connection.db(), error))
        return false;
    // When the changed-row count equals the number of records, every key was present. Otherwise
    // the keys absent from the table are found and added to `vanished`. For example, 20 records
    // with 18 rows changed yield the 2 missing keys.
    if (size_t(sqlite3_changes(connection.db())) == records.size())
        return true;
    sqlite3_stmt *missing
        = connection.prepare(QStringLiteral("SELECT value FROM json_each(?) WHERE value NOT IN (SELECT pk FROM %1)")
                                 .arg(first.entity->table),
            error);
    if (!missing)
        return false;
    StatementScope scope(missing);
    sqlite3_bind_text(missing, 1, keys.constData(), int(keys.size()), SQLITE_STATIC);
    while (sqlite3_step(missing) == SQLITE_ROW)
        vanished.push_back(sqlite3_column_int64(missing, 0));
    return true;
}

} // namespace

// The updates come in the order of their tables' keys; a run of records
// changed alike is written by one statement.
bool PersistentStore::writeUpdates(Connection &connection, const std::vector<StoreWrite::Update> &updates,
    std::vector<qint64> &vanished, QString *error)
{
    std::vector<QByteArray> texts;
    // Each pass takes the longest run of updates that are alike with its first record. For
    // example, A A A B gives a run of 3 and then a run of 1.
    for (size_t begin = 0; begin < updates.size();) {
        const StoreWrite::Update &record = updates[begin];
        size_t end = begin + 1;
        while (end < updates.size() && sameChange(record, updates[end]))
            ++end;
        // A run with no stored slots writes nothing and reports no vanished keys.
        if (record.attributeSlots.empty() && record.toOneSlots.empty()) {
            // Nothing of these is stored.
        } else if (end - begin >= kListedUpdateMinimum) {
            if (!writeListedUpdates(connection, std::span(updates).subspan(begin, end - begin), vanished, error))
                return false;
        } else {
            sqlite3_stmt *statement = connection.prepare(updateSql(record, kOneRow), error);
            if (!statement)
                return false;
            for (size_t i = begin; i < end; ++i) {
                texts.clear();
                bindUpdate(statement, updates[i], updates[i].pk, texts);
                if (!stepDone(statement, connection.db(), error))
                    return false;
                // When no row changed, the record is no longer there.
                if (sqlite3_changes(connection.db()) == 0)
                    vanished.push_back(updates[i].pk);
            }
        }
        begin = end;
    }
    return true;
}

bool PersistentStore::deleteRecord(Connection &connection, const EntityLayout *entity, qint64 pk, QString *error)
{
    // Removes the record's row and the join-table rows in which it is the owner.
    QStringList statements {QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(entity->table)};
    for (const RelationLayout *relation : entity->toManys) {
        if (relation->kind == RelationKind::ManyToMany)
            statements.append(
                QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(relation->join.table, relation->join.ownerColumn()));
    }
    // References from other records to this one are cleared so none dangles.
    for (const auto &other : layout_.entities()) {
        for (const RelationLayout *relation : other->toOnes) {
            const QString sql = QStringLiteral("UPDATE %1 SET %2=NULL WHERE %2=?")
                                    .arg(other->table, schema::toOneColumn(relation->name()));
            // A to-one is cleared when its destination shares the deleted entity's root. The
            // contains check skips a statement already listed, such as when several entities share
            // one table and column.
            if (relation->destination->root == entity->root && !statements.contains(sql))
                statements.append(sql);
        }
    }
    for (const QString &sql : statements) {
        sqlite3_stmt *statement = connection.prepare(sql, error);
        if (!statement)
            return false;
        sqlite3_bind_int64(statement, 1, pk);
        if (!stepDone(statement, connection.db(), error))
            return false;
    }
    return true;
}

// Keys are reserved in blocks ahead of use, but a reservation that could not
// be written (a busy or full disk) must not let a restart hand out a saved
// record's key again once that record is deleted: the save itself raises the
// stored reservation to the highest key it writes.
bool PersistentStore::coverInsertedKeys(Connection &connection, const QHash<int, qint64> &highest, QString *error)
{
    // Each table's stored reservation is raised to the highest key inserted, never lowered. A
    // stored 8192 stays at 8192 against a highest key of 5000, and becomes 9000 against a highest
    // key of 9000.
    for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
        sqlite3_stmt *statement
            = connection.prepare(QStringLiteral("INSERT INTO z_metadata VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET "
                                                "value = max(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))"),
                error);
        if (!statement)
            return false;
        StatementScope scope(statement);
        bindText(statement, 1, QStringLiteral("pk:") + layout_.table(it.key()).name);
        sqlite3_bind_int64(statement, 2, it.value());
        if (!stepDone(statement, connection.db(), error))
            return false;
    }
    return true;
}

// Nothing is written to a file before its check has found it sound.
bool PersistentStore::mayWrite(QString *error)
{
    // finishOpening returns the reason writing is refused; an empty reason allows the write.
    const QString refused = finishOpening();
    if (!refused.isEmpty())
        setError(error, refused);
    return refused.isEmpty();
}

bool PersistentStore::write(const StoreWrite &changes, std::vector<qint64> &vanished, QString *error)
{
    if (!mayWrite(error))
        return false;
    // Writes are serialized with each other and with reserveKeys, which skips while this lock is
    // held.
    std::lock_guard writeLock(writeMutex_);
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    // Rows counted toward refreshing the statistics: those added or removed.
    // The statistics tell the planner how many rows a table and an index's
    // keys hold; updates alone leave those much as they were.
    size_t rows = changes.deletes.size();
    const bool written = inTransaction(*connection, error, [&] {
        // Insert statements are prepared once per entity for the whole transaction.
        QHash<const EntityLayout *, sqlite3_stmt *> insertStatements;
        QHash<int, qint64> highestInserted;
        std::vector<QByteArray> texts;
        const bool inserted = changes.inserts([&](const StoreWrite::Record &record) {
            texts.clear();
            sqlite3_stmt *statement = insertStatements.value(record.entity);
            if (!statement) {
                statement = connection->prepare(insertSql(record.entity), error);
                if (!statement)
                    return false;
                insertStatements.insert(record.entity, statement);
            }
            // Parameters follow insertSql's column order: key, entity name, attributes, to-ones,
            // folded values.
            sqlite3_bind_int64(statement, 1, record.pk);
            sqlite3_bind_text(
                statement, 2, record.entity->nameUtf8.constData(), int(record.entity->nameUtf8.size()), SQLITE_STATIC);
            int index = 3;
            for (size_t i = 0; i < record.entity->attributes.size(); ++i)
                bindRecordValue(statement, index++, *record.values, i, texts);
            for (qint64 target : *record.toOne)
                bindToOne(statement, index++, target);
            for (int slot : record.entity->foldedSlots)
                bindFoldedRecordValue(statement, index++, *record.values, size_t(slot), texts);
            if (!stepDone(statement, connection->db(), error))
                return false;
            // The highest key inserted per table is raised by coverInsertedKeys before the commit.
            qint64 &top = highestInserted[record.entity->tableIndex];
            top = std::max(top, record.pk);
            ++rows;
            return true;
        });
        if (!inserted)
            return false;
        if (!writeUpdates(*connection, changes.updates, vanished, error))
            return false;
        // Link statements are cached per relationship and direction.
        QHash<QPair<const RelationLayout *, bool>, sqlite3_stmt *> linkStatements;
        // Adds or removes the links of one owner to each of `others`.
        auto writeLinks = [&](const StoreWrite::Links &links, const KeySet &others, bool add) {
            if (others.isEmpty())
                return true;
            sqlite3_stmt *&statement = linkStatements[qMakePair(links.relation, add)];
            if (!statement) {
                // INSERT OR IGNORE lets a link that already exists be added again without error.
                const QString sql = add ? QStringLiteral("INSERT OR IGNORE INTO %1 (src, dst) VALUES (?, ?)")
                                        : QStringLiteral("DELETE FROM %1 WHERE src=? AND dst=?");
                statement = connection->prepare(sql.arg(links.relation->join.table), error);
                if (!statement)
                    return false;
            }
            for (qint64 other : others) {
                sqlite3_bind_int64(statement, 1, links.owner);
                sqlite3_bind_int64(statement, 2, other);
                if (!stepDone(statement, connection->db(), error))
                    return false;
            }
            rows += others.size();
            return true;
        };
        const bool linked = changes.links([&](const StoreWrite::Links &links) {
            // For each owner, added links are written before removed ones.
            return writeLinks(links, *links.added, true) && writeLinks(links, *links.removed, false);
        });
        if (!linked)
            return false;
        // Deletes come after the inserts, updates and links, so clearing a deleted record's
        // references and owned links also removes anything this save wrote to them.
        for (const auto &[entity, pk] : changes.deletes) {
            if (!deleteRecord(*connection, entity, pk, error))
                return false;
        }
        return coverInsertedKeys(*connection, highestInserted, error);
    });
    // The generation is raised whether or not the transaction committed, so rows read earlier
    // count as older.
    ++generation_;
    if (written && rows >= analyzeThreshold)
        refreshStatistics(*connection);
    // The log is erased only after a committed write that deleted records.
    if (written && !changes.deletes.empty())
        logCheckpoints_->eraseOnWorker();
    return written;
}

bool PersistentStore::eraseLog(QString *error)
{
    return logCheckpoints_->erase(error);
}

void PersistentStore::mergeLogAhead()
{
    logCheckpoints_->mergeOnWorker();
}

void PersistentStore::refreshStatistics(Connection &connection)
{
    // Without statistics SQLite takes "isTrash == NO" for a selective index
    // and scans most of the table for every "ANY tags == x"; a sampled
    // ANALYZE after large writes keeps the plans driven by the join tables.
    QString error;
    // analysis_limit=1000 makes ANALYZE sample rows rather than read every index in full. A
    // failure is logged and does not affect the write.
    if (!connection.exec(QStringLiteral("PRAGMA analysis_limit=1000; ANALYZE"), &error))
        platform::log(logTag, LogError, QStringLiteral("cannot refresh the store's statistics: ") + error);
}

bool PersistentStore::selectKeys(
    Connection &connection, const RecordQuery &query, std::vector<Snapshot> &out, QString *error)
{
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error))
        return false;
    // Reads only the keys of the matching rows.
    return readRows(connection, builder, layout_.table(query.entity->tableIndex), true, out, error);
}

template<typename Work>
bool PersistentStore::inBatch(const RecordQuery &query, std::vector<Snapshot> &rows, QString *error, Work &&work)
{
    if (!mayWrite(error))
        return false;
    std::lock_guard writeLock(writeMutex_);
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    // The keys are selected and the work is done in one transaction, so the listed rows are
    // exactly the ones the work changed.
    const bool ok = inTransaction(
        *connection, error, [&] { return selectKeys(*connection, query, rows, error) && work(*connection); });
    ++generation_;
    // On failure `rows` is emptied, so the caller sees no records as changed.
    if (!ok)
        rows.clear();
    return ok;
}

bool PersistentStore::batchDelete(const RecordQuery &query, std::vector<Snapshot> &deleted, QString *error)
{
    const bool ok = inBatch(query, deleted, error, [&](Connection &connection) {
        for (const Snapshot &row : deleted) {
            if (!deleteRecord(connection, row.entity, row.pk, error))
                return false;
        }
        return true;
    });
    if (ok && !deleted.empty())
        logCheckpoints_->eraseOnWorker();
    return ok;
}

bool PersistentStore::batchUpdate(
    const RecordQuery &query, const QVariantMap &values, std::vector<Snapshot> &updated, QString *error)
{
    StoreWrite::Update record;
    record.entity = query.entity;
    RecordValues slotValues(&query.entity->valueLayout);
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int slot = query.entity->attribute(it.key());
        // An unknown attribute is refused before any lock is taken or anything is read.
        if (slot < 0) {
            setError(error, QStringLiteral("%1 has no attribute \"%2\"").arg(query.entity->name, it.key()));
            return false;
        }
        record.attributeSlots.push_back(slot);
        // Each value is converted to its stored form for the attribute's type before binding.
        slotValues.setValue(size_t(slot), storedFormOf(it.value(), query.entity->attributes[size_t(slot)]->type));
    }
    record.values = &slotValues;
    return inBatch(query, updated, error, [&](Connection &connection) {
        // With no values, the matching keys are still listed but nothing is written.
        if (record.attributeSlots.empty())
            return true;
        // One per-row statement is reused for every selected key; bindUpdate binds the same values
        // and only the key changes.
        sqlite3_stmt *statement = connection.prepare(updateSql(record, kOneRow), error);
        if (!statement)
            return false;
        std::vector<QByteArray> texts;
        for (const Snapshot &row : updated) {
            texts.clear();
            bindUpdate(statement, record, row.pk, texts);
            if (!stepDone(statement, connection.db(), error))
                return false;
        }
        return true;
    });
}

} // namespace platform::objectstore

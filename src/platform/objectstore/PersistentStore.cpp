#include "platform/objectstore/PersistentStore.h"

#include "platform/foundation/Log.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/objectstore/TextFolding.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <sqlite3.h>

#include <optional>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");
constexpr qint64 keyBlock = 4096;
constexpr int busyTimeoutMs = 10000;
constexpr size_t analyzeThreshold = 2000;
const qint64 referenceEpochMs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

QString sqliteError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Orders strings without regard to case, the same way in-memory sorting does.
int compareCaseInsensitive(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    const QString left = QString::fromUtf8(static_cast<const char *>(a), lengthA);
    const QString right = QString::fromUtf8(static_cast<const char *>(b), lengthB);
    const int order = left.compare(right, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

const char *caseInsensitiveCollation = "PLCASE";

} // namespace

double storeTimeFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime dateFromStoreTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// One SQLite connection with its prepared statements, used by one thread at
// a time.
class PersistentStore::Connection {
public:
    explicit Connection(sqlite3 *db)
        : db_(db)
    {
    }
    ~Connection()
    {
        for (sqlite3_stmt *statement : std::as_const(statements_))
            sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *db() const { return db_; }

    // A cached statement for `sql`, reset and unbound; null on error.
    sqlite3_stmt *prepare(const QString &sql, QString &error)
    {
        if (sqlite3_stmt *cached = statements_.value(sql)) {
            sqlite3_reset(cached);
            sqlite3_clear_bindings(cached);
            return cached;
        }
        sqlite3_stmt *statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK) {
            error = sqliteError(db_) + QStringLiteral(" in: ") + sql;
            sqlite3_finalize(statement);
            return nullptr;
        }
        statements_.insert(sql, statement);
        return statement;
    }

    bool exec(const QString &sql, QString &error)
    {
        char *message = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        error = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        return false;
    }

private:
    sqlite3 *db_;
    QHash<QString, sqlite3_stmt *> statements_;
};

// Lends a pooled connection and returns it when done.
class PersistentStore::Lease {
public:
    Lease(PersistentStore *store, std::unique_ptr<Connection> connection)
        : store_(store)
        , connection_(std::move(connection))
    {
    }
    ~Lease()
    {
        if (connection_)
            store_->giveBack(std::move(connection_));
    }
    Lease(Lease &&) = default;
    Connection *operator->() const { return connection_.get(); }
    Connection &operator*() const { return *connection_; }
    explicit operator bool() const { return connection_ != nullptr; }

private:
    PersistentStore *store_;
    std::unique_ptr<Connection> connection_;
};

namespace {

// Resets a statement when the caller is done with it, so no read stays open.
class StatementScope {
public:
    explicit StatementScope(sqlite3_stmt *statement)
        : statement_(statement)
    {
    }
    ~StatementScope()
    {
        if (statement_)
            sqlite3_reset(statement_);
    }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    sqlite3_stmt *statement_;
};

// A null QString is text like any other: SQLite would take its null pointer
// for NULL, so the empty text gets a pointer of its own.
void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Binds an attribute value in the attribute's own storage form.
void bindAttribute(sqlite3_stmt *statement, int index, const QVariant &value, AttributeType type)
{
    if (type == AttributeType::Boolean) {
        sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
        return;
    }
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (type) {
    case AttributeType::String:
        bindText(statement, index, value.toString());
        return;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case AttributeType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    case AttributeType::Date:
        sqlite3_bind_double(statement, index, storeTimeFromDate(value.toDateTime()));
        return;
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    const QByteArray bytes = value.toByteArray();
    sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// The storage form a loose value is bound in, read from its own type; none
// for objects and text.
std::optional<AttributeType> storageTypeOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return AttributeType::Integer64;
    case QMetaType::Double:
    case QMetaType::Float:
        return AttributeType::Double;
    case QMetaType::QByteArray:
        return AttributeType::Binary;
    case QMetaType::QDateTime:
        return AttributeType::Date;
    default:
        return std::nullopt;
    }
}

void bindVariant(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    if (const std::optional<AttributeType> type = storageTypeOf(value)) {
        bindAttribute(statement, index, value, *type);
        return;
    }
    if (value.canConvert<ObjectID>() && value.typeId() == qMetaTypeId<ObjectID>()) {
        sqlite3_bind_int64(statement, index, value.value<ObjectID>().primaryKey);
        return;
    }
    bindText(statement, index, value.toString());
}

QVariant readAttribute(sqlite3_stmt *statement, int column, AttributeType type)
{
    const int storage = sqlite3_column_type(statement, column);
    if (type == AttributeType::Boolean)
        return QVariant(sqlite3_column_int64(statement, column) != 0);
    if (storage == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::String: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        return QVariant(length > 0 ? QString::fromUtf8(text, length) : QStringLiteral(""));
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        return QVariant(int(sqlite3_column_int64(statement, column)));
    case AttributeType::Integer64:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case AttributeType::Double:
        return QVariant(sqlite3_column_double(statement, column));
    case AttributeType::Date:
        return QVariant(dateFromStoreTime(sqlite3_column_double(statement, column)));
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
    return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
}

QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Boolean:
        return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

// Reads one row laid out as pk, entity, then every column of the table.
bool readRow(sqlite3_stmt *statement, const TableLayout &table, bool keysOnly, Snapshot &out)
{
    const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
    const EntityLayout *entity = table.entityNamed(name, sqlite3_column_bytes(statement, 1));
    if (!entity)
        return false;
    out.entity = entity;
    out.pk = sqlite3_column_int64(statement, 0);
    if (keysOnly)
        return true;
    out.values.resize(entity->attributes.size());
    for (size_t i = 0; i < entity->attributes.size(); ++i)
        out.values[i] = readAttribute(statement, entity->attributeColumns[i] + 2, entity->attributes[i]->type);
    out.toOne.resize(entity->toOnes.size());
    for (size_t i = 0; i < entity->toOnes.size(); ++i)
        out.toOne[i] = sqlite3_column_int64(statement, entity->toOneColumns[i] + 2);
    return true;
}

QString selectList(const TableLayout &table, bool keysOnly)
{
    QString sql = QStringLiteral("t0.pk, t0.entity");
    if (!keysOnly) {
        for (const QString &column : table.columns)
            sql += QStringLiteral(", t0.") + column;
    }
    return sql;
}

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

    bool build(QString &error)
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
                error = fragment.error;
                return false;
            }
            conditions_.append(QStringLiteral("(") + fragment.where + QLatin1Char(')'));
            bindings_.append(fragment.bindings);
        }
        return buildOrder(error);
    }

    // Adds a join to the FROM clause; `join` names only tables of the model.
    void addJoin(const QString &join) { joins_ += join; }

    QString sql(const QString &columns, bool withOrder) const
    {
        QString text = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + from_ + joins_;
        if (!conditions_.isEmpty())
            text += QStringLiteral(" WHERE ") + conditions_.join(QStringLiteral(" AND "));
        if (withOrder) {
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
    bool buildOrder(QString &error)
    {
        QStringList terms;
        for (const SortDescriptor &descriptor : query_.sortDescriptors) {
            QString column;
            if (!resolveSortKey(descriptor.key, column)) {
                error = QStringLiteral("cannot sort %1 by key path \"%2\"").arg(query_.entity->name, descriptor.key);
                return false;
            }
            if (descriptor.caseInsensitive)
                column += QStringLiteral(" COLLATE ") + QLatin1String(caseInsensitiveCollation);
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

// Runs a built query and reads every row it returns into `out`.
bool readRows(PersistentStore::Connection &connection, const QueryBuilder &builder, const TableLayout &table,
    bool keysOnly, std::vector<Snapshot> &out, QString &error)
{
    sqlite3_stmt *statement = connection.prepare(builder.sql(selectList(table, keysOnly), true), error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    builder.bind(statement);
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        Snapshot row;
        if (readRow(statement, table, keysOnly, row))
            out.push_back(std::move(row));
    }
    if (status == SQLITE_DONE)
        return true;
    error = sqliteError(connection.db());
    return false;
}

// Indexes over the folded form of the indexed strings, so that "name ==[cd] %@"
// (and LIKE[cd] without wildcards), compiled to pl_fold(column, 3) = ?, finds
// its rows through an index. Safe to run again on a store that has them.
QStringList foldedIndexStatements(const StoreLayout &layout)
{
    const int fold = textfolding::CaseInsensitive | textfolding::DiacriticInsensitive;
    QStringList statements;
    for (const TableLayout &table : layout.tables()) {
        QSet<QString> columns;
        for (const EntityLayout *entity : table.entities) {
            for (const AttributeDescription *attribute : entity->attributes) {
                if (attribute->indexed && attribute->type == AttributeType::String)
                    columns.insert(schema::attributeColumn(attribute->name));
            }
        }
        QStringList sorted(columns.begin(), columns.end());
        sorted.sort();
        for (const QString &column : std::as_const(sorted))
            statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS i_%1_%2_folded ON %1 (pl_fold(%2, %3))")
                                  .arg(table.name, column)
                                  .arg(fold));
    }
    return statements;
}

} // namespace

PersistentStore::PersistentStore(std::shared_ptr<const Model> model, QString path)
    : layout_(std::move(model))
    , path_(std::move(path))
{
}

PersistentStore::~PersistentStore() = default;

QString PersistentStore::openConnection(std::unique_ptr<Connection> &out, bool create)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int status = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, flags, nullptr);
    auto connection = std::make_unique<Connection>(db);
    if (status != SQLITE_OK)
        return sqliteError(db);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_create_collation(db, caseInsensitiveCollation, SQLITE_UTF8, nullptr, compareCaseInsensitive);
    if (!registerSqlFunctions(db))
        return QStringLiteral("cannot register the predicate functions: ") + sqliteError(db);
    QString error;
    if (!connection->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error))
        return error;
    out = std::move(connection);
    return {};
}

namespace {

// Checks an existing file without writing to it: a damaged file or one of
// another model must be left exactly as it is.
QString inspectExistingFile(const QString &path, const Model &model, QString &identifier)
{
    sqlite3 *db = nullptr;
    const int status = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    PersistentStore::Connection connection(db);
    if (status != SQLITE_OK)
        return sqliteError(db);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // The schema's expression indexes call these.
    if (!registerSqlFunctions(db))
        return QStringLiteral("cannot register the predicate functions: ") + sqliteError(db);
    QString error;
    sqlite3_stmt *check = connection.prepare(QStringLiteral("PRAGMA quick_check"), error);
    if (!check)
        return error;
    if (sqlite3_step(check) != SQLITE_ROW)
        return sqliteError(db);
    const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
    sqlite3_reset(check);
    if (verdict != QLatin1String("ok"))
        return QStringLiteral("the store is damaged: ") + verdict;
    sqlite3_stmt *read = connection.prepare(QStringLiteral("SELECT key, value FROM z_metadata"), error);
    if (!read)
        return QStringLiteral("the file is not a store of model %1").arg(model.name());
    QHash<QString, QString> metadata;
    while (sqlite3_step(read) == SQLITE_ROW) {
        metadata.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0))),
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1))));
    }
    sqlite3_reset(read);
    const QString name = metadata.value(QStringLiteral("modelName"));
    const QString version = metadata.value(QStringLiteral("modelVersion"));
    if (name != model.name() || version != QString::number(model.version()))
        return QStringLiteral("the store belongs to model \"%1\" version %2, not \"%3\" version %4")
            .arg(name, version, model.name())
            .arg(model.version());
    identifier = metadata.value(QStringLiteral("storeUUID"));
    if (identifier.isEmpty())
        return QStringLiteral("the store has no identifier");
    return {};
}

} // namespace

PersistentStore::OpenResult PersistentStore::open(
    std::shared_ptr<const Model> model, const QString &path, OpenMode mode)
{
    OpenResult result;
    if (const QString invalid = model->validate(); !invalid.isEmpty()) {
        result.error = QStringLiteral("invalid model: ") + invalid;
        return result;
    }
    const bool exists = QFileInfo::exists(path);
    if (!exists && mode == OpenMode::OpenExisting) {
        result.error = QStringLiteral("no store at %1").arg(path);
        return result;
    }
    std::shared_ptr<PersistentStore> store(new PersistentStore(std::move(model), path));
    std::unique_ptr<Connection> connection;
    QString error;
    if (exists) {
        error = inspectExistingFile(path, store->model(), store->identifier_);
        if (error.isEmpty())
            error = store->openConnection(connection, false);
        if (error.isEmpty())
            connection->exec(QStringLiteral("PRAGMA journal_mode=WAL"), error);
        if (error.isEmpty())
            store->addMissingIndexes(*connection);
    } else {
        QDir().mkpath(QFileInfo(path).absolutePath());
        error = store->openConnection(connection, true);
        if (error.isEmpty())
            error = store->createSchema(*connection);
    }
    if (error.isEmpty())
        error = store->loadKeyCounters(*connection);
    if (!error.isEmpty()) {
        result.error = QStringLiteral("cannot open store %1: %2").arg(path, error);
        platform::log(logTag, LogError, result.error);
        return result;
    }
    store->idle_.push_back(std::move(connection));
    result.store = std::move(store);
    return result;
}

QString PersistentStore::createSchema(Connection &connection)
{
    QStringList statements {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("BEGIN"),
        QStringLiteral("CREATE TABLE z_metadata (key TEXT PRIMARY KEY, value TEXT)")};
    for (const TableLayout &table : layout_.tables()) {
        QStringList columns {QStringLiteral("pk INTEGER PRIMARY KEY"), QStringLiteral("entity TEXT NOT NULL")};
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            columns.append(table.columns[i] + QLatin1Char(' ')
                + (table.isToOne[size_t(i)] ? QStringLiteral("INTEGER") : columnType(table.types[size_t(i)])));
        statements.append(QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QStringLiteral(", "))));
        QSet<QString> indexed;
        auto addIndex = [&](const QStringList &indexColumns) {
            const QString name = QStringLiteral("i_%1_%2").arg(table.name, indexColumns.join(QLatin1Char('_')));
            if (indexed.contains(name))
                return;
            indexed.insert(name);
            statements.append(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                                  .arg(name, table.name, indexColumns.join(QLatin1Char(','))));
        };
        if (table.entities.size() > 1)
            addIndex({QStringLiteral("entity")});
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            if (table.isToOne[size_t(i)])
                addIndex({table.columns[i]});
        }
        for (const EntityLayout *entity : table.entities) {
            for (const AttributeDescription *attribute : entity->attributes) {
                if (attribute->indexed)
                    addIndex({schema::attributeColumn(attribute->name)});
            }
            for (const QStringList &keys : layout_.model().entity(entity->name)->compoundIndexes) {
                QStringList indexColumns;
                for (const QString &key : keys)
                    indexColumns.append(
                        entity->attribute(key) >= 0 ? schema::attributeColumn(key) : schema::toOneColumn(key));
                addIndex(indexColumns);
            }
        }
    }
    statements.append(foldedIndexStatements(layout_));
    for (const QString &join : layout_.joinTables()) {
        statements.append(
            QStringLiteral("CREATE TABLE %1 (src INTEGER NOT NULL, dst INTEGER NOT NULL, PRIMARY KEY (src, dst)) "
                           "WITHOUT ROWID")
                .arg(join));
        statements.append(QStringLiteral("CREATE INDEX i_%1_dst ON %1 (dst, src)").arg(join));
    }
    // Lower case: a URI carries the identifier as its host, which URLs fold to lower case.
    identifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    statements.append(QStringLiteral("INSERT INTO z_metadata VALUES ('modelName', '%1'), ('modelVersion', '%2'), "
                                     "('storeUUID', '%3')")
                          .arg(QString(layout_.model().name()).replace(QLatin1Char('\''), QStringLiteral("''")))
                          .arg(layout_.model().version())
                          .arg(identifier_));
    statements.append(QStringLiteral("COMMIT"));
    QString error;
    for (const QString &statement : statements) {
        if (!connection.exec(statement, error)) {
            connection.exec(QStringLiteral("ROLLBACK"), error);
            return error;
        }
    }
    return {};
}

// A store of this model version made before an index was added gets it now.
// Only a store we may write to; a failure leaves the store usable, only slower.
void PersistentStore::addMissingIndexes(Connection &connection)
{
    if (sqlite3_db_readonly(connection.db(), "main") != 0)
        return;
    QString error;
    for (const QString &statement : foldedIndexStatements(layout_)) {
        if (!connection.exec(statement, error))
            platform::log(logTag, LogError, QStringLiteral("cannot add an index to %1: %2").arg(path_, error));
    }
}

QString PersistentStore::loadKeyCounters(Connection &connection)
{
    QString error;
    for (const TableLayout &table : layout_.tables()) {
        sqlite3_stmt *statement = connection.prepare(
            QStringLiteral("SELECT max(coalesce((SELECT max(pk) FROM %1), 0), "
                           "coalesce((SELECT CAST(value AS INTEGER) FROM z_metadata WHERE key = 'pk:%1'), 0))")
                .arg(table.name),
            error);
        if (!statement)
            return error;
        StatementScope scope(statement);
        if (sqlite3_step(statement) != SQLITE_ROW)
            return sqliteError(connection.db());
        const qint64 highest = sqlite3_column_int64(statement, 0);
        nextKey_.push_back(highest + 1);
        reservedKey_.push_back(highest);
    }
    return {};
}

PersistentStore::Lease PersistentStore::lease()
{
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection));
        }
    }
    std::unique_ptr<Connection> connection;
    if (const QString error = openConnection(connection, false); !error.isEmpty())
        platform::log(logTag, LogError, QStringLiteral("cannot open a connection to %1: %2").arg(path_, error));
    return Lease(this, std::move(connection));
}

PersistentStore::Lease PersistentStore::leaseOrError(QString &error)
{
    Lease connection = lease();
    if (!connection)
        error = QStringLiteral("no connection to the store");
    return connection;
}

void PersistentStore::giveBack(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(connection));
}

qint64 PersistentStore::allocatePrimaryKey(int tableIndex)
{
    std::lock_guard lock(keyMutex_);
    const size_t index = size_t(tableIndex);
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
    std::unique_lock writeLock(writeMutex_, std::try_to_lock);
    if (!writeLock.owns_lock())
        return;
    Lease connection = lease();
    if (!connection)
        return;
    const qint64 reserved = nextKey_[index] + keyBlock - 1;
    QString error;
    sqlite3_busy_timeout(connection->db(), 0);
    if (sqlite3_stmt *statement
        = connection->prepare(QStringLiteral("INSERT OR REPLACE INTO z_metadata VALUES (?, ?)"), error)) {
        StatementScope scope(statement);
        bindText(statement, 1, QStringLiteral("pk:") + layout_.table(int(index)).name);
        sqlite3_bind_int64(statement, 2, reserved);
        if (sqlite3_step(statement) == SQLITE_DONE)
            reservedKey_[index] = reserved;
        else if (sqlite3_errcode(connection->db()) != SQLITE_BUSY)
            error = sqliteError(connection->db());
    }
    sqlite3_busy_timeout(connection->db(), busyTimeoutMs);
    if (!error.isEmpty())
        platform::log(logTag, LogError, QStringLiteral("cannot reserve record keys: ") + error);
}

bool PersistentStore::fetch(const RecordQuery &query, bool keysOnly, std::vector<Snapshot> &out, QString &error)
{
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    return readRows(*connection, builder, layout_.table(query.entity->tableIndex), keysOnly, out, error);
}

bool PersistentStore::count(const RecordQuery &query, qint64 &count, QString &error)
{
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    sqlite3_stmt *statement = connection->prepare(builder.sql(QStringLiteral("count(*)"), false), error);
    if (!statement)
        return false;
    StatementScope scope(statement);
    builder.bind(statement);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        error = sqliteError(connection->db());
        return false;
    }
    count = sqlite3_column_int64(statement, 0);
    return true;
}

namespace {

// What a grouped count selects and groups by, and how it reads a group's value.
struct Grouping {
    QString join;
    QString expression;
    QString entityExpression; // relationships into a table of several entities
    const EntityLayout *destination = nullptr; // relationships
    AttributeType type = AttributeType::Integer64; // attributes
};

// A relationship's destination row is joined only when its table holds
// several entities, to name each group's own entity.
void addDestinationEntity(Grouping &grouping, const StoreLayout &layout, const RelationLayout *relation)
{
    grouping.destination = relation->destination;
    if (layout.table(relation->destination->tableIndex).entities.size() < 2)
        return;
    grouping.join
        += QStringLiteral(" LEFT JOIN %1 gd ON gd.pk = %2").arg(relation->destination->table, grouping.expression);
    grouping.entityExpression = QStringLiteral("gd.entity");
}

bool groupingFor(
    const StoreLayout &layout, const EntityLayout *entity, const QString &key, Grouping &grouping, QString &error)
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
        grouping.join
            = QStringLiteral(" JOIN %1 g ON g.%2 = t0.pk").arg(relation->join.table, relation->join.ownerColumn());
        grouping.expression = QStringLiteral("g.") + relation->join.otherColumn();
        addDestinationEntity(grouping, layout, relation);
        return true;
    }
    error = QStringLiteral("cannot group %1 by \"%2\"").arg(entity->name, key);
    return false;
}

QVariant groupValue(sqlite3_stmt *statement, const Grouping &grouping, const QString &storeIdentifier)
{
    if (!grouping.destination)
        return readAttribute(statement, 0, grouping.type);
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
        return {};
    QString entity = grouping.destination->name;
    if (!grouping.entityExpression.isEmpty() && sqlite3_column_type(statement, 2) != SQLITE_NULL)
        entity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)));
    return QVariant::fromValue(ObjectID {storeIdentifier, entity, sqlite3_column_int64(statement, 0)});
}

} // namespace

bool PersistentStore::countGrouped(
    const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString &error)
{
    Grouping grouping;
    if (!groupingFor(layout_, query.entity, groupKey, grouping, error))
        return false;
    QueryBuilder builder(layout_, fragments_, query);
    builder.addJoin(grouping.join);
    if (!builder.build(error))
        return false;
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    QString columns = grouping.expression + QStringLiteral(", count(*)");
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
    error = sqliteError(connection->db());
    return false;
}

bool PersistentStore::snapshot(const EntityLayout *entity, qint64 pk, Snapshot &out)
{
    Lease connection = lease();
    if (!connection)
        return false;
    const TableLayout &table = layout_.table(entity->tableIndex);
    QString error;
    sqlite3_stmt *statement = connection->prepare(
        QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.pk = ?").arg(selectList(table, false), table.name), error);
    if (!statement) {
        platform::log(logTag, LogError, error);
        return false;
    }
    StatementScope scope(statement);
    sqlite3_bind_int64(statement, 1, pk);
    return sqlite3_step(statement) == SQLITE_ROW && readRow(statement, table, false, out);
}

namespace {

QString insertSql(const EntityLayout *entity)
{
    QStringList columns {QStringLiteral("pk"), QStringLiteral("entity")};
    for (const AttributeDescription *attribute : entity->attributes)
        columns.append(schema::attributeColumn(attribute->name));
    for (const RelationLayout *relation : entity->toOnes)
        columns.append(schema::toOneColumn(relation->name()));
    QStringList marks(columns.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(entity->table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QString updateSql(const StoreWrite::Record &record)
{
    QStringList assignments;
    for (int slot : record.attributeSlots)
        assignments.append(
            schema::attributeColumn(record.entity->attributes[size_t(slot)]->name) + QStringLiteral("=?"));
    for (int slot : record.toOneSlots)
        assignments.append(schema::toOneColumn(record.entity->toOnes[size_t(slot)]->name()) + QStringLiteral("=?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE pk=?").arg(record.entity->table, assignments.join(QLatin1Char(',')));
}

void bindToOne(sqlite3_stmt *statement, int index, qint64 pk)
{
    if (pk)
        sqlite3_bind_int64(statement, index, pk);
    else
        sqlite3_bind_null(statement, index);
}

// Binds the changed slots of an update in the order updateSql names them,
// then the key of the row to change.
void bindUpdate(sqlite3_stmt *statement, const StoreWrite::Record &record, qint64 pk)
{
    int index = 1;
    for (int slot : record.attributeSlots)
        bindAttribute(
            statement, index++, (*record.values)[size_t(slot)], record.entity->attributes[size_t(slot)]->type);
    for (int slot : record.toOneSlots)
        bindToOne(statement, index++, (*record.toOne)[size_t(slot)]);
    sqlite3_bind_int64(statement, index, pk);
}

bool stepDone(sqlite3_stmt *statement, sqlite3 *db, QString &error)
{
    const int status = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (status == SQLITE_DONE)
        return true;
    error = sqliteError(db);
    return false;
}

// Runs `work` inside BEGIN IMMEDIATE ... COMMIT, rolling back on failure.
template<typename Work> bool inTransaction(PersistentStore::Connection &connection, QString &error, Work &&work)
{
    if (!connection.exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    if (work() && connection.exec(QStringLiteral("COMMIT"), error))
        return true;
    QString ignored;
    connection.exec(QStringLiteral("ROLLBACK"), ignored);
    return false;
}

} // namespace

bool PersistentStore::deleteRecord(Connection &connection, const EntityLayout *entity, qint64 pk, QString &error)
{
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
bool PersistentStore::coverInsertedKeys(
    Connection &connection, const std::vector<StoreWrite::Record> &inserts, QString &error)
{
    QHash<int, qint64> highest;
    for (const StoreWrite::Record &record : inserts) {
        qint64 &top = highest[record.entity->tableIndex];
        top = std::max(top, record.pk);
    }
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

bool PersistentStore::write(const StoreWrite &changes, std::vector<qint64> &vanished, QString &error)
{
    std::lock_guard writeLock(writeMutex_);
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    const bool written = inTransaction(*connection, error, [&] {
        QHash<const EntityLayout *, sqlite3_stmt *> insertStatements;
        for (const StoreWrite::Record &record : changes.inserts) {
            sqlite3_stmt *statement = insertStatements.value(record.entity);
            if (!statement) {
                statement = connection->prepare(insertSql(record.entity), error);
                if (!statement)
                    return false;
                insertStatements.insert(record.entity, statement);
            }
            sqlite3_bind_int64(statement, 1, record.pk);
            sqlite3_bind_text(
                statement, 2, record.entity->nameUtf8.constData(), int(record.entity->nameUtf8.size()), SQLITE_STATIC);
            int index = 3;
            for (size_t i = 0; i < record.entity->attributes.size(); ++i)
                bindAttribute(statement, index++, (*record.values)[i], record.entity->attributes[i]->type);
            for (qint64 target : *record.toOne)
                bindToOne(statement, index++, target);
            if (!stepDone(statement, connection->db(), error))
                return false;
        }
        for (const StoreWrite::Record &record : changes.updates) {
            if (record.attributeSlots.empty() && record.toOneSlots.empty())
                continue;
            sqlite3_stmt *statement = connection->prepare(updateSql(record), error);
            if (!statement)
                return false;
            bindUpdate(statement, record, record.pk);
            if (!stepDone(statement, connection->db(), error))
                return false;
            if (sqlite3_changes(connection->db()) == 0)
                vanished.push_back(record.pk);
        }
        QHash<QPair<const RelationLayout *, bool>, sqlite3_stmt *> linkStatements;
        for (const StoreWrite::Link &link : changes.links) {
            sqlite3_stmt *&statement = linkStatements[qMakePair(link.relation, link.add)];
            if (!statement) {
                const QString sql = link.add ? QStringLiteral("INSERT OR IGNORE INTO %1 (src, dst) VALUES (?, ?)")
                                             : QStringLiteral("DELETE FROM %1 WHERE src=? AND dst=?");
                statement = connection->prepare(sql.arg(link.relation->join.table), error);
                if (!statement)
                    return false;
            }
            sqlite3_bind_int64(statement, 1, link.owner);
            sqlite3_bind_int64(statement, 2, link.other);
            if (!stepDone(statement, connection->db(), error))
                return false;
        }
        for (const auto &[entity, pk] : changes.deletes) {
            if (!deleteRecord(*connection, entity, pk, error))
                return false;
        }
        return coverInsertedKeys(*connection, changes.inserts, error);
    });
    const size_t rows = changes.inserts.size() + changes.updates.size() + changes.links.size() + changes.deletes.size();
    if (written && rows >= analyzeThreshold)
        refreshStatistics(*connection);
    return written;
}

void PersistentStore::refreshStatistics(Connection &connection)
{
    // Without statistics SQLite takes "isTrash == NO" for a selective index
    // and scans most of the table for every "ANY tags == x"; a sampled
    // ANALYZE after large writes keeps the plans driven by the join tables.
    QString error;
    if (!connection.exec(QStringLiteral("PRAGMA analysis_limit=1000; ANALYZE"), error))
        platform::log(logTag, LogError, QStringLiteral("cannot refresh the store's statistics: ") + error);
}

bool PersistentStore::selectKeys(
    Connection &connection, const RecordQuery &query, std::vector<Snapshot> &out, QString &error)
{
    QueryBuilder builder(layout_, fragments_, query);
    if (!builder.build(error))
        return false;
    return readRows(connection, builder, layout_.table(query.entity->tableIndex), true, out, error);
}

template<typename Work>
bool PersistentStore::inBatch(const RecordQuery &query, std::vector<Snapshot> &rows, QString &error, Work &&work)
{
    std::lock_guard writeLock(writeMutex_);
    Lease connection = leaseOrError(error);
    if (!connection)
        return false;
    const bool ok = inTransaction(
        *connection, error, [&] { return selectKeys(*connection, query, rows, error) && work(*connection); });
    if (!ok)
        rows.clear();
    return ok;
}

bool PersistentStore::batchDelete(const RecordQuery &query, std::vector<Snapshot> &deleted, QString &error)
{
    return inBatch(query, deleted, error, [&](Connection &connection) {
        for (const Snapshot &row : deleted) {
            if (!deleteRecord(connection, row.entity, row.pk, error))
                return false;
        }
        return true;
    });
}

bool PersistentStore::batchUpdate(
    const RecordQuery &query, const QVariantMap &values, std::vector<Snapshot> &updated, QString &error)
{
    StoreWrite::Record record;
    record.entity = query.entity;
    std::vector<QVariant> slotValues(query.entity->attributes.size());
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int slot = query.entity->attribute(it.key());
        if (slot < 0) {
            error = QStringLiteral("%1 has no attribute \"%2\"").arg(query.entity->name, it.key());
            return false;
        }
        record.attributeSlots.push_back(slot);
        slotValues[size_t(slot)] = storedFormOf(it.value(), query.entity->attributes[size_t(slot)]->type);
    }
    record.values = &slotValues;
    return inBatch(query, updated, error, [&](Connection &connection) {
        if (record.attributeSlots.empty())
            return true;
        sqlite3_stmt *statement = connection.prepare(updateSql(record), error);
        if (!statement)
            return false;
        for (const Snapshot &row : updated) {
            bindUpdate(statement, record, row.pk);
            if (!stepDone(statement, connection.db(), error))
                return false;
        }
        return true;
    });
}

} // namespace platform::objectstore

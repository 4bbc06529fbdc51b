#include "platform/objectstore/PersistentStore.h"

#include "platform/foundation/Log.h"
#include "platform/objectstore/PredicateSql.h"
#include "platform/objectstore/StoreConnection.h"
#include "platform/objectstore/StoreValues.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Opening a store: checking an existing file, creating the schema of a new
// one, and reading where its keys continue.
namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

// The verdicts on a file that holds no sound store of the model, which
// failureOf() tells from the failures of its disk.
const QString kDamagedVerdict = QStringLiteral("the store is damaged: ");
const QString kNotOfModelVerdict = QStringLiteral("the file is not a store of model ");
const QString kReadOnlyVerdict = QStringLiteral("the store is read-only and lacks its folded columns");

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

// The index of each folded column, the table of rows to fold again and the
// trigger that fills it: a row whose text another tool changes while the
// folded text stays is listed there. (The store's own writes set both, so
// they are listed only when a change of case or accents leaves the folded
// text as it was, which folding again keeps.) A row another tool inserts
// has no folded text, which the index finds at once; inserts have no
// trigger, as one would cost every insert of ours a call. Safe to run again
// on a store that has them.
QStringList foldedColumnStatements(const StoreLayout &layout)
{
    QStringList statements {QStringLiteral("CREATE TABLE IF NOT EXISTS z_refold (tbl TEXT NOT NULL, pk INTEGER NOT "
                                           "NULL, PRIMARY KEY (tbl, pk)) WITHOUT ROWID")};
    for (const TableLayout &table : layout.tables()) {
        for (const TableLayout::FoldedColumn &folded : table.foldedColumns) {
            statements.append(
                QStringLiteral("CREATE INDEX IF NOT EXISTS i_%1_%2 ON %1 (%2)").arg(table.name, folded.column));
            statements.append(QStringLiteral("CREATE TRIGGER IF NOT EXISTS z_%1_%2_updated AFTER UPDATE OF %3 ON %1 "
                                             "WHEN new.%2 IS old.%2 AND new.%3 IS NOT old.%3 BEGIN INSERT OR IGNORE "
                                             "INTO z_refold VALUES ('%1', new.pk); END")
                                  .arg(table.name, folded.column, folded.source));
        }
    }
    return statements;
}

// The first column of each row `sql` gives, with `argument` bound to its
// one parameter (if any); empty when it cannot be run.
QStringList firstColumn(PersistentStore::Connection &connection, const QString &sql, const QString &argument = {})
{
    sqlite3_stmt *statement = connection.prepare(sql, nullptr);
    if (!statement)
        return {};
    StatementScope scope(statement);
    if (sqlite3_bind_parameter_count(statement) > 0)
        bindText(statement, 1, argument);
    QStringList values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    return values;
}

bool hasColumn(PersistentStore::Connection &connection, const QString &table, const QString &column)
{
    return firstColumn(connection, QStringLiteral("SELECT name FROM pragma_table_info(?)"), table).contains(column);
}

// The indexes over expressions that call our own functions, which no other
// tool can check or update.
QStringList indexesCallingFunctions(PersistentStore::Connection &connection)
{
    return firstColumn(connection,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE '%pl!_%(%' ESCAPE '!'"));
}

// Sets a folded column of the rows `condition` picks from their text.
QString refoldStatement(const TableLayout &table, const TableLayout::FoldedColumn &folded, const QString &condition)
{
    return QStringLiteral("UPDATE %1 SET %2 = pl_fold(%3, %4)%5")
        .arg(table.name, folded.column, folded.source)
        .arg(schema::foldedColumnFlags())
        .arg(condition);
}

bool execAll(PersistentStore::Connection &connection, const QStringList &statements, QString *error)
{
    return std::all_of(statements.cbegin(), statements.cend(),
        [&](const QString &statement) { return connection.exec(statement, error); });
}

// Opens an existing file with our SQL functions, which the indexes of a
// store made before the folded columns call.
QString openWithFunctions(const QString &path, int flags, std::unique_ptr<PersistentStore::Connection> &connection)
{
    sqlite3 *db = nullptr;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    connection = std::make_unique<PersistentStore::Connection>(db);
    if (status != SQLITE_OK)
        return sqliteError(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (!registerSqlFunctions(db))
        return QStringLiteral("cannot register the predicate functions: ") + sqliteError(db);
    return {};
}

// A store whose process was killed while it wrote to its log can only be
// read once the log's index is rebuilt, which takes a writer.
bool needsLogRecovery(PersistentStore::Connection &connection)
{
    const int status = sqlite3_exec(connection.db(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return (status & 0xff) == SQLITE_READONLY;
}

// Opens an existing file for reading without changing it. When its log
// must be recovered first, the connection may write but never moves the
// log into the file, not even when it closes: only the log's index, a file
// rebuilt at every recovery, is written.
QString openForReading(const QString &path, std::unique_ptr<PersistentStore::Connection> &connection)
{
    const QString error = openWithFunctions(path, SQLITE_OPEN_READONLY, connection);
    if (!error.isEmpty() || !needsLogRecovery(*connection))
        return error;
    if (const QString reopened = openWithFunctions(path, SQLITE_OPEN_READWRITE, connection); !reopened.isEmpty())
        return reopened;
    sqlite3_db_config(connection->db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return {};
}

// Reads every page of the file: empty when it is sound.
QString quickCheck(PersistentStore::Connection &connection)
{
    QString error;
    sqlite3_stmt *check = connection.prepare(QStringLiteral("PRAGMA quick_check"), &error);
    if (!check)
        return error;
    if (sqlite3_step(check) != SQLITE_ROW)
        return sqliteError(connection.db());
    const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
    sqlite3_reset(check);
    return verdict == QLatin1String("ok") ? QString() : kDamagedVerdict + verdict;
}

QString quickCheck(const QString &path)
{
    std::unique_ptr<PersistentStore::Connection> connection;
    const QString error = openForReading(path, connection);
    return error.isEmpty() ? quickCheck(*connection) : error;
}

// Reads an existing file's metadata without writing to it: a damaged file
// or one of another model must be left exactly as it is.
QString inspectMetadata(PersistentStore::Connection &connection, const Model &model, QString &identifier)
{
    const QString ofModel
        = kNotOfModelVerdict + QStringLiteral("\"%1\" version %2").arg(model.name()).arg(model.version());
    QString error;
    sqlite3_stmt *read = connection.prepare(QStringLiteral("SELECT key, value FROM z_metadata"), &error);
    // A table that is not there is a file of another kind; a file that
    // could not be read says nothing of what it holds.
    if (!read)
        return sqlite3_errcode(connection.db()) == SQLITE_ERROR ? ofModel : error;
    QHash<QString, QString> metadata;
    while (sqlite3_step(read) == SQLITE_ROW) {
        metadata.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0))),
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1))));
    }
    sqlite3_reset(read);
    const QString name = metadata.value(QStringLiteral("modelName"));
    const QString version = metadata.value(QStringLiteral("modelVersion"));
    if (name != model.name() || version != QString::number(model.version()))
        return ofModel + QStringLiteral(": it belongs to model \"%1\" version %2").arg(name, version);
    identifier = metadata.value(QStringLiteral("storeUUID"));
    if (identifier.isEmpty())
        return ofModel + QStringLiteral(": it has no identifier");
    return {};
}

// Checks an existing file without writing to it. The full check is the one
// started ahead, when there is one; `whole` false leaves it running.
QString inspectExistingFile(const QString &path, const Model &model, QString &identifier,
    const PersistentStore::IntegrityCheck &ahead, bool whole)
{
    std::unique_ptr<PersistentStore::Connection> connection;
    QString problem = openForReading(path, connection);
    if (problem.isEmpty() && whole)
        problem = ahead.valid() ? ahead.get() : quickCheck(*connection);
    return problem.isEmpty() ? inspectMetadata(*connection, model, identifier) : problem;
}

// The log and shared-memory files SQLite keeps beside a store.
const char *const kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

void removeSideFiles(const QString &path)
{
    for (const char *suffix : kSideFileSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

// Writes what the file (or folder) holds through to the disk.
QString syncToDisk(const QString &path, int flags)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int synced = ::fsync(descriptor);
    const QString error = synced == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    ::close(descriptor);
    return error;
}

// A new store is built whole beside its place by `createSchema` and renamed
// into it: a kill at any moment leaves either no store or a whole one, never
// a file the next start would refuse. It is built with a rollback journal,
// which is gone once the connection closes, so that the one file holds
// everything; opening it as an existing store then turns on the log.
QString createStoreFile(
    const QString &path, const std::function<QString(PersistentStore::Connection &connection)> &createSchema)
{
    const QString aside = path + QStringLiteral(".new");
    QFile::remove(aside);
    removeSideFiles(aside);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        sqlite3 *db = nullptr;
        const int status = sqlite3_open_v2(QFile::encodeName(aside).constData(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        PersistentStore::Connection connection(db);
        if (status != SQLITE_OK)
            return sqliteError(db);
        if (const QString error = createSchema(connection); !error.isEmpty())
            return error;
    }
    if (const QString error = syncToDisk(aside, O_RDONLY); !error.isEmpty())
        return error;
    // The log of a store that was here before would be read as this one's.
    removeSideFiles(path);
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return syncToDisk(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
}

} // namespace

// Told by SQLite's own words for its failures and the system's for its
// errors, which the errors of opening carry: the store's own verdicts, and
// what sqliteError() and the file calls below them say.
PersistentStore::OpenFailure PersistentStore::failureOf(const QString &error)
{
    const auto tellsOf = [&error](std::initializer_list<QString> texts) {
        return std::any_of(texts.begin(), texts.end(), [&error](const QString &text) { return error.contains(text); });
    };
    const auto sqliteWords = [](int code) { return QString::fromUtf8(sqlite3_errstr(code)); };
    const auto systemWords = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    if (tellsOf({sqliteWords(SQLITE_FULL), systemWords(ENOSPC), systemWords(EDQUOT)}))
        return OpenFailure::DiskFull;
    if (tellsOf({sqliteWords(SQLITE_READONLY), sqliteWords(SQLITE_CANTOPEN), sqliteWords(SQLITE_PERM),
            systemWords(EACCES), systemWords(EPERM), systemWords(EROFS), kReadOnlyVerdict}))
        return OpenFailure::NotWritable;
    if (tellsOf({sqliteWords(SQLITE_CORRUPT), sqliteWords(SQLITE_NOTADB), kDamagedVerdict, kNotOfModelVerdict}))
        return OpenFailure::NotAStore;
    return OpenFailure::Other;
}

PersistentStore::IntegrityCheck PersistentStore::checkIntegrityAhead(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    return std::async(std::launch::async, [path] { return quickCheck(path); }).share();
}

PersistentStore::OpenResult PersistentStore::open(
    std::shared_ptr<const Model> model, const QString &path, OpenMode mode, IntegrityCheck ahead)
{
    return opened(std::move(model), path, mode, std::move(ahead), true);
}

PersistentStore::OpenResult PersistentStore::openBeforeCheck(
    std::shared_ptr<const Model> model, const QString &path, IntegrityCheck check)
{
    const bool waits = !check.valid();
    return opened(std::move(model), path, OpenMode::CreateIfMissing, std::move(check), waits);
}

// `waitForCheck` false: an existing file is opened for reading before the
// check's verdict, which finishOpening() then waits for.
PersistentStore::OpenResult PersistentStore::opened(
    std::shared_ptr<const Model> model, const QString &path, OpenMode mode, IntegrityCheck ahead, bool waitForCheck)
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
    if (!exists) {
        error = createStoreFile(path, [&store](Connection &created) { return store->createSchema(created); });
        // Nothing to wait for: the new file is checked at once, which is quick.
        ahead = {};
        waitForCheck = true;
    }
    if (error.isEmpty())
        error = inspectExistingFile(path, store->model(), store->identifier_, ahead, waitForCheck);
    if (error.isEmpty())
        error = store->openConnection(connection, false);
    if (error.isEmpty() && waitForCheck)
        error = store->prepareForWriting(*connection);
    if (error.isEmpty())
        error = store->loadKeyCounters(*connection);
    if (!error.isEmpty()) {
        result.error = QStringLiteral("cannot open store %1: %2").arg(path, error);
        platform::log(logTag, LogError, result.error);
        return result;
    }
    if (!waitForCheck)
        store->pendingCheck_ = std::move(ahead);
    store->idle_.push_back(std::move(connection));
    result.store = std::move(store);
    return result;
}

QString PersistentStore::finishOpening()
{
    std::lock_guard lock(openingMutex_);
    if (!pendingCheck_.valid())
        return refusal_;
    QString problem = std::exchange(pendingCheck_, {}).get();
    if (problem.isEmpty()) {
        Lease connection = leaseOrError(&problem);
        if (connection)
            problem = prepareForWriting(*connection);
    }
    if (!problem.isEmpty()) {
        refusal_ = QStringLiteral("cannot open store %1: %2").arg(path_, problem);
        platform::log(logTag, LogError, refusal_);
    }
    return refusal_;
}

// What opening an existing file may write: the log's mode and the derived
// columns an older store lacks.
QString PersistentStore::prepareForWriting(Connection &connection)
{
    QString error;
    if (!connection.exec(QStringLiteral("PRAGMA journal_mode=WAL"), &error))
        return error;
    return prepareFoldedColumns(connection);
}

QString PersistentStore::createSchema(Connection &connection)
{
    QStringList statements {
        QStringLiteral("BEGIN"), QStringLiteral("CREATE TABLE z_metadata (key TEXT PRIMARY KEY, value TEXT)")};
    for (const TableLayout &table : layout_.tables()) {
        QStringList columns {QStringLiteral("pk INTEGER PRIMARY KEY"), QStringLiteral("entity TEXT NOT NULL")};
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            columns.append(table.columns[i] + QLatin1Char(' ')
                + (table.isToOne[size_t(i)] ? QStringLiteral("INTEGER") : columnType(table.types[size_t(i)])));
        for (const TableLayout::FoldedColumn &folded : table.foldedColumns)
            columns.append(folded.column + QStringLiteral(" TEXT"));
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
    statements.append(foldedColumnStatements(layout_));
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
        if (!connection.exec(statement, &error)) {
            connection.exec(QStringLiteral("ROLLBACK"), &error);
            return error;
        }
    }
    return {};
}

// A store made before the folded columns existed gets them now, filled from
// the text, in place of the indexes that called our folding function; the
// rows another tool wrote since the last opening are folded. A store we may
// not write to must have its columns already: fetches need them.
QString PersistentStore::prepareFoldedColumns(Connection &connection)
{
    QStringList statements;
    for (const TableLayout &table : layout_.tables()) {
        for (const TableLayout::FoldedColumn &folded : table.foldedColumns) {
            if (hasColumn(connection, table.name, folded.column))
                continue;
            statements.append(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(table.name, folded.column));
            statements.append(refoldStatement(table, folded, QString()));
        }
    }
    if (sqlite3_db_readonly(connection.db(), "main") != 0)
        return statements.isEmpty() ? QString() : kReadOnlyVerdict;
    for (const QString &index : indexesCallingFunctions(connection))
        statements.append(QStringLiteral("DROP INDEX %1").arg(index));
    statements.append(foldedColumnStatements(layout_));
    for (const TableLayout &table : layout_.tables()) {
        for (const TableLayout::FoldedColumn &folded : table.foldedColumns) {
            statements.append(refoldStatement(table, folded,
                QStringLiteral(" WHERE pk IN (SELECT pk FROM z_refold WHERE tbl = '%1')").arg(table.name)));
            statements.append(refoldStatement(table, folded,
                QStringLiteral(" WHERE %1 IS NULL AND %2 IS NOT NULL").arg(folded.column, folded.source)));
        }
    }
    statements.append(QStringLiteral("DELETE FROM z_refold"));
    QString error;
    if (!inTransaction(connection, &error, [&] { return execAll(connection, statements, &error); }))
        return QStringLiteral("cannot prepare the folded columns: ") + error;
    return {};
}

QString PersistentStore::loadKeyCounters(Connection &connection)
{
    QString error;
    for (const TableLayout &table : layout_.tables()) {
        sqlite3_stmt *statement = connection.prepare(
            QStringLiteral("SELECT max(coalesce((SELECT max(pk) FROM %1), 0), "
                           "coalesce((SELECT CAST(value AS INTEGER) FROM z_metadata WHERE key = 'pk:%1'), 0))")
                .arg(table.name),
            &error);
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

} // namespace platform::objectstore

/*
 * Opens SQLite connections to the store's file and lends them from a pool of idle ones.
 * leaseOrError reuses an idle connection under the pool mutex and opens a new one only when none
 * is idle. The Lease hands the connection back through giveBack when it is destroyed. Before a new
 * connection is handed out, it gets the busy timeout, the collation, the predicate functions and
 * the connection settings.
 */
#include "platform/objectstore/StoreConnection.h"

#include "platform/foundation/Log.h"
#include "platform/objectstore/LogCheckpoints.h"
#include "platform/objectstore/PredicateSql.h"

#include <QFile>

#include <cstring>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

// Orders strings without regard to case, the same way in-memory sorting does.
int compareCaseInsensitive(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    // SQLite passes byte lengths without a terminator, so each side is decoded with its length.
    const QString left = QString::fromUtf8(static_cast<const char *>(a), lengthA);
    const QString right = QString::fromUtf8(static_cast<const char *>(b), lengthB);
    const int order = left.compare(right, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

const char *const kCaseInsensitiveCollation = "PLCASE";

// With the system's reason where SQLite had one: "disk I/O error" alone
// does not tell a full disk from a failing one.
QString sqliteError(sqlite3 *db)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // The low byte of an extended result code is its primary code, so extended I/O errors qualify
    // too.
    const int primary = sqlite3_errcode(db) & 0xff;
    const int systemError = sqlite3_system_errno(db);
    if ((primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR) || systemError == 0)
        return message;
    return QStringLiteral("%1 (%2)").arg(message, QString::fromLocal8Bit(std::strerror(systemError)));
}

bool stepDone(sqlite3_stmt *statement, sqlite3 *db, QString *error)
{
    const int status = sqlite3_step(statement);
    // The statement is reset whether or not the step succeeded, so a cached statement is ready for
    // its next use.
    sqlite3_reset(statement);
    if (status == SQLITE_DONE)
        return true;
    setError(error, sqliteError(db));
    return false;
}

QString PersistentStore::openConnection(std::unique_ptr<Connection> &out, bool create)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int status = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, flags, nullptr);
    // The handle is wrapped even when opening failed, so the Connection's destructor closes it on
    // every early return. The error text is read before that happens.
    auto connection = std::make_unique<Connection>(db);
    if (status != SQLITE_OK)
        return sqliteError(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_create_collation(db, kCaseInsensitiveCollation, SQLITE_UTF8, nullptr, compareCaseInsensitive);
    if (!registerSqlFunctions(db))
        return QStringLiteral("cannot register the predicate functions: ") + sqliteError(db);
    QString error;
    if (!connection->exec(QString::fromLatin1(kConnectionSettings), &error))
        return error;
    logCheckpoints_->watch(db);
    out = std::move(connection);
    return {};
}

PersistentStore::Lease PersistentStore::lease()
{
    return leaseOrError(nullptr);
}

PersistentStore::Lease PersistentStore::leaseOrError(QString *error)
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
    // Opening happens outside the lock, so other threads can still lease. Because create is false,
    // a missing file is an error here.
    if (const QString why = openConnection(connection, false); !why.isEmpty()) {
        platform::log(logTag, LogError, QStringLiteral("cannot open a connection to %1: %2").arg(path_, why));
        // Why, not only that: the caller tells a full disk from damage.
        setError(error, QStringLiteral("no connection to the store: ") + why);
    }
    // On failure the Lease holds no connection and tests false, and its destructor gives nothing
    // back.
    return Lease(this, std::move(connection));
}

void PersistentStore::giveBack(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(connection));
}

} // namespace platform::objectstore

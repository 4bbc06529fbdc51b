#pragma once

#include "platform/foundation/ErrorText.h"
#include "platform/objectstore/PersistentStore.h"

#include <QHash>
#include <QString>

#include <sqlite3.h>

#include <memory>

// The store's SQLite connections: one per caller at a time, pooled, each
// with its prepared statements.
namespace platform::objectstore {

constexpr int kBusyTimeoutMs = 10000;
// The collation that orders strings as in-memory sorting does.
extern const char *const kCaseInsensitiveCollation;

QString sqliteError(sqlite3 *db);
// Steps a statement that returns no rows and resets it.
bool stepDone(sqlite3_stmt *statement, sqlite3 *db, QString *error);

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
    sqlite3_stmt *prepare(const QString &sql, QString *error)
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
            setError(error, sqliteError(db_) + QStringLiteral(" in: ") + sql);
            sqlite3_finalize(statement);
            return nullptr;
        }
        statements_.insert(sql, statement);
        return statement;
    }

    bool exec(const QString &sql, QString *error)
    {
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        setError(error, sqliteError(db_));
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

// Runs `work` inside BEGIN IMMEDIATE ... COMMIT, rolling back on failure.
template<typename Work> bool inTransaction(PersistentStore::Connection &connection, QString *error, Work &&work)
{
    if (!connection.exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    if (work() && connection.exec(QStringLiteral("COMMIT"), error))
        return true;
    connection.exec(QStringLiteral("ROLLBACK"), nullptr);
    return false;
}

} // namespace platform::objectstore

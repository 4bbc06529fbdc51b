#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A thin connection to one SQLite database file: open, query rows, run
// statements, close. Every value travels as a bound parameter.
class SQLiteDataBase {
public:
    using Row = QVariantList;

    explicit SQLiteDataBase(QString dataBasePath);
    ~SQLiteDataBase();
    SQLiteDataBase(const SQLiteDataBase &) = delete;
    SQLiteDataBase &operator=(const SQLiteDataBase &) = delete;

    QString dataBasePath() const { return dataBasePath_; }
    bool connected() const { return database_ != nullptr; }
    // Opens the file (created when missing); true when connected.
    bool connect();
    void disconnect();

    // Runs one statement with `arguments` bound to its parameters in order
    // and returns its rows: integers as qint64, reals as double, text as
    // QString, blobs as QByteArray, NULL as a null QVariant. Nothing when not
    // connected or when the statement fails.
    std::optional<QList<Row>> queryBySQL(const QString &sql, const QVariantList &arguments = {});
    // Without arguments runs one or more statements; with arguments runs
    // exactly one statement with them bound. True when it succeeded.
    bool execSQL(const QString &sql, const QVariantList &arguments = {});

    sqlite3 *database() const { return database_; }
    // SQLite's message for the last failure of this connection.
    QString lastErrorMessage() const { return lastErrorMessage_; }

private:
    sqlite3_stmt *prepareSingle(const QString &sql, const QVariantList &arguments, const char *logFormat);
    bool bindArguments(sqlite3_stmt *statement, const QVariantList &arguments);
    void recordError(const char *logFormat, int code, const QString &sql);
    static QVariant columnValue(sqlite3_stmt *statement, int column);

    QString dataBasePath_;
    sqlite3 *database_ = nullptr;
    QString lastErrorMessage_;
};

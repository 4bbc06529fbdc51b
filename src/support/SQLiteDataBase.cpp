/*
 * Wraps one SQLite connection opened in serialized mode. queryBySQL and execSQL check the
 * connection, compile exactly one statement through prepareSingle, bind the arguments by position
 * with bindArguments and step it, while StatementGuard finalises it on every return path. Every
 * failure stores SQLite's message in lastErrorMessage_ and is logged with the SQL text. execSQL
 * without arguments instead hands the whole text to sqlite3_exec, which may hold several
 * statements.
 */
#include "support/SQLiteDataBase.h"

#include "logger/Logger.h"

#include <sqlite3.h>

namespace {

const char *const kTag = "SQLiteDataBase";
const char *const kQueryError = "SQLiteDataBase Query erorr!, code[%d], error[%@], %@";
const char *const kExecError = "SQLiteDataBase exec error!, code[%d], error[%@], %@";

// Finalises a prepared statement when it goes out of scope.
struct StatementGuard {
    sqlite3_stmt *statement;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

// Semicolons count as blank too, so a trailing " ;" passes while "; SELECT 2" does not.
bool isOnlyWhitespace(const char *text)
{
    for (; *text; ++text) {
        if (!QChar::isSpace(static_cast<unsigned char>(*text)) && *text != ';')
            return false;
    }
    return true;
}

} // namespace

SQLiteDataBase::SQLiteDataBase(QString dataBasePath)
    : dataBasePath_(std::move(dataBasePath))
{
}

SQLiteDataBase::~SQLiteDataBase()
{
    disconnect();
}

bool SQLiteDataBase::connect()
{
    // A second connect keeps the open handle.
    if (database_)
        return true;
    sqlite3 *handle = nullptr;
    const int code = sqlite3_open_v2(dataBasePath_.toUtf8().constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite may return a handle even when opening fails, so its message is read from that
        // handle and the handle is closed; without a handle the generic text for the code is used.
        lastErrorMessage_ = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code));
        sqlite3_close(handle);
        LogMessage(
            kTag, 0, "SQLiteDataBase Unable to open!, code[%d], error[%@], %@", code, lastErrorMessage_, dataBasePath_);
        return false;
    }
    database_ = handle;
    return true;
}

void SQLiteDataBase::disconnect()
{
    if (!database_)
        return;
    // close_v2 defers the real close until any unfinalised statements are finalised, so the handle
    // is dropped here either way.
    sqlite3_close_v2(database_);
    database_ = nullptr;
}

std::optional<QList<SQLiteDataBase::Row>> SQLiteDataBase::queryBySQL(const QString &sql, const QVariantList &arguments)
{
    if (!database_)
        return std::nullopt;
    sqlite3_stmt *statement = prepareSingle(sql, arguments, kQueryError);
    if (!statement)
        return std::nullopt;
    StatementGuard guard {statement};
    QList<Row> rows;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        const int columns = sqlite3_column_count(statement);
        row.reserve(columns);
        for (int column = 0; column < columns; ++column)
            row.append(columnValue(statement, column));
        rows.append(row);
    }
    // Any end other than SQLITE_DONE, such as SQLITE_BUSY, discards the rows gathered so far.
    if (code != SQLITE_DONE) {
        recordError(kQueryError, code, sql);
        return std::nullopt;
    }
    return rows;
}

bool SQLiteDataBase::execSQL(const QString &sql, const QVariantList &arguments)
{
    if (!database_)
        return false;
    if (arguments.isEmpty()) {
        // sqlite3_exec runs the statements in turn and stops at the first failure; earlier ones
        // stay applied.
        const int code = sqlite3_exec(database_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
            recordError(kExecError, code, sql);
        return code == SQLITE_OK;
    }
    sqlite3_stmt *statement = prepareSingle(sql, arguments, kExecError);
    if (!statement)
        return false;
    StatementGuard guard {statement};
    int code;
    // Rows the statement yields are stepped past and dropped.
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) { }
    if (code != SQLITE_DONE)
        recordError(kExecError, code, sql);
    return code == SQLITE_DONE;
}

sqlite3_stmt *SQLiteDataBase::prepareSingle(const QString &sql, const QVariantList &arguments, const char *logFormat)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int code = sqlite3_prepare_v2(database_, text.constData(), int(text.size()), &statement, &tail);
    // Text holding only whitespace or comments compiles to no statement and still returns
    // SQLITE_OK.
    if (code != SQLITE_OK || !statement) {
        if (code == SQLITE_OK)
            lastErrorMessage_ = QStringLiteral("empty statement");
        else
            lastErrorMessage_ = QString::fromUtf8(sqlite3_errmsg(database_));
        LogMessage(kTag, 0, logFormat, code, lastErrorMessage_, sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    // Bound values belong to one statement; a second one would run unbound.
    if (tail && !isOnlyWhitespace(tail)) {
        lastErrorMessage_ = QStringLiteral("only one statement may be run with bound values");
        LogMessage(kTag, 0, logFormat, SQLITE_MISUSE, lastErrorMessage_, sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (!bindArguments(statement, arguments)) {
        LogMessage(kTag, 0, logFormat, SQLITE_RANGE, lastErrorMessage_, sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

bool SQLiteDataBase::bindArguments(sqlite3_stmt *statement, const QVariantList &arguments)
{
    // The count is the highest parameter index, so "?1, ?3" needs three values.
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != arguments.size()) {
        lastErrorMessage_ = QStringLiteral("statement takes %1 values, %2 given").arg(expected).arg(arguments.size());
        return false;
    }
    for (int index = 0; index < expected; ++index) {
        const QVariant &value = arguments.at(index);
        const int parameter = index + 1;
        int code;
        // A null QVariant binds SQL NULL, whatever type it carries.
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            code = sqlite3_bind_null(statement, parameter);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
            // Bool binds as 0 or 1; qulonglong is not listed and so falls to the text case.
            code = sqlite3_bind_int64(statement, parameter, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            code = sqlite3_bind_double(statement, parameter, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // array ends with this case.
            code = sqlite3_bind_blob64(
                statement, parameter, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Any other type goes through toString, which gives empty text for a type with no
            // string form.
            const QByteArray text = value.toString().toUtf8();
            code = sqlite3_bind_text64(
                statement, parameter, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (code != SQLITE_OK) {
            lastErrorMessage_ = QString::fromUtf8(sqlite3_errmsg(database_));
            return false;
        }
    }
    return true;
}

void SQLiteDataBase::recordError(const char *logFormat, int code, const QString &sql)
{
    // Reads the connection's latest message, so it must run before any other call on the
    // connection replaces it.
    lastErrorMessage_ = QString::fromUtf8(sqlite3_errmsg(database_));
    LogMessage(kTag, 0, logFormat, code, lastErrorMessage_, sql);
}

QVariant SQLiteDataBase::columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        // Wrapped as qint64 so every integer column has the same variant type, however small its
        // value.
        return QVariant::fromValue(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        // The text pointer is fetched before the byte count, and the count is passed so embedded
        // NUL characters are kept.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    case SQLITE_NULL:
        return QVariant();
    default:
        // Reached for SQLITE_BLOB; a zero-length blob gives a null pointer and an empty array.
        return QByteArray(
            static_cast<const char *>(sqlite3_column_blob(statement, column)), sqlite3_column_bytes(statement, column));
    }
}

/*
 * Moves attribute values between the store's records and SQLite statements: the bind functions
 * write a value in its attribute's storage form, and the read functions turn a column back into a
 * slot of RecordValues. Dates travel as REAL seconds counted from 2001-01-01 UTC, passing through
 * whole milliseconds on both sides. The record binders bind with SQLITE_STATIC, handing their text
 * to the caller's `texts`, which must live until the statement has run. selectList() gives pk,
 * entity and then the table's columns, the order readRow() and readRowValues() expect.
 */
#include "platform/objectstore/StoreValues.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/TextFolding.h"

#include <QDateTime>

#include <cmath>
#include <optional>

namespace platform::objectstore {

namespace {

const qint64 referenceEpochMs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

// The storage form a loose value is bound in, read from its own type; none
// for objects and text.
std::optional<AttributeType> storageTypeOf(const QVariant &value)
{
    // Bool goes the integer way, so a loose true binds as 1, like a Boolean attribute.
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

double storeTimeFromMilliseconds(qint64 milliseconds)
{
    // For example, a date 1500 ms after the reference epoch gives 1.5 seconds; dates before it
    // give negative seconds.
    return double(milliseconds - referenceEpochMs) / 1000.0;
}

qint64 millisecondsFromStoreTime(double seconds)
{
    // Rounding to the nearest millisecond, not cutting, keeps the round trip exact: 1.5 read back
    // as 1.4999999 still gives 1500 ms, not 1499.
    return referenceEpochMs + qint64(std::llround(seconds * 1000.0));
}

} // namespace

double storeTimeFromDate(const QDateTime &date)
{
    return storeTimeFromMilliseconds(date.toMSecsSinceEpoch());
}

QDateTime dateFromStoreTime(double seconds)
{
    // Only the instant survives: the result is always UTC, whatever zone the stored date had.
    return QDateTime::fromMSecsSinceEpoch(millisecondsFromStoreTime(seconds), Qt::UTC);
}

// A null QString is text like any other: SQLite would take its null pointer
// for NULL, so the empty text gets a pointer of its own.
void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT has SQLite copy the bytes, as `utf8` is gone once this returns.
    sqlite3_bind_text(statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Binds an attribute value in the attribute's own storage form.
void bindAttribute(sqlite3_stmt *statement, int index, const QVariant &value, AttributeType type)
{
    // Booleans come before the null test: an invalid or null value binds 0, never NULL.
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
    // Binary values fall through the switch to here.
    const QByteArray bytes = value.toByteArray();
    sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void bindFoldedRecordValue(
    sqlite3_stmt *statement, int index, const RecordValues &values, size_t slot, std::vector<QByteArray> &texts)
{
    if (values.isNil(slot)) {
        sqlite3_bind_null(statement, index);
        return;
    }
    const QString &text = values.text(slot);
    const QByteArray utf8 = text.toUtf8();
    QVarLengthArray<char, 256> ascii;
    const int flags = schema::foldedColumnFlags();
    // foldAsciiUtf8() folds into the stack buffer when it can and returns true; when it returns
    // false, the text is folded as a QString instead.
    texts.push_back(textfolding::foldAsciiUtf8(utf8, flags, ascii) ? QByteArray(ascii.constData(), ascii.size())
                                                                   : textfolding::fold(text, flags).toUtf8());
    const QByteArray &folded = texts.back();
    // The folded bytes are bound without a copy, so they stay in `texts` for the caller to keep
    // until the statement has run; empty folded text stays text, not NULL.
    sqlite3_bind_text(statement, index, folded.isNull() ? "" : folded.constData(), int(folded.size()), SQLITE_STATIC);
}

void bindRecordValue(
    sqlite3_stmt *statement, int index, const RecordValues &values, size_t slot, std::vector<QByteArray> &texts)
{
    const AttributeType type = values.type(slot);
    // As in bindAttribute(), a Boolean slot binds 0 or 1 even when it is nil.
    if (type == AttributeType::Boolean) {
        sqlite3_bind_int(statement, index, values.boolean(slot) ? 1 : 0);
        return;
    }
    if (values.isNil(slot)) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (type) {
    case AttributeType::String: {
        // Moving a QByteArray keeps its bytes where they are, so the vector may grow.
        texts.push_back(values.text(slot).toUtf8());
        const QByteArray &utf8 = texts.back();
        sqlite3_bind_text(statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        return;
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        sqlite3_bind_int64(statement, index, values.integer(slot));
        return;
    case AttributeType::Double:
        sqlite3_bind_double(statement, index, values.real(slot));
        return;
    case AttributeType::Date:
        sqlite3_bind_double(statement, index, storeTimeFromMilliseconds(values.dateMilliseconds(slot)));
        return;
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    const QByteArray &bytes = values.data(slot);
    // The bytes are bound without a copy, so they must outlive the statement's run.
    sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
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
    // An ObjectID binds as its primary key, the integer a to-one column holds.
    if (value.canConvert<ObjectID>() && value.typeId() == qMetaTypeId<ObjectID>()) {
        sqlite3_bind_int64(statement, index, value.value<ObjectID>().primaryKey);
        return;
    }
    // Everything else, text included, binds as its string form.
    bindText(statement, index, value.toString());
}

QVariant readAttribute(sqlite3_stmt *statement, int column, AttributeType type)
{
    // A one-slot layout lets a loose read decode exactly as a record read does.
    const ValueLayout layout({type});
    RecordValues value(&layout);
    readRecordValue(statement, column, value, 0);
    return value.value(0);
}

void readRecordValue(sqlite3_stmt *statement, int column, RecordValues &values, size_t slot)
{
    const AttributeType type = values.type(slot);
    if (type == AttributeType::Boolean) {
        // A NULL reads as 0, so a Boolean slot is never nil.
        values.setBoolean(slot, sqlite3_column_int64(statement, column) != 0);
        return;
    }
    // A NULL column leaves the slot as it was.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return;
    switch (type) {
    case AttributeType::String: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        // A zero-length text reads as the empty string, not a null one, so empty text stays apart
        // from NULL.
        values.setText(slot, length > 0 ? QString::fromUtf8(text, length) : QStringLiteral(""));
        return;
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        values.setInteger(slot, sqlite3_column_int64(statement, column));
        return;
    case AttributeType::Double:
        values.setReal(slot, sqlite3_column_double(statement, column));
        return;
    case AttributeType::Date:
        values.setDateMilliseconds(slot, millisecondsFromStoreTime(sqlite3_column_double(statement, column)));
        return;
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
    values.setData(slot, QByteArray(bytes, sqlite3_column_bytes(statement, column)));
}

void bindToOne(sqlite3_stmt *statement, int index, qint64 pk)
{
    // Key 0 stands for no object and is stored as NULL.
    if (pk)
        sqlite3_bind_int64(statement, index, pk);
    else
        sqlite3_bind_null(statement, index);
}

// Reads one row laid out as pk, entity, then every column of the table.
bool readRow(sqlite3_stmt *statement, const TableLayout &table, bool keysOnly, Snapshot &out)
{
    const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
    // The entity is looked up by the name in column 1; a name that no entity of the table has
    // makes the row unreadable, and `out` is left untouched.
    const EntityLayout *entity = table.entityNamed(name, sqlite3_column_bytes(statement, 1));
    if (!entity)
        return false;
    out.entity = entity;
    out.pk = sqlite3_column_int64(statement, 0);
    if (!keysOnly)
        readRowValues(statement, out);
    return true;
}

void readRowValues(sqlite3_stmt *statement, Snapshot &out)
{
    const EntityLayout *entity = out.entity;
    out.values = RecordValues(&entity->valueLayout);
    for (size_t i = 0; i < entity->attributes.size(); ++i)
        readRecordValue(statement, entity->attributeColumns[i] + 2, out.values, i);
    out.toOne = RecordKeys(entity->toOnes.size());
    for (size_t i = 0; i < entity->toOnes.size(); ++i)
        out.toOne[i] = sqlite3_column_int64(statement, entity->toOneColumns[i] + 2);
}

QString selectList(const TableLayout &table, bool keysOnly)
{
    // The select must give its table the alias t0; pk and entity come first, as readRow() reads
    // them.
    QString sql = QStringLiteral("t0.pk, t0.entity");
    if (!keysOnly) {
        for (const QString &column : table.columns)
            sql += QStringLiteral(", t0.") + column;
    }
    return sql;
}

} // namespace platform::objectstore

/*
 * Converts smart-folder rules between these structs and the variant dictionary kept in a keyed
 * archive. Reading keeps only values of the expected type, and writing stops each row at its first
 * missing key. contentQuery() and hasContentRules() pick out the rows whose field is "content".
 */
#include "search/SmartFolderData.h"

#include "platform/foundation/KeyedArchiver.h"

#include <algorithm>

namespace {

const QString kLeft = QStringLiteral("Left");
const QString kCenter = QStringLiteral("Center");
const QString kRight = QStringLiteral("Right");
const QString kTitle = QStringLiteral("Title");
const QString kSmartData = QStringLiteral("SmartData");
const QString kOperation = QStringLiteral("Operation");
const QString kValue = QStringLiteral("Value");

QString stringValue(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A value of another type, such as a number, reads as a null string, which toVariant() then
    // treats as missing.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

SmartRowData SmartRowData::fromVariant(const QVariant &row)
{
    const QVariantMap map = row.toMap();
    return {stringValue(map, kLeft), stringValue(map, kCenter), map.value(kRight), stringValue(map, kTitle)};
}

QVariantMap SmartRowData::toVariant() const
{
    QVariantMap row;
    // The order Left, Center, Right, Title matters, because the loop below stops at the first
    // missing value.
    const std::pair<QString, QVariant> entries[] = {{kLeft, Left.isNull() ? QVariant() : QVariant(Left)},
        {kCenter, Center.isNull() ? QVariant() : QVariant(Center)}, {kRight, Right},
        {kTitle, Title.isNull() ? QVariant() : QVariant(Title)}};
    for (const auto &[key, value] : entries) {
        // Example: a row with Left "name", a null Center and a Title is stored with Left only.
        if (!value.isValid())
            break;
        row.insert(key, value);
    }
    return row;
}

SmartFolderData SmartFolderData::fromVariant(const QVariantMap &data)
{
    SmartFolderData folder;
    const QVariant operation = data.value(kOperation);
    // A bool or a LongLong is accepted, and a nonzero LongLong means "all". Any other type,
    // including Int or a missing key, counts as "any".
    folder.Operation = operation.typeId() == QMetaType::Bool || operation.typeId() == QMetaType::LongLong
        ? operation.toBool()
        : false;
    // A SmartData that is not a list gives no rows; an entry that is not a map becomes a row with
    // every key missing.
    for (const QVariant &row : data.value(kSmartData).toList())
        folder.SmartData.append(SmartRowData::fromVariant(row));
    return folder;
}

QVariantMap SmartFolderData::toVariant() const
{
    QVariantList rows;
    for (const SmartRowData &row : SmartData)
        rows.append(row.toVariant());
    return {{kSmartData, rows}, {kOperation, Operation}};
}

QByteArray SmartFolderData::archivedData(QString *error) const
{
    return platform::KeyedArchiver::archivedDataWithRootObject(toVariant(), error);
}

bool SmartFolderData::fromArchivedData(const QByteArray &data, SmartFolderData *out, QString *error)
{
    const platform::KeyedUnarchiver::Result result = platform::KeyedUnarchiver::unarchiveObjectWithData(data);
    if (!result.ok()) {
        *error = result.error;
        return false;
    }
    // A readable archive whose root is not a dictionary is still rejected.
    if (result.value.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("the archive holds no dictionary of rules");
        return false;
    }
    *out = fromVariant(result.value.toMap());
    return true;
}

SmartFolderContentQuery SmartFolderData::contentQuery() const
{
    QVariantList values;
    for (const SmartRowData &row : SmartData) {
        // Only string values are passed on. A content rule with another value type is left out
        // here but still counts in hasContentRules().
        if (row.isContent() && row.Right.typeId() == QMetaType::QString)
            values.append(row.Right);
    }
    return {{kOperation, Operation}, {kValue, values}};
}

bool SmartFolderData::hasContentRules() const
{
    return std::any_of(SmartData.begin(), SmartData.end(), [](const SmartRowData &row) { return row.isContent(); });
}

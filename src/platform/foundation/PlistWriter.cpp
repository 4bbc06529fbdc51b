/*
 * Checks a QVariant tree against the property-list kinds, hands it to the binary or XML writer,
 * and supplies the accessors that both writers use to read each value. write runs validate before
 * either writer, so kindOf, integerOf, dateOf and the rest see values whose types have a kind;
 * kindOf dereferences baseKindOf without a check on that basis. A one-entry map keyed by kUidKey
 * holding a non-negative integer is classed as a UID before it could be classed as a dictionary.
 * Problems from validation, and any the XML writer reports, end up in the caller's error string.
 */
#include "platform/foundation/PlistWriter.h"

#include <algorithm>
#include <optional>

namespace platform::plist {

namespace detail {

namespace {

// True for the unsigned integer types, whose values integerOf reads with toULongLong so that
// numbers above the qint64 range keep all their bits.
bool isUnsignedType(int typeId)
{
    switch (typeId) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Maps a QVariant's metatype onto its property-list kind; std::nullopt marks a type no property
// list can hold, which validateAt reports by name.
std::optional<ValueKind> baseKindOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return ValueKind::String;
    case QMetaType::Bool:
        return ValueKind::Boolean;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Real;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return ValueKind::Date;
    case QMetaType::QByteArray:
        return ValueKind::Data;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return ValueKind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return ValueKind::Dictionary;
    default:
        return std::nullopt;
    }
}

// The one-entry dictionary {"CF$UID": n} that stands for a UID.
bool isUid(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return false;
    // QVariantMap is sorted by key, so with one entry firstKey() and first() are that single
    // entry.
    const QVariantMap map = value.toMap();
    if (map.size() != 1 || map.firstKey() != kUidKey)
        return false;
    const QVariant &reference = map.first();
    // A negative reference does not make a UID, so such a map is written as an ordinary
    // dictionary.
    return baseKindOf(reference) == ValueKind::Integer && !integerOf(reference).negative;
}

bool validateAt(const QVariant &value, int depth, QString *error)
{
    // Fills *error on the first problem met and returns false; all_of below stops at that first
    // failing child, so only one message is produced.
    const std::optional<ValueKind> kind = baseKindOf(value);
    if (!kind) {
        *error = QStringLiteral("a property list cannot hold a value of type %1")
                     .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "invalid"));
        return false;
    }
    if (*kind == ValueKind::Date && !dateOf(value).isValid()) {
        *error = QStringLiteral("a property list cannot hold an invalid date");
        return false;
    }
    // Scalars are accepted at any depth; only containers count against the depth limit.
    if (*kind != ValueKind::Array && *kind != ValueKind::Dictionary)
        return true;
    // The default Limits are used here, not a caller's, so the written tree stays within what a
    // reader with default limits accepts. The root container is depth 0, so at most maxDepth
    // levels of containers pass.
    if (depth >= Limits {}.maxDepth) {
        *error = QStringLiteral("value nested deeper than %1").arg(Limits {}.maxDepth);
        return false;
    }
    // Dictionary keys are QStrings and need no check, so only the values are gathered as children.
    QVariantList children;
    if (*kind == ValueKind::Array)
        children = elementsOf(value);
    else
        for (auto &entry : entriesOf(value))
            children.append(std::move(entry.second));
    return std::all_of(
        children.cbegin(), children.cend(), [&](const QVariant &child) { return validateAt(child, depth + 1, error); });
}

} // namespace

bool validate(const QVariant &value, QString *error)
{
    // The root starts at depth 0.
    return validateAt(value, 0, error);
}

ValueKind kindOf(const QVariant &value)
{
    // UID is tested first because a UID is itself a QVariantMap that baseKindOf would call a
    // Dictionary.
    return isUid(value) ? ValueKind::Uid : *baseKindOf(value);
}

IntegerBits integerOf(const QVariant &value)
{
    if (isUnsignedType(value.metaType().id()))
        return {value.toULongLong(), false};
    // A signed value keeps its two's-complement bits: -1 gives bits 0xFFFFFFFFFFFFFFFF and
    // negative true.
    const qint64 number = value.toLongLong();
    return {quint64(number), number < 0};
}

QDateTime dateOf(const QVariant &value)
{
    // A QDate with no time becomes midnight UTC of that day.
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay(Qt::UTC);
    return value.toDateTime().toUTC();
}

QVariantList elementsOf(const QVariant &array)
{
    return array.toList();
}

QList<std::pair<QString, QVariant>> entriesOf(const QVariant &dictionary)
{
    QList<std::pair<QString, QVariant>> entries;
    // A QVariantMap already iterates in ascending key order, so no sort is needed here.
    if (dictionary.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = dictionary.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append({it.key(), it.value()});
        return entries;
    }
    const QVariantHash hash = dictionary.toHash();
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        entries.append({it.key(), it.value()});
    // A QVariantHash iterates in no fixed order; sorting by QString comparison gives the same
    // order a QVariantMap would.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

} // namespace detail

QByteArray write(const QVariant &value, Format format, QString *error)
{
    QString problem;
    QByteArray data;
    // The writers run only on a validated value; on failure data stays empty and problem holds the
    // reason.
    if (detail::validate(value, &problem))
        data = format == Format::Binary ? detail::writeBinary(value) : detail::writeXml(value, &problem);
    // Passing a null error just drops the message.
    if (error)
        *error = problem;
    return data;
}

} // namespace platform::plist

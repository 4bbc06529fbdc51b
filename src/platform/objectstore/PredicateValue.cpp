/*
 * Turns raw QVariant values into one normalised form and compares them for predicates. normalize
 * maps every integer width, float, string list, object handle and invalid date onto a small set of
 * types, and kindOf sorts those into kinds. equal and compare normalise both sides first and then
 * choose a path by kind. Numbers and dates share one numeric path in which dates count as seconds
 * from the reference date, and strings are folded by the given options before they are compared.
 */
#include "platform/objectstore/PredicateValue.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/TextFolding.h"

#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace platform::objectstore::predicatevalue {

namespace {

const qint64 kReferenceDateMsecs = 978307200000LL; // 2001-01-01T00:00:00Z

// Uses only operator< and gives -1, 1 or 0; two doubles that are neither less nor greater, such as
// NaN, would give 0, which is why compareNumeric checks for NaN first.
template<typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

double numberOf(const QVariant &normalized)
{
    // Dates become seconds from the reference date, so a date one minute after it compares equal
    // to the number 60.
    return kindOf(normalized) == Kind::Date ? referenceSeconds(normalized.toDateTime()) : normalized.toDouble();
}

bool isNumeric(Kind kind)
{
    return kind == Kind::Number || kind == Kind::Date;
}

// Two dates compare by whole milliseconds, and two integers or bools compare as qint64, which
// stays exact where double would not: 9007199254740993 and 9007199254740992 differ as qint64 but
// round to the same double. Mixed pairs go through double.
std::optional<int> compareNumeric(const QVariant &a, const QVariant &b)
{
    if (kindOf(a) == Kind::Date && kindOf(b) == Kind::Date)
        return threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    if (isIntegral(a) && isIntegral(b))
        return threeWay(a.toLongLong(), b.toLongLong());
    const double x = numberOf(a);
    const double y = numberOf(b);
    // NaN has no order, so the result is nullopt and equal() returns false for it, even against
    // itself.
    if (std::isnan(x) || std::isnan(y))
        return std::nullopt;
    return threeWay(x, y);
}

bool listsEqual(const QVariantList &a, const QVariantList &b, int options)
{
    // Lists are equal only when they have the same length and pairwise equal elements in order;
    // equal normalises each element.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i], options))
            return false;
    }
    return true;
}

} // namespace

// For example, 1500 ms after the reference date gives 1.5.
double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond, so 1.0004 seconds becomes 1000 ms after the reference
    // date.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + std::llround(seconds * 1000.0), Qt::UTC);
}

// Type ids not listed here, other than ObjectHandle, are returned unchanged and sort as
// Kind::Other.
QVariant normalize(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QVariantList:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 number = value.toULongLong();
        // For example, 2^63 does not fit in qint64 and becomes a double.
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return double(number);
        return qint64(number);
    }
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? value : QVariant();
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return list;
    }
    default:
        break;
    }
    if (value.typeId() == qMetaTypeId<ObjectHandle>()) {
        const ObjectHandle handle = value.value<ObjectHandle>();
        // A handle without an object normalises to nil.
        return handle.object ? QVariant::fromValue(handle.object->objectID()) : QVariant();
    }
    return value;
}

// Expects a normalised value, since a raw int would come out as Kind::Other; bool counts as a
// Number.
Kind kindOf(const QVariant &normalized)
{
    switch (normalized.typeId()) {
    case QMetaType::UnknownType:
        return Kind::Null;
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return Kind::Number;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QVariantList:
        return Kind::List;
    default:
        return normalized.typeId() == qMetaTypeId<ObjectID>() ? Kind::Object : Kind::Other;
    }
}

bool isIntegral(const QVariant &normalized)
{
    return normalized.typeId() == QMetaType::Bool || normalized.typeId() == QMetaType::LongLong;
}

bool equal(const QVariant &rawA, const QVariant &rawB, int options)
{
    const QVariant a = normalize(rawA);
    const QVariant b = normalize(rawB);
    const Kind ka = kindOf(a);
    const Kind kb = kindOf(b);
    // Numbers and dates are checked before the kinds are compared so that a date can equal a
    // number; the nullopt that compareNumeric gives for NaN never equals 0.
    if (isNumeric(ka) && isNumeric(kb))
        return compareNumeric(a, b) == 0;
    if (ka != kb)
        return false;
    switch (ka) {
    case Kind::Null:
        return true;
    case Kind::String:
        return textfolding::fold(a.toString(), options) == textfolding::fold(b.toString(), options);
    case Kind::Object:
        return a.value<ObjectID>() == b.value<ObjectID>();
    case Kind::List:
        return listsEqual(a.toList(), b.toList(), options);
    default:
        // Only Kind::Other reaches here, and it falls back to QVariant equality.
        return a == b;
    }
}

std::optional<int> compare(const QVariant &rawA, const QVariant &rawB, int options)
{
    const QVariant a = normalize(rawA);
    const QVariant b = normalize(rawB);
    const Kind ka = kindOf(a);
    const Kind kb = kindOf(b);
    // Only numeric pairs and string pairs have an order; strings are folded and then compared by
    // code point.
    if (isNumeric(ka) && isNumeric(kb))
        return compareNumeric(a, b);
    if (ka == Kind::String && kb == Kind::String)
        return textfolding::compareCodePoints(
            textfolding::fold(a.toString(), options), textfolding::fold(b.toString(), options));
    return std::nullopt;
}

} // namespace platform::objectstore::predicatevalue

/*
 * Compares two QVariant sort values in the store's order and returns -1, 0 or 1.
 */
#include "platform/objectstore/SortDescriptor.h"

#include <QDateTime>

namespace platform::objectstore {

namespace {

bool isNil(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

double numberOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return double(value.toDateTime().toMSecsSinceEpoch());
    return value.toDouble();
}

template<typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int compareSortValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    // Nil sorts first: when only a is nil, the result is -1, and when both are nil it is 0.
    if (isNil(a) || isNil(b))
        return threeWay(!isNil(a), !isNil(b));
    if (isString(a) && isString(b)) {
        const int order = a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return threeWay(order, 0);
    }
    // Against any non-string, a string sorts after.
    if (isString(a) != isString(b))
        return isString(a) ? 1 : -1;
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return threeWay(a.toByteArray(), b.toByteArray());
    // When neither side is a double and a is not a date, both compare as qint64, which keeps
    // integers beyond 2^53 exact. Otherwise they compare as doubles, with dates as milliseconds
    // since the epoch.
    const bool integral
        = a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double && a.typeId() != QMetaType::QDateTime;
    if (integral)
        return threeWay(a.toLongLong(), b.toLongLong());
    return threeWay(numberOf(a), numberOf(b));
}

} // namespace platform::objectstore

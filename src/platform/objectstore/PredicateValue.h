#pragma once

#include <QDateTime>
#include <QVariant>

#include <optional>

// The values predicates compare, in one normalised form for constants and for
// what is read from objects and dictionaries, and the comparisons on them.
namespace platform::objectstore::predicatevalue {

enum class Kind { Null, Number, String, Date, Object, List, Other };

// Dates are stored and written in predicates as seconds since 2001-01-01 UTC.
double referenceSeconds(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

// bool stays bool, every other integer becomes qint64 (an unsigned one past
// the signed range becomes double), float becomes double, ObjectHandle
// becomes its ObjectID (nil without an object), QStringList a QVariantList,
// std::nullptr_t and invalid dates nil. List elements are left as they are.
QVariant normalize(const QVariant &value);
Kind kindOf(const QVariant &normalized);
bool isIntegral(const QVariant &normalized);

// Both take raw values and normalise them; strings are folded by `options`
// (textfolding::FoldFlag). Numbers and dates compare by value with each
// other; nil equals only nil.
bool equal(const QVariant &a, const QVariant &b, int options = 0);
// nullopt when the two have no order (nil, different kinds).
std::optional<int> compare(const QVariant &a, const QVariant &b, int options = 0);

} // namespace platform::objectstore::predicatevalue

#pragma once

#include <QStringList>
#include <QVariant>

// The in-memory back end: predicates over objects (ObjectHandle),
// dictionaries (QVariantMap) and plain values such as strings (SELF).
namespace platform::objectstore {

class ComparisonPredicate;

bool evaluateComparison(const ComparisonPredicate &predicate, const QVariant &object);

// The value at `keyPath` of an object, a dictionary or a list of them (a list
// gives the list of its elements' values, to-many ones flattened); "@count"
// as the last key counts a list. Nil where a key is missing.
QVariant valueForKeyPath(const QVariant &object, const QStringList &keyPath);

} // namespace platform::objectstore

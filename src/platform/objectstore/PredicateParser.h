#pragma once

#include "platform/objectstore/Predicate.h"

#include <QString>
#include <QVariantList>

namespace platform::objectstore {

// Deeper nesting (parentheses, NOT, lists) is refused, so that no input can
// exhaust the stack of the parser or of the back ends.
constexpr int kMaximumPredicateNesting = 256;
constexpr int kMaximumKeyPathLength = 32;
// CAST(seconds, "NSDate") beyond this many seconds is refused.
constexpr double kMaximumDateSeconds = 1e14;

// Parses a format string with its arguments into a predicate tree (the
// implementation of Predicate::parse).
PredicateResult parsePredicate(const QString &format, const QVariantList &arguments);

// Words that are operators or literals; a key so named is written "#word".
bool isReservedWord(const QString &word);
// Whether `name` may stand as one component of a key path.
bool isKeyName(const QString &name);

} // namespace platform::objectstore

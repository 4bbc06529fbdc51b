#pragma once

#include "platform/foundation/PlistCommon.h"

#include <utility>

// What the two property-list writers share: the kinds of values a property
// list carries and how each QVariant type maps onto them.
namespace platform::plist::detail {

enum class ValueKind { String, Integer, Real, Boolean, Date, Data, Array, Dictionary, Uid };

// An integer as its 64 bits and whether they are to be read as negative.
struct IntegerBits {
    quint64 bits = 0;
    bool negative = false;
};

// Checks that every value in the tree has a property-list kind and that the
// tree is no deeper than a reader would accept.
bool validate(const QVariant &value, QString *error);

// The following expect a validated value.
ValueKind kindOf(const QVariant &value);
IntegerBits integerOf(const QVariant &value);
QDateTime dateOf(const QVariant &value);
QVariantList elementsOf(const QVariant &array);
// Dictionary entries sorted by key, so that the output is deterministic.
QList<std::pair<QString, QVariant>> entriesOf(const QVariant &dictionary);

QByteArray writeBinary(const QVariant &value);
QByteArray writeXml(const QVariant &value, QString *error);

} // namespace platform::plist::detail

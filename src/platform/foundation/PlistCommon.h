#pragma once

#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QLatin1StringView>

// What the property-list readers and writers share: the date epoch, the
// spelling of UIDs and the input size check.
namespace platform::plist::detail {

// Binary property lists keep a UID (an object reference of keyed archives) as
// its own type; as a value it is the one-entry dictionary that XML uses.
inline constexpr QLatin1StringView kUidKey {"CF$UID"};

// Dates count seconds from 2001-01-01 00:00:00 UTC.
bool dateFromReferenceSeconds(double seconds, QDateTime *date);
double referenceSecondsFromDate(const QDateTime &date);

// The integer as the narrowest of qlonglong and qulonglong that holds it.
QVariant integerValue(quint64 magnitude, bool isSigned);

// Text as a value: an empty element gives the empty string, never a null
// QString, which callers could take for a missing value.
inline QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// How the binary reader gives UIDs: as the dictionary above, or, for the
// keyed-archive reader, which meets one per reference, as a CompactUid held
// in the variant itself at no allocation.
enum class UidForm { Dictionary, Compact };

struct CompactUid {
    quint64 index = 0;
};

ReadResult readBinary(const QByteArray &data, const Limits &limits, UidForm uidForm);
// Reads either format as plist::read does, binary UIDs in `uidForm`.
ReadResult read(const QByteArray &data, const Limits &limits, UidForm uidForm);

ReadResult failure(const QString &error);
// An error text when `data` is larger than the limits allow, else empty.
QString checkInputSize(const QByteArray &data, const Limits &limits);

} // namespace platform::plist::detail

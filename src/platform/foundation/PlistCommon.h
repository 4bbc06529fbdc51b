#pragma once

#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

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

// How the binary reader gives UIDs and dictionaries: as the one-entry
// dictionary above and QVariantMap, or, for the keyed-archive reader, which
// meets a UID per reference and a dictionary per object, as a CompactUid held
// in the variant itself and a CompactDictionary.
enum class ValueForm { Generic, Compact };

struct CompactUid {
    quint64 index = 0;
};

// A dictionary as the binary reader gives it in the compact form: its entries
// in file order in one list, where a QVariantMap allocates a node for each.
struct CompactDictionary {
    QList<std::pair<QString, QVariant>> entries;

    // The value of `key`; the last one where the file repeats a key, as
    // inserting into a QVariantMap would keep.
    const QVariant *find(const QString &key) const
    {
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->first == key)
                return &entry->second;
        }
        return nullptr;
    }

    // Whether `key` is the one key, as a QVariantMap of one entry would hold.
    bool hasOnlyKey(const QString &key) const
    {
        return !entries.isEmpty()
            && std::all_of(entries.cbegin(), entries.cend(), [&](const auto &entry) { return entry.first == key; });
    }
};

// `sharedStrings`: names a format repeats in every file; an ASCII string equal
// to one is given as that shared string, sparing its allocation.
ReadResult readBinary(
    const QByteArray &data, const Limits &limits, ValueForm valueForm, const QStringList *sharedStrings = nullptr);
// Reads either format as plist::read does, binary values in `valueForm`.
ReadResult read(
    const QByteArray &data, const Limits &limits, ValueForm valueForm, const QStringList *sharedStrings = nullptr);

ReadResult failure(const QString &error);
// An error text when `data` is larger than the limits allow, else empty.
QString checkInputSize(const QByteArray &data, const Limits &limits);

} // namespace platform::plist::detail

#pragma once

#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QStringList>
#include <QVarLengthArray>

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

// The object table of a binary property list, read object by object. Each
// object is parsed once, on first use or in checkAll(): its type, extent and
// count are checked against the input, so that reading it afterwards cannot
// fail. A reader that follows the references itself (the keyed-archive
// reader) checks the whole table once and then takes only the objects it
// needs, never building the tree of values.
class BinaryObjectTable {
public:
    enum class Type : uchar { Boolean, Integer, Real, Date, Data, AsciiString, Utf16String, Uid, Array, Dictionary };

    // Checks the size, the header, the trailer and the offset table; false
    // with `error`. `data` must outlive the table.
    bool open(const QByteArray &data, const Limits &limits, QString *error);
    // Parses every object and checks every reference of a container against
    // the object count and every dictionary key for a string.
    bool checkAll(QString *error);

    quint64 count() const { return trailer_.objectCount; }
    quint64 topObject() const { return trailer_.topObject; }

    // Parses `object` (a checked index) if not yet done; false with `error`.
    bool parse(quint64 object, QString *error);

    // The following take parsed objects.
    Type type(quint64 object) const { return entries_[qsizetype(object)].type; }
    bool isString(quint64 object) const;
    // A boolean, integer, real, date, data or string, as QVariant; a UID as
    // the one-entry dictionary that XML uses.
    QVariant value(quint64 object) const;
    // The number a UID holds, unchecked.
    quint64 uid(quint64 object) const;
    // Items of an array, entries of a dictionary.
    quint64 size(quint64 object) const { return entries_[qsizetype(object)].count; }
    // An array's element `index`, a dictionary's key or value `index`.
    quint64 element(quint64 array, quint64 index) const { return reference(array, index); }
    quint64 key(quint64 dictionary, quint64 index) const { return reference(dictionary, index); }
    quint64 valueAt(quint64 dictionary, quint64 index) const { return reference(dictionary, size(dictionary) + index); }
    // Whether the string object equals `text`, compared without a copy.
    bool stringEquals(quint64 object, QStringView text) const;

private:
    struct Trailer {
        int offsetIntSize = 0;
        int objectRefSize = 0;
        quint64 objectCount = 0;
        quint64 topObject = 0;
        quint64 offsetTableOffset = 0;
    };
    // One object: where its payload starts, its item count or, for numbers
    // and UIDs, its byte width, and for booleans the value.
    struct Entry {
        quint64 start = 0;
        quint64 count = 0;
        Type type = Type::Boolean;
        bool parsed = false;
    };
    // Typical archives (a few dozen objects) keep their table on the stack.
    static constexpr qsizetype kObjectsOnStack = 64;

    bool fail(const QString &reason, QString *error) const;
    bool fitsObjectArea(quint64 position, quint64 count, quint64 itemSize) const;
    quint64 bigEndian(quint64 position, int size) const { return readBigEndian(bytes_ + position, size); }
    quint64 reference(quint64 container, quint64 index) const
    {
        const quint64 start = entries_[qsizetype(container)].start;
        return bigEndian(start + index * quint64(trailer_.objectRefSize), trailer_.objectRefSize);
    }
    bool readTrailer(QString *error);
    bool readCount(quint64 offset, int info, Entry *entry, QString *error) const;
    bool parseAt(quint64 offset, Entry *entry, QString *error) const;
    bool parseNumber(quint64 offset, uchar marker, Entry *entry, QString *error) const;
    bool parseSized(quint64 offset, uchar marker, Entry *entry, QString *error) const;
    double realOf(const Entry &entry) const;
    QVariant value(const Entry &entry) const;

    const uchar *bytes_ = nullptr;
    quint64 size_ = 0;
    Trailer trailer_;
    QVarLengthArray<Entry, kObjectsOnStack> entries_;
};

ReadResult failure(const QString &error);
// An error text when `data` is larger than the limits allow, else empty.
QString checkInputSize(const QByteArray &data, const Limits &limits);

} // namespace platform::plist::detail

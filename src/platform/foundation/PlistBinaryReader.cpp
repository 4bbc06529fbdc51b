// The reader of binary property lists ("bplist00"). Every size, offset and
// reference is checked against the input before it is used, objects on the
// current path are tracked to refuse cycles, and shared references count
// towards the object limit once per use, so that no input can make the
// reader crash, loop or allocate beyond the limits.

#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/PlistCommon.h"

#include <cstring>
#include <vector>

namespace platform::plist {

namespace detail {

namespace {

// The file starts with the 8-byte "bplist00" header, so no object offset may fall below 8. The
// trailer is the last 32 bytes, and readTrailer takes its fields at trailer offsets 6, 7, 8, 16
// and 24.
constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;

// The high four bits of an object's marker.
enum MarkerType : uchar {
    Simple = 0x0,
    Integer = 0x1,
    Real = 0x2,
    Date = 0x3,
    Data = 0x4,
    AsciiString = 0x5,
    Utf16String = 0x6,
    Uid = 0x8,
    Array = 0xA,
    Dictionary = 0xD,
};

// Simple objects are accepted only as these two full markers; parseAt refuses every other marker
// whose high nibble is 0.
constexpr uchar kFalse = 0x08;
constexpr uchar kTrue = 0x09;
// A low nibble of 15 means the count is too large for the marker and follows as an integer object.
// For example, a 20-byte ASCII string is 0x5F, then 0x10 0x14, then the bytes.
constexpr int kLengthFollows = 0x0F;

// These are the only widths allowed for offsets and references, and they are the widths that
// bigEndian is later called with for them.
bool isValidIntSize(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

QString unsupportedType(uchar marker)
{
    // Prints the whole marker as two hex digits, so marker 0x70 gives "unsupported object type
    // 0x70".
    return QStringLiteral("unsupported object type 0x%1").arg(marker, 2, 16, QLatin1Char('0'));
}

} // namespace

bool BinaryObjectTable::fail(const QString &reason, QString *error) const
{
    *error = QStringLiteral("binary property list: ") + reason;
    return false;
}

// Whether `count` items of `itemSize` bytes from `position` lie inside the
// object area (the bytes between the header and the offset table).
bool BinaryObjectTable::fitsObjectArea(quint64 position, quint64 count, quint64 itemSize) const
{
    // The offset table begins right after the last object, so its offset is the end of the area.
    const quint64 end = trailer_.offsetTableOffset;
    // Dividing instead of multiplying keeps a huge count from overflowing. With position 100, end
    // 110, and 3 items of 4 bytes, 3 <= 10/4 = 2 fails.
    return position <= end && count <= (end - position) / itemSize;
}

bool BinaryObjectTable::open(const QByteArray &data, const Limits &limits, QString *error)
{
    // The size limit is checked before any byte is looked at.
    if (const QString tooLarge = checkInputSize(data, limits); !tooLarge.isEmpty()) {
        *error = tooLarge;
        return false;
    }
    if (!data.startsWith("bplist00")) {
        *error = QStringLiteral("not a binary property list of version 00");
        return false;
    }
    // Only a pointer into `data` is kept, so every later read depends on `data` staying alive and
    // unchanged.
    bytes_ = reinterpret_cast<const uchar *>(data.constData());
    size_ = quint64(data.size());
    if (!readTrailer(error))
        return false;
    // A negative maxObjects clamps to 0 and refuses every table, since readTrailer has already
    // refused a count of 0.
    if (trailer_.objectCount > quint64(qMax<qint64>(limits.maxObjects, 0)))
        return fail(QStringLiteral("object count %1 out of range").arg(trailer_.objectCount), error);
    // Entries are sized only after the count passed the limit, so a forged count cannot allocate
    // more than maxObjects entries.
    entries_.resize(qsizetype(trailer_.objectCount));
    for (quint64 i = 0; i < trailer_.objectCount; ++i) {
        // readTrailer has proved that objectCount entries of offsetIntSize fit before the trailer,
        // so every position read here is in range.
        const quint64 position = trailer_.offsetTableOffset + i * quint64(trailer_.offsetIntSize);
        const quint64 offset = bigEndian(position, trailer_.offsetIntSize);
        // Each object must start inside the object area, which makes the marker byte that parseAt
        // reads first always readable.
        if (offset < kHeaderSize || offset >= trailer_.offsetTableOffset)
            return fail(QStringLiteral("offset of object %1 out of range").arg(i), error);
        entries_[qsizetype(i)].start = offset;
    }
    return true;
}

bool BinaryObjectTable::readTrailer(QString *error)
{
    // The smallest accepted input is 41 bytes: the header, a one-byte object and the trailer.
    if (size_ < kHeaderSize + 1 + kTrailerSize)
        return fail(QStringLiteral("too short"), error);
    // Trailer bytes 0 to 5 are not read.
    const quint64 at = size_ - kTrailerSize;
    trailer_.offsetIntSize = bytes_[at + 6];
    trailer_.objectRefSize = bytes_[at + 7];
    trailer_.objectCount = bigEndian(at + 8, 8);
    trailer_.topObject = bigEndian(at + 16, 8);
    trailer_.offsetTableOffset = bigEndian(at + 24, 8);
    if (!isValidIntSize(trailer_.offsetIntSize) || !isValidIntSize(trailer_.objectRefSize))
        return fail(QStringLiteral("bad offset or reference size in the trailer"), error);
    if (trailer_.objectCount == 0)
        return fail(QStringLiteral("object count 0 out of range"), error);
    if (trailer_.topObject >= trailer_.objectCount)
        return fail(QStringLiteral("top object out of range"), error);
    // `offsetTableOffset > at` is tested first so that `at - offsetTableOffset` cannot wrap. The
    // division then checks that the whole table fits before the trailer without overflowing.
    if (trailer_.offsetTableOffset <= kHeaderSize || trailer_.offsetTableOffset > at
        || trailer_.objectCount > (at - trailer_.offsetTableOffset) / quint64(trailer_.offsetIntSize))
        return fail(QStringLiteral("offset table out of range"), error);
    return true;
}

bool BinaryObjectTable::checkAll(QString *error)
{
    // Every object is parsed first, so the type() and size() calls in the second pass read parsed
    // entries.
    for (quint64 i = 0; i < count(); ++i) {
        if (!parse(i, error))
            return false;
    }
    for (quint64 i = 0; i < count(); ++i) {
        const Type containerType = type(i);
        if (containerType != Type::Array && containerType != Type::Dictionary)
            continue;
        // A dictionary of n entries stores n key references followed by n value references.
        const quint64 references = containerType == Type::Array ? size(i) : 2 * size(i);
        for (quint64 item = 0; item < references; ++item) {
            const quint64 ref = reference(i, item);
            if (ref >= count())
                return fail(QStringLiteral("object reference %1 out of range").arg(ref), error);
            // Items below size(i) are the keys.
            if (containerType == Type::Dictionary && item < size(i) && !isString(ref))
                return fail(QStringLiteral("dictionary key is not a string"), error);
        }
    }
    return true;
}

bool BinaryObjectTable::parse(quint64 object, QString *error)
{
    Entry &entry = entries_[qsizetype(object)];
    if (entry.parsed)
        return true;
    // Parsing into a separate Entry leaves entry.start holding the object's offset until parsing
    // succeeds, so a failed object is parsed again from the same place if it is asked for again.
    Entry parsed;
    if (!parseAt(entry.start, &parsed, error))
        return false;
    parsed.parsed = true;
    entry = parsed;
    return true;
}

bool BinaryObjectTable::parseAt(quint64 offset, Entry *entry, QString *error) const
{
    const uchar marker = bytes_[offset];
    switch (marker >> 4) {
    case Simple:
        if (marker != kFalse && marker != kTrue)
            return fail(unsupportedType(marker), error);
        entry->type = Type::Boolean;
        // A boolean keeps its value in `count`: 1 for true, 0 for false.
        entry->count = marker == kTrue ? 1 : 0;
        return true;
    case Integer:
    case Real:
    case Date:
    case Uid:
        return parseNumber(offset, marker, entry, error);
    case Data:
    case AsciiString:
    case Utf16String:
    case Array:
    case Dictionary:
        return parseSized(offset, marker, entry, error);
    default:
        return fail(unsupportedType(marker), error);
    }
}

// Integers, reals, dates and UIDs: a fixed width given by the marker.
bool BinaryObjectTable::parseNumber(quint64 offset, uchar marker, Entry *entry, QString *error) const
{
    // For integers and reals the low nibble is the base-2 logarithm of the byte width.
    const int info = marker & 0x0F;
    entry->start = offset + 1;
    switch (marker >> 4) {
    case Integer:
        // Nibbles 0 to 4 give widths of 1, 2, 4, 8 or 16 bytes.
        if (info > 4)
            return fail(QStringLiteral("integer of unsupported size"), error);
        entry->type = Type::Integer;
        entry->count = quint64(1) << info;
        break;
    case Real:
        if (info != 2 && info != 3)
            return fail(QStringLiteral("real of unsupported size"), error);
        entry->type = Type::Real;
        entry->count = quint64(1) << info;
        break;
    case Date:
        if (info != 3)
            return fail(QStringLiteral("bad date"), error);
        entry->type = Type::Date;
        entry->count = 8;
        break;
    default:
        // A UID is info + 1 bytes wide (1 to 8), so marker 0x81 gives a 2-byte UID.
        if (info + 1 > 8)
            return fail(QStringLiteral("UID of unsupported size"), error);
        entry->type = Type::Uid;
        entry->count = quint64(info + 1);
        break;
    }
    if (!fitsObjectArea(entry->start, entry->count, 1))
        return fail(QStringLiteral("object runs past the end of the object area"), error);
    // A 16-byte integer is accepted only when its high half is zero, or when it is all ones and
    // the low half's top bit is set, meaning it is a sign-extended 64-bit negative. Anything else
    // would not fit in 64 bits.
    if (entry->type == Type::Integer && entry->count == 16) {
        const quint64 high = bigEndian(entry->start, 8);
        const bool negative = high == ~quint64(0) && (bigEndian(entry->start + 8, 8) >> 63) != 0;
        if (high != 0 && !negative)
            return fail(QStringLiteral("integer beyond 64 bits"), error);
    }
    QDateTime date;
    // Dates are range-checked here, so that value() can ignore the conversion's result.
    if (entry->type == Type::Date && !dateFromReferenceSeconds(realOf(*entry), &date))
        return fail(QStringLiteral("date out of range"), error);
    return true;
}

// Data, strings and containers: a count in the marker or in an integer
// object after it, then that many bytes, UTF-16 units or references.
bool BinaryObjectTable::parseSized(quint64 offset, uchar marker, Entry *entry, QString *error) const
{
    const int info = marker & 0x0F;
    // readCount sets both `count` and the payload `start`, which the size check below uses.
    if (!readCount(offset, info, entry, error))
        return false;
    quint64 unitSize = 1;
    switch (marker >> 4) {
    case Data:
        entry->type = Type::Data;
        break;
    case AsciiString:
        entry->type = Type::AsciiString;
        break;
    case Utf16String:
        entry->type = Type::Utf16String;
        unitSize = 2;
        break;
    case Array:
        entry->type = Type::Array;
        unitSize = quint64(trailer_.objectRefSize);
        break;
    default:
        entry->type = Type::Dictionary;
        // Each dictionary entry takes one key reference and one value reference.
        unitSize = 2 * quint64(trailer_.objectRefSize);
        break;
    }
    // An array of 3 with 2-byte references needs 6 bytes inside the area. A count taken from a
    // length integer can be huge, and this check bounds it.
    if (!fitsObjectArea(entry->start, entry->count, unitSize))
        return fail(QStringLiteral("object runs past the end of the object area"), error);
    return true;
}

bool BinaryObjectTable::readCount(quint64 offset, int info, Entry *entry, QString *error) const
{
    // A small count lives in the marker itself, so 0x53 is a 3-byte ASCII string whose bytes
    // follow immediately.
    if (info != kLengthFollows) {
        entry->count = quint64(info);
        entry->start = offset + 1;
        return true;
    }
    // The length integer's own marker must lie inside the area before it is read.
    if (!fitsObjectArea(offset + 1, 1, 1))
        return fail(QStringLiteral("object runs past the end of the object area"), error);
    const uchar lengthMarker = bytes_[offset + 1];
    // Only 1-, 2-, 4- or 8-byte lengths are accepted (nibbles 0 to 3). For example, 0x11 gives a
    // 2-byte length.
    if ((lengthMarker >> 4) != Integer || (lengthMarker & 0x0F) > 3)
        return fail(QStringLiteral("bad length of object at %1").arg(offset), error);
    const int size = 1 << (lengthMarker & 0x0F);
    if (!fitsObjectArea(offset + 2, quint64(size), 1))
        return fail(QStringLiteral("object runs past the end of the object area"), error);
    entry->count = bigEndian(offset + 2, size);
    entry->start = offset + 2 + quint64(size);
    return true;
}

bool BinaryObjectTable::isString(quint64 object) const
{
    const Type objectType = type(object);
    return objectType == Type::AsciiString || objectType == Type::Utf16String;
}

quint64 BinaryObjectTable::uid(quint64 object) const
{
    const Entry &entry = entries_[qsizetype(object)];
    return bigEndian(entry.start, int(entry.count));
}

bool BinaryObjectTable::stringEquals(quint64 object, QStringView text) const
{
    const Entry &entry = entries_[qsizetype(object)];
    // The lengths are compared first, so the loop reads only units inside the object.
    if (!isString(object) || entry.count != quint64(text.size()))
        return false;
    const bool ascii = entry.type == Type::AsciiString;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An ASCII unit is one byte compared as Latin-1; a UTF-16 unit is two big-endian bytes.
        const quint64 unit = ascii ? bytes_[entry.start + quint64(i)] : bigEndian(entry.start + quint64(i) * 2, 2);
        if (unit != text[i].unicode())
            return false;
    }
    return true;
}

double BinaryObjectTable::realOf(const Entry &entry) const
{
    const quint64 bits = bigEndian(entry.start, int(entry.count));
    // The bits are reinterpreted rather than converted, so 4 bytes are read as a float and 8 bytes
    // as a double.
    if (entry.count == 4) {
        const quint32 narrowBits = quint32(bits);
        float narrow;
        std::memcpy(&narrow, &narrowBits, sizeof narrow);
        return narrow;
    }
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

QVariant BinaryObjectTable::value(quint64 object) const
{
    return value(entries_[qsizetype(object)]);
}

QVariant BinaryObjectTable::value(const Entry &entry) const
{
    // `begin` and `length` are used only for data and strings, whose extent was checked when
    // parsed.
    const char *begin = reinterpret_cast<const char *>(bytes_ + entry.start);
    const qsizetype length = qsizetype(entry.count);
    switch (entry.type) {
    case Type::Boolean:
        return entry.count != 0;
    case Type::Integer:
        if (entry.count <= 8) // only the eight-byte form is signed
            return integerValue(bigEndian(entry.start, int(entry.count)), entry.count == 8);
        // For the 16-byte form, the low half is the value, and it is signed when the high half is
        // non-zero, which parseNumber allows only for all ones.
        return integerValue(bigEndian(entry.start + 8, 8), bigEndian(entry.start, 8) != 0);
    case Type::Real:
        return realOf(entry);
    case Type::Date: {
        QDateTime date;
        dateFromReferenceSeconds(realOf(entry), &date); // in range: checked when parsed
        return date;
    }
    case Type::Data:
        return QByteArray(begin, length);
    case Type::AsciiString:
        return textValue(QString::fromLatin1(begin, length));
    case Type::Utf16String: {
        // Uninitialized storage is safe to use here because the loop writes every unit.
        QString text(length, Qt::Uninitialized);
        char16_t *units = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < length; ++i)
            units[i] = char16_t(bigEndian(entry.start + quint64(i) * 2, 2));
        return textValue(text);
    }
    case Type::Uid:
        // Gives {"CF$UID": n}, with n read as unsigned.
        return QVariantMap {{QString(kUidKey), integerValue(bigEndian(entry.start, int(entry.count)), false)}};
    case Type::Array:
    case Type::Dictionary:
        break;
    }
    // Containers give an empty QVariant; BinaryReader builds them from their references instead.
    return {};
}

} // namespace detail

namespace {

using detail::BinaryObjectTable;
using ObjectType = BinaryObjectTable::Type;

// What the tree reader keeps of one object while it builds the tree.
struct ObjectSlot {
    // Set while an enclosing readObject is decoding the object, so meeting it again on the same
    // path means a cycle.
    bool onPath = false;
    bool decoded = false;
    // The number of objects the decoded value expands to: a shared reference
    // is decoded once and counts this many again.
    qint64 expandedCount = 0;
    QVariant value;
};

// Builds the whole tree of values from the top object.
class BinaryReader {
public:
    BinaryReader(const QByteArray &data, const Limits &limits)
        : data_(data)
        , limits_(limits)
    {
    }

    ReadResult read()
    {
        QVariant top;
        // open checks only the header, trailer and offsets. Objects are then parsed lazily as they
        // are reached from the top, so objects that are never referenced are never parsed.
        if (!table_.open(data_, limits_, &error_))
            return detail::failure(error_);
        // There is one slot per object, indexed by reference.
        slots_.resize(qsizetype(table_.count()));
        if (readObject(table_.topObject(), 0, &top))
            return {top, {}};
        return detail::failure(error_);
    }

private:
    bool fail(const QString &reason)
    {
        error_ = QStringLiteral("binary property list: ") + reason;
        return false;
    }

    // Counts `count` more objects in the result against the limit.
    bool countObjects(quint64 count)
    {
        // If expanded_ has reached the limit, the difference clamps to 0 room rather than going
        // negative.
        const quint64 room = quint64(qMax<qint64>(limits_.maxObjects - expanded_, 0));
        if (count > room)
            return fail(QStringLiteral("more than %1 objects").arg(limits_.maxObjects));
        expanded_ += qint64(count);
        return true;
    }

    bool readObject(quint64 ref, int depth, QVariant *out)
    {
        // open does not check container references, so each one is checked here.
        if (ref >= table_.count())
            return fail(QStringLiteral("object reference %1 out of range").arg(ref));
        ObjectSlot &slot = slots_[qsizetype(ref)];
        if (slot.onPath)
            return fail(QStringLiteral("object %1 contains itself").arg(ref));
        // A shared object is decoded once, but each reuse counts its whole expansion again. An
        // array of 3 strings counts 4 objects, so naming it twice counts 8, and repeated
        // references cannot build a tree larger than the limit.
        if (slot.decoded) {
            *out = slot.value;
            return countObjects(quint64(slot.expandedCount));
        }
        const qint64 before = expanded_;
        slot.onPath = true;
        // Decoding containers grows nothing in `slots_`, so `slot` stays valid.
        const bool ok = countObjects(1) && table_.parse(ref, &error_) && decode(ref, depth, out);
        // Cleared on failure too, so the object stays off the path.
        slot.onPath = false;
        if (ok) {
            slot.value = *out;
            // Covers this object and everything below it, so a later reuse counts the same amount.
            slot.expandedCount = expanded_ - before;
            slot.decoded = true;
        }
        return ok;
    }

    bool decode(quint64 ref, int depth, QVariant *out)
    {
        switch (table_.type(ref)) {
        case ObjectType::Array:
            return decodeArray(ref, depth, out);
        case ObjectType::Dictionary:
            return decodeDictionary(ref, depth, out);
        case ObjectType::Uid:
            *out = uidValue(ref);
            return true;
        default:
            *out = table_.value(ref);
            return true;
        }
    }

    // Archives name the same object many times: each UID value is built once.
    QVariant uidValue(quint64 ref)
    {
        const quint64 value = table_.uid(ref);
        // UID numbers outside the object table are not shared and are built again on each use.
        if (value >= table_.count())
            return table_.value(ref);
        // The cache is sized only when the first in-range UID is met.
        if (uids_.empty())
            uids_.resize(table_.count());
        // Keyed by the number the UID holds, so distinct UID objects with the same number share
        // one value.
        QVariant &shared = uids_[value];
        if (!shared.isValid())
            shared = table_.value(ref);
        return shared;
    }

    // Checks the depth and that `items` more objects fit the limit before
    // room is reserved for them.
    bool checkContainer(quint64 items, int depth)
    {
        // The top object is at depth 0, so with maxDepth 2 a container at depth 2 is refused.
        // Leaves are not checked against the depth.
        if (depth >= limits_.maxDepth)
            return fail(QStringLiteral("nested deeper than %1").arg(limits_.maxDepth));
        // Checked before reserving space, so a large count cannot reserve memory beyond the limit.
        // The items themselves are counted later, as each is read.
        const quint64 room = quint64(qMax<qint64>(limits_.maxObjects - expanded_, 0));
        if (items > room)
            return fail(QStringLiteral("more than %1 objects").arg(limits_.maxObjects));
        return true;
    }

    bool decodeArray(quint64 ref, int depth, QVariant *out)
    {
        const quint64 count = table_.size(ref);
        if (!checkContainer(count, depth))
            return false;
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            QVariant element;
            if (!readObject(table_.element(ref, i), depth + 1, &element))
                return false;
            list.append(std::move(element));
        }
        *out = std::move(list);
        return true;
    }

    bool decodeDictionary(quint64 ref, int depth, QVariant *out)
    {
        const quint64 count = table_.size(ref);
        // The area bound gives count <= end / (2 * refSize), so doubling it cannot overflow.
        if (!checkContainer(count * 2, depth))
            return false;
        QVariantMap map;
        for (quint64 i = 0; i < count; ++i) {
            QVariant key;
            QVariant value;
            if (!readObject(table_.key(ref, i), depth + 1, &key)
                || !readObject(table_.valueAt(ref, i), depth + 1, &value))
                return false;
            if (key.metaType().id() != QMetaType::QString)
                return fail(QStringLiteral("dictionary key is not a string"));
            // QMap keeps the last value for a repeated key.
            map.insert(std::move(*static_cast<QString *>(key.data())), std::move(value));
        }
        *out = std::move(map);
        return true;
    }

    const QByteArray &data_;
    const Limits &limits_;
    BinaryObjectTable table_;
    QVarLengthArray<ObjectSlot, 64> slots_;
    // Decoded UID values, indexed by UID number and filled by uidValue.
    std::vector<QVariant> uids_;
    // The number of objects counted so far, including repeats of shared objects.
    qint64 expanded_ = 0;
    QString error_;
};

} // namespace

ReadResult readBinary(const QByteArray &data, const Limits &limits)
{
    return BinaryReader(data, limits).read();
}

} // namespace platform::plist

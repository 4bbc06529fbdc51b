// The writer of binary property lists ("bplist00"): every value becomes one
// object, dictionaries in key order, so the same value gives the same bytes.

#include "platform/foundation/PlistWriter.h"

#include "platform/foundation/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::plist::detail {

namespace {

// Each marker has a zero low nibble, which is later OR-ed with a count or width exponent.
enum Marker : uchar {
    False = 0x08,
    True = 0x09,
    Integer = 0x10,
    Real = 0x20,
    Date = 0x30,
    Data = 0x40,
    AsciiString = 0x50,
    Utf16String = 0x60,
    Uid = 0x80,
    Array = 0xA0,
    Dictionary = 0xD0,
};
constexpr uchar kEightBytes = 0x03;
constexpr uchar kSixteenBytes = 0x04;
constexpr uchar kCountFollows = 0x0F;

// Finds the narrowest width that holds the value, so 300 needs 2 bytes.
int byteCountFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

int exponentOf(int byteCount)
{
    return byteCount == 1 ? 0 : byteCount == 2 ? 1 : byteCount == 4 ? 2 : 3;
}

void appendInteger(QByteArray *out, IntegerBits integer)
{
    // Negative values always use the 8-byte two's-complement form, because that is the only
    // integer form the reader treats as signed.
    if (integer.negative) {
        out->append(char(Integer | kEightBytes));
        appendBigEndian(*out, integer.bits, 8);
    } else if (integer.bits > quint64(std::numeric_limits<qint64>::max())) {
        // Eight bytes would read back as negative: the sixteen-byte form.
        out->append(char(Integer | kSixteenBytes));
        appendBigEndian(*out, 0, 8);
        appendBigEndian(*out, integer.bits, 8);
    } else {
        // For example, 300 is written as marker 0x11, then 0x01 0x2C.
        const int byteCount = byteCountFor(integer.bits);
        out->append(char(Integer | exponentOf(byteCount)));
        appendBigEndian(*out, integer.bits, byteCount);
    }
}

void appendMarkerWithCount(QByteArray *out, Marker marker, quint64 count)
{
    // Counts up to 14 fit in the marker. From 15 on, the count follows as an integer, so a 20-item
    // array begins 0xAF 0x10 0x14.
    if (count < kCountFollows) {
        out->append(char(marker | count));
        return;
    }
    out->append(char(marker | kCountFollows));
    appendInteger(out, {count, false});
}

void appendDouble(QByteArray *out, Marker marker, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Reals and dates are always written as 8-byte doubles.
    out->append(char(marker | kEightBytes));
    appendBigEndian(*out, bits, 8);
}

void appendString(QByteArray *out, const QString &text)
{
    // A string is written as ASCII only when every unit is below 0x80, so toLatin1 gives exactly
    // one byte per unit. Otherwise the count is in UTF-16 units, and a surrogate pair counts as
    // two.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        appendMarkerWithCount(out, AsciiString, quint64(text.size()));
        out->append(text.toLatin1());
        return;
    }
    appendMarkerWithCount(out, Utf16String, quint64(text.size()));
    for (QChar c : text)
        appendBigEndian(*out, c.unicode(), 2);
}

QByteArray encodeLeaf(const QVariant &value, ValueKind kind)
{
    QByteArray out;
    switch (kind) {
    case ValueKind::String:
        appendString(&out, value.toString());
        break;
    case ValueKind::Integer:
        appendInteger(&out, integerOf(value));
        break;
    case ValueKind::Real:
        appendDouble(&out, Real, value.toDouble());
        break;
    case ValueKind::Boolean:
        out.append(char(value.toBool() ? True : False));
        break;
    case ValueKind::Date:
        appendDouble(&out, Date, referenceSecondsFromDate(dateOf(value)));
        break;
    case ValueKind::Data:
        appendMarkerWithCount(&out, Data, quint64(value.toByteArray().size()));
        out.append(value.toByteArray());
        break;
    case ValueKind::Uid: {
        // The UID's number is the integer in the map's first entry. The marker's low nibble is the
        // width minus 1, so 300 gives 0x81 0x01 0x2C.
        const quint64 reference = integerOf(value.toMap().first()).bits;
        const int byteCount = byteCountFor(reference);
        out.append(char(Uid | (byteCount - 1)));
        appendBigEndian(out, reference, byteCount);
        break;
    }
    case ValueKind::Array:
    case ValueKind::Dictionary:
        break;
    }
    return out;
}

class BinaryWriter {
public:
    QByteArray write(const QVariant &top)
    {
        flatten(top);
        // The largest reference is the last object index, so its width is used for every
        // reference.
        const int refSize = byteCountFor(objects_.size() - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(objects_.size());
        // Objects are written in index order, so an object's index is also its slot in the offset
        // table.
        for (const Object &object : objects_) {
            offsets.push_back(quint64(out.size()));
            appendObject(&out, object, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // The table offset is at least every object offset, so a width that fits it fits them all.
        const int offsetSize = byteCountFor(tableOffset);
        for (quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        appendTrailer(&out, offsetSize, refSize, tableOffset);
        return out;
    }

private:
    // A leaf already encoded, or a container waiting for the reference size.
    struct Object {
        QByteArray leaf;
        Marker container = Array;
        quint64 count = 0;
        std::vector<quint64> refs;
    };

    // Each value takes its index before its children do, so the top value is object 0, which the
    // trailer names as the top object.
    quint64 flatten(const QVariant &value)
    {
        const quint64 index = objects_.size();
        objects_.emplace_back();
        const ValueKind kind = kindOf(value);
        Object object;
        if (kind == ValueKind::Array) {
            const QVariantList elements = elementsOf(value);
            object.count = quint64(elements.size());
            for (const QVariant &element : elements)
                object.refs.push_back(flatten(element));
        } else if (kind == ValueKind::Dictionary) {
            object.container = Dictionary;
            const auto entries = entriesOf(value);
            object.count = quint64(entries.size());
            // Value references are gathered apart and appended after all the keys, which gives the
            // keys-then-values layout of a dictionary.
            std::vector<quint64> valueRefs;
            for (const auto &[key, element] : entries) {
                object.refs.push_back(flatten(key));
                valueRefs.push_back(flatten(element));
            }
            object.refs.insert(object.refs.end(), valueRefs.begin(), valueRefs.end());
        } else {
            object.leaf = encodeLeaf(value, kind);
        }
        // The recursion may have reallocated objects_, so the object is stored by index rather
        // than through a reference held across the calls.
        objects_[index] = std::move(object);
        return index;
    }

    static void appendObject(QByteArray *out, const Object &object, int refSize)
    {
        // Every leaf encoding writes at least a marker byte, so an empty leaf means the object is
        // a container.
        if (!object.leaf.isEmpty()) {
            out->append(object.leaf);
            return;
        }
        appendMarkerWithCount(out, object.container, object.count);
        for (quint64 ref : object.refs)
            appendBigEndian(*out, ref, refSize);
    }

    void appendTrailer(QByteArray *out, int offsetSize, int refSize, quint64 tableOffset) const
    {
        // These are the six unused bytes that the reader skips before the two size bytes.
        out->append(QByteArray(6, '\0'));
        out->append(char(offsetSize));
        out->append(char(refSize));
        appendBigEndian(*out, objects_.size(), 8);
        // The top object is always 0, because flatten numbers the top value first.
        appendBigEndian(*out, 0, 8);
        appendBigEndian(*out, tableOffset, 8);
    }

    std::vector<Object> objects_;
};

} // namespace

QByteArray writeBinary(const QVariant &value)
{
    return BinaryWriter().write(value);
}

} // namespace platform::plist::detail

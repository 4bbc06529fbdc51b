// The reader of binary property lists ("bplist00"). Every size, offset and
// reference is checked against the input before it is used, objects on the
// current path are tracked to refuse cycles, and shared references count
// towards the object limit once per use, so that no input can make the
// reader crash, loop or allocate beyond the limits.

#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/PlistCommon.h"

#include <QVarLengthArray>

#include <cstring>
#include <vector>

namespace platform::plist {

namespace {

constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;
// Typical archives (a few dozen objects) keep their object table on the
// stack: many small decodes then cost no allocation for it.
constexpr qsizetype kObjectsOnStack = 64;

enum ObjectType : uchar {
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

constexpr uchar kFalse = 0x08;
constexpr uchar kTrue = 0x09;
constexpr int kLengthFollows = 0x0F;

struct Trailer {
    int offsetIntSize = 0;
    int objectRefSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 offsetTableOffset = 0;
};

// What the reader keeps of one entry of the object table, in one table.
struct ObjectSlot {
    quint64 offset = 0;
    bool onPath = false;
    bool decoded = false;
    // The number of objects the decoded value expands to: a shared reference
    // is decoded once and counts this many again.
    qint64 expandedCount = 0;
    QVariant value;
};

bool isValidIntSize(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

class BinaryReader {
public:
    BinaryReader(
        const QByteArray &data, const Limits &limits, detail::ValueForm valueForm, const QStringList *sharedStrings)
        : bytes_(reinterpret_cast<const uchar *>(data.constData()))
        , size_(quint64(data.size()))
        , limits_(limits)
        , valueForm_(valueForm)
        , sharedStrings_(sharedStrings)
    {
    }

    ReadResult read()
    {
        QVariant top;
        if (readTrailer() && readOffsetTable() && readObject(trailer_.topObject, 0, &top))
            return {top, {}};
        return detail::failure(error_);
    }

private:
    bool fail(const QString &reason)
    {
        error_ = QStringLiteral("binary property list: ") + reason;
        return false;
    }
    bool failTruncated() { return fail(QStringLiteral("object runs past the end of the object area")); }

    quint64 bigEndian(quint64 position, int size) const { return readBigEndian(bytes_ + position, size); }

    // Whether `count` items of `itemSize` bytes from `position` lie inside the
    // object area (the bytes between the header and the offset table).
    bool fitsObjectArea(quint64 position, quint64 count, quint64 itemSize) const
    {
        const quint64 end = trailer_.offsetTableOffset;
        return position <= end && count <= (end - position) / itemSize;
    }

    bool readTrailer()
    {
        if (size_ < kHeaderSize + 1 + kTrailerSize)
            return fail(QStringLiteral("too short"));
        const quint64 at = size_ - kTrailerSize;
        trailer_.offsetIntSize = bytes_[at + 6];
        trailer_.objectRefSize = bytes_[at + 7];
        trailer_.objectCount = bigEndian(at + 8, 8);
        trailer_.topObject = bigEndian(at + 16, 8);
        trailer_.offsetTableOffset = bigEndian(at + 24, 8);
        if (!isValidIntSize(trailer_.offsetIntSize) || !isValidIntSize(trailer_.objectRefSize))
            return fail(QStringLiteral("bad offset or reference size in the trailer"));
        if (trailer_.objectCount == 0 || trailer_.objectCount > quint64(qMax<qint64>(limits_.maxObjects, 0)))
            return fail(QStringLiteral("object count %1 out of range").arg(trailer_.objectCount));
        if (trailer_.topObject >= trailer_.objectCount)
            return fail(QStringLiteral("top object out of range"));
        if (trailer_.offsetTableOffset <= kHeaderSize || trailer_.offsetTableOffset > at
            || trailer_.objectCount > (at - trailer_.offsetTableOffset) / quint64(trailer_.offsetIntSize))
            return fail(QStringLiteral("offset table out of range"));
        return true;
    }

    bool readOffsetTable()
    {
        objects_.resize(qsizetype(trailer_.objectCount));
        for (quint64 i = 0; i < trailer_.objectCount; ++i) {
            const quint64 position = trailer_.offsetTableOffset + i * quint64(trailer_.offsetIntSize);
            const quint64 offset = bigEndian(position, trailer_.offsetIntSize);
            if (offset < kHeaderSize || offset >= trailer_.offsetTableOffset)
                return fail(QStringLiteral("offset of object %1 out of range").arg(i));
            objects_[i].offset = offset;
        }
        return true;
    }

    // Counts `count` more objects in the result against the limit.
    bool countObjects(quint64 count)
    {
        const quint64 room = quint64(qMax<qint64>(limits_.maxObjects - expanded_, 0));
        if (count > room)
            return fail(QStringLiteral("more than %1 objects").arg(limits_.maxObjects));
        expanded_ += qint64(count);
        return true;
    }

    bool readObject(quint64 ref, int depth, QVariant *out)
    {
        if (ref >= trailer_.objectCount)
            return fail(QStringLiteral("object reference %1 out of range").arg(ref));
        ObjectSlot &slot = objects_[qsizetype(ref)];
        if (slot.onPath)
            return fail(QStringLiteral("object %1 contains itself").arg(ref));
        if (slot.decoded) {
            *out = slot.value;
            return countObjects(quint64(slot.expandedCount));
        }
        const qint64 before = expanded_;
        slot.onPath = true;
        // Decoding containers grows nothing in `objects_`, so `slot` stays valid.
        const bool ok = countObjects(1) && decode(slot.offset, depth, out);
        slot.onPath = false;
        if (ok) {
            slot.value = *out;
            slot.expandedCount = expanded_ - before;
            slot.decoded = true;
        }
        return ok;
    }

    bool decode(quint64 offset, int depth, QVariant *out)
    {
        const uchar marker = bytes_[offset];
        const int info = marker & 0x0F;
        switch (marker >> 4) {
        case Simple:
            return decodeBoolean(marker, out);
        case Integer:
            return decodeInteger(offset + 1, info, out);
        case Real:
            return decodeReal(offset + 1, info, out);
        case Date:
            return decodeDate(offset + 1, info, out);
        case Data:
        case AsciiString:
        case Utf16String:
            return decodeBytes(marker >> 4, offset, info, out);
        case Uid:
            return decodeUid(offset + 1, info, out);
        case Array:
            return decodeArray(offset, info, depth, out);
        case Dictionary:
            return decodeDictionary(offset, info, depth, out);
        default:
            return fail(QStringLiteral("unsupported object type 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        }
    }

    bool decodeBoolean(uchar marker, QVariant *out)
    {
        if (marker != kFalse && marker != kTrue)
            return fail(QStringLiteral("unsupported object type 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        *out = marker == kTrue;
        return true;
    }

    bool decodeInteger(quint64 position, int sizeExponent, QVariant *out)
    {
        if (sizeExponent > 4)
            return fail(QStringLiteral("integer of unsupported size"));
        const int size = 1 << sizeExponent;
        if (!fitsObjectArea(position, quint64(size), 1))
            return failTruncated();
        if (size <= 8) {
            // Only the eight-byte form is signed.
            *out = detail::integerValue(bigEndian(position, size), size == 8);
            return true;
        }
        const quint64 high = bigEndian(position, 8);
        const quint64 low = bigEndian(position + 8, 8);
        const bool negative = high == ~quint64(0) && (low >> 63) != 0;
        if (high != 0 && !negative)
            return fail(QStringLiteral("integer beyond 64 bits"));
        *out = detail::integerValue(low, negative);
        return true;
    }

    bool readDouble(quint64 position, int sizeExponent, double *value)
    {
        if (sizeExponent != 2 && sizeExponent != 3)
            return fail(QStringLiteral("real of unsupported size"));
        const int size = 1 << sizeExponent;
        if (!fitsObjectArea(position, quint64(size), 1))
            return failTruncated();
        const quint64 bits = bigEndian(position, size);
        if (size == 4) {
            const quint32 narrowBits = quint32(bits);
            float narrow;
            std::memcpy(&narrow, &narrowBits, sizeof narrow);
            *value = narrow;
        } else {
            std::memcpy(value, &bits, sizeof *value);
        }
        return true;
    }

    bool decodeReal(quint64 position, int sizeExponent, QVariant *out)
    {
        double value = 0;
        if (!readDouble(position, sizeExponent, &value))
            return false;
        *out = value;
        return true;
    }

    bool decodeDate(quint64 position, int sizeExponent, QVariant *out)
    {
        double seconds = 0;
        if (sizeExponent != 3 || !readDouble(position, sizeExponent, &seconds))
            return fail(QStringLiteral("bad date"));
        QDateTime date;
        if (!detail::dateFromReferenceSeconds(seconds, &date))
            return fail(QStringLiteral("date out of range"));
        *out = date;
        return true;
    }

    // Reads the item count of a data, string or container object: in the low
    // bits of the marker, or in an integer object that follows it.
    bool readCount(quint64 offset, int info, quint64 *count, quint64 *start)
    {
        if (info != kLengthFollows) {
            *count = quint64(info);
            *start = offset + 1;
            return true;
        }
        if (!fitsObjectArea(offset + 1, 1, 1))
            return failTruncated();
        const uchar lengthMarker = bytes_[offset + 1];
        if ((lengthMarker >> 4) != Integer || (lengthMarker & 0x0F) > 3)
            return fail(QStringLiteral("bad length of object at %1").arg(offset));
        const int size = 1 << (lengthMarker & 0x0F);
        if (!fitsObjectArea(offset + 2, quint64(size), 1))
            return failTruncated();
        *count = bigEndian(offset + 2, size);
        *start = offset + 2 + quint64(size);
        return true;
    }

    bool decodeBytes(int type, quint64 offset, int info, QVariant *out)
    {
        quint64 count = 0;
        quint64 start = 0;
        const quint64 unitSize = type == Utf16String ? 2 : 1;
        if (!readCount(offset, info, &count, &start))
            return false;
        if (!fitsObjectArea(start, count, unitSize))
            return failTruncated();
        const char *begin = reinterpret_cast<const char *>(bytes_ + start);
        const qsizetype length = qsizetype(count);
        if (type == Data)
            *out = QByteArray(begin, length);
        else if (type == AsciiString)
            *out = asciiString(QLatin1StringView(begin, length));
        else
            *out = detail::textValue(utf16String(start, length));
        return true;
    }

    QVariant asciiString(QLatin1StringView text) const
    {
        if (sharedStrings_) {
            for (const QString &shared : *sharedStrings_) {
                if (shared == text)
                    return shared;
            }
        }
        return detail::textValue(QString::fromLatin1(text));
    }

    QString utf16String(quint64 start, qsizetype length) const
    {
        QString text(length, Qt::Uninitialized);
        char16_t *units = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < length; ++i)
            units[i] = char16_t(bigEndian(start + quint64(i) * 2, 2));
        return text;
    }

    bool decodeUid(quint64 position, int info, QVariant *out)
    {
        const int size = info + 1;
        if (size > 8)
            return fail(QStringLiteral("UID of unsupported size"));
        if (!fitsObjectArea(position, quint64(size), 1))
            return failTruncated();
        const quint64 value = bigEndian(position, size);
        if (valueForm_ == detail::ValueForm::Compact) {
            *out = QVariant::fromValue(detail::CompactUid {value});
            return true;
        }
        if (value >= trailer_.objectCount) {
            *out = uidValue(value);
            return true;
        }
        // Archives name the same object many times: each UID value is built once.
        if (uids_.empty())
            uids_.resize(trailer_.objectCount);
        QVariant &shared = uids_[value];
        if (!shared.isValid())
            shared = uidValue(value);
        *out = shared;
        return true;
    }

    static QVariant uidValue(quint64 value)
    {
        static const QString key(detail::kUidKey);
        return QVariantMap {{key, detail::integerValue(value, false)}};
    }

    // Reads the count and checks the references of a container holding
    // `refsPerItem` references per item.
    bool readContainer(quint64 offset, int info, int depth, quint64 refsPerItem, quint64 *count, quint64 *start)
    {
        if (depth >= limits_.maxDepth)
            return fail(QStringLiteral("nested deeper than %1").arg(limits_.maxDepth));
        if (!readCount(offset, info, count, start))
            return false;
        if (!fitsObjectArea(*start, *count, refsPerItem * quint64(trailer_.objectRefSize)))
            return failTruncated();
        // Each item is at least one object: refuse before reserving room for them.
        const quint64 room = quint64(qMax<qint64>(limits_.maxObjects - expanded_, 0));
        if (*count > room / refsPerItem)
            return fail(QStringLiteral("more than %1 objects").arg(limits_.maxObjects));
        return true;
    }

    quint64 refAt(quint64 start, quint64 index) const
    {
        return bigEndian(start + index * quint64(trailer_.objectRefSize), trailer_.objectRefSize);
    }

    bool decodeArray(quint64 offset, int info, int depth, QVariant *out)
    {
        quint64 count = 0;
        quint64 start = 0;
        if (!readContainer(offset, info, depth, 1, &count, &start))
            return false;
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            QVariant element;
            if (!readObject(refAt(start, i), depth + 1, &element))
                return false;
            list.append(std::move(element));
        }
        *out = std::move(list);
        return true;
    }

    bool decodeDictionary(quint64 offset, int info, int depth, QVariant *out)
    {
        quint64 count = 0;
        quint64 start = 0;
        if (!readContainer(offset, info, depth, 2, &count, &start))
            return false;
        if (valueForm_ == detail::ValueForm::Compact) {
            detail::CompactDictionary dictionary;
            dictionary.entries.reserve(qsizetype(count));
            const auto insert = [&](QString &&key, QVariant &&value) {
                dictionary.entries.emplace_back(std::move(key), std::move(value));
            };
            if (!readEntries(start, count, depth, insert))
                return false;
            *out = QVariant::fromValue(std::move(dictionary));
            return true;
        }
        QVariantMap map;
        const auto insert = [&](QString &&key, QVariant &&value) { map.insert(std::move(key), std::move(value)); };
        if (!readEntries(start, count, depth, insert))
            return false;
        *out = std::move(map);
        return true;
    }

    template<typename Insert> bool readEntries(quint64 start, quint64 count, int depth, const Insert &insert)
    {
        for (quint64 i = 0; i < count; ++i) {
            QVariant key;
            QVariant value;
            if (!readObject(refAt(start, i), depth + 1, &key)
                || !readObject(refAt(start, count + i), depth + 1, &value))
                return false;
            if (key.metaType().id() != QMetaType::QString)
                return fail(QStringLiteral("dictionary key is not a string"));
            insert(std::move(*static_cast<QString *>(key.data())), std::move(value));
        }
        return true;
    }

    const uchar *bytes_;
    quint64 size_;
    const Limits &limits_;
    const detail::ValueForm valueForm_;
    const QStringList *sharedStrings_;
    Trailer trailer_;
    QVarLengthArray<ObjectSlot, kObjectsOnStack> objects_;
    std::vector<QVariant> uids_;
    qint64 expanded_ = 0;
    QString error_;
};

} // namespace

ReadResult readBinary(const QByteArray &data, const Limits &limits)
{
    return detail::readBinary(data, limits, detail::ValueForm::Generic);
}

ReadResult detail::readBinary(
    const QByteArray &data, const Limits &limits, ValueForm valueForm, const QStringList *sharedStrings)
{
    if (const QString error = detail::checkInputSize(data, limits); !error.isEmpty())
        return detail::failure(error);
    if (!data.startsWith("bplist00"))
        return detail::failure(QStringLiteral("not a binary property list of version 00"));
    return BinaryReader(data, limits, valueForm, sharedStrings).read();
}

} // namespace platform::plist

// The reader of keyed archives. The property list's object table is checked
// once (every size, offset and reference inside the input); the archive's
// objects are then taken from it by index, only those the root reaches, with
// no tree of property-list values built in between. Every UID is checked
// against the object count before it is followed, objects are decoded once
// (shared references reuse the first result, so a graph of shared objects
// costs no more than its file), an object met again while it is being
// decoded is a cycle, and the nesting of the decoded value (shared objects
// included) is bounded.

#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedArchiverFormat.h"
#include "platform/foundation/PlistCommon.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <vector>

namespace platform {

namespace {

using namespace keyedarchive;
using Result = KeyedUnarchiver::Result;
using Table = plist::detail::BinaryObjectTable;
using ObjectType = Table::Type;
// Typical archives (a few dozen objects) keep their object table on the
// stack: many small decodes then cost no allocation for it.
constexpr qsizetype kObjectsOnStack = 64;
// An object index standing for a missing value.
constexpr quint64 kMissing = ~quint64(0);

// The members of one container, on the stack for typical sizes.
using Members = QVarLengthArray<QVariant, 16>;

const QString kUid = QString(plist::detail::kUidKey);

class ArchiveReader {
public:
    ArchiveReader(const QSet<QString> &allowedClasses, const KeyedUnarchiver::Limits &limits)
        : allowedClasses_(allowedClasses)
        , limits_(limits)
    {
    }

    Result read(const QByteArray &data)
    {
        QVariant root;
        if (openTable(data) && readEnvelope(&root))
            return {root, {}};
        return {{}, QStringLiteral("keyed archive: ") + error_};
    }

private:
    enum class State : uchar { Untouched, Decoding, Done };

    // What is known of one archived object, kept together so that the
    // table costs one allocation.
    struct Slot {
        State state = State::Untouched;
        int height = 0;
        QVariant decoded;
        // Set once the object has been read as a class description, which
        // many instances share.
        bool isAcceptedClass = false;
        ClassKind classKind = ClassKind::Unknown;
        QString className;
    };

    // Archives are binary property lists; one in XML (made by hand) is read
    // as a tree and taken through the binary form, so that one reader
    // serves both.
    bool openTable(const QByteArray &data)
    {
        const plist::Limits plistLimits {limits_.maxDepth, limits_.maxObjects, limits_.maxInputBytes};
        binary_ = data;
        if (!data.startsWith("bplist")) {
            const plist::ReadResult parsed = plist::readXml(data, plistLimits);
            if (!parsed.ok())
                return fail(parsed.error);
            binary_ = plist::write(parsed.value, plist::Format::Binary, &error_);
            if (binary_.isEmpty())
                return false;
        }
        return table_.open(binary_, plistLimits, &error_) && table_.checkAll(&error_);
    }

    // The value of `key` in a dictionary object (the last one where the file
    // repeats a key); kMissing when absent or when `object` is none.
    quint64 fieldOf(quint64 object, QStringView key) const
    {
        if (object == kMissing || table_.type(object) != ObjectType::Dictionary)
            return kMissing;
        for (quint64 i = table_.size(object); i-- > 0;) {
            if (table_.stringEquals(table_.key(object, i), key))
                return table_.valueAt(object, i);
        }
        return kMissing;
    }

    bool isType(quint64 object, ObjectType type) const { return object != kMissing && table_.type(object) == type; }
    bool isString(quint64 object) const { return object != kMissing && table_.isString(object); }
    bool isNumber(quint64 object) const
    {
        return isType(object, ObjectType::Integer) || isType(object, ObjectType::Real);
    }

    bool readEnvelope(QVariant *root)
    {
        const quint64 archive = table_.topObject();
        if (!isType(archive, ObjectType::Dictionary))
            return fail(QStringLiteral("the top level is not a dictionary"));
        const quint64 archiver = fieldOf(archive, kArchiverKey);
        if (!isString(archiver) || !table_.stringEquals(archiver, kArchiverName))
            return fail(QStringLiteral("\"$archiver\" is not \"NSKeyedArchiver\""));
        const quint64 version = fieldOf(archive, kVersionKey);
        if (!isType(version, ObjectType::Integer) || table_.value(version).toLongLong() != kVersion)
            return fail(QStringLiteral("\"$version\" is not 100000"));
        objects_ = fieldOf(archive, kObjectsKey);
        if (!isType(objects_, ObjectType::Array))
            return fail(QStringLiteral("\"$objects\" is not an array"));
        objectCount_ = table_.size(objects_);
        if (objectCount_ == 0 || !table_.stringEquals(objectAt(0), kNull))
            return fail(QStringLiteral("\"$objects\" does not begin with \"$null\""));
        slots_.resize(qsizetype(objectCount_));
        const quint64 top = fieldOf(archive, kTopKey);
        if (!isType(top, ObjectType::Dictionary))
            return fail(QStringLiteral("\"$top\" is not a dictionary"));
        int height = 0;
        return resolve(fieldOf(top, kRootKey), 0, root, &height);
    }

    quint64 objectAt(quint64 index) const { return table_.element(objects_, index); }

    // The index a UID names, or -1 when `reference` is no UID within the
    // objects. A dictionary of the one key "CF$UID" is a UID too, as XML
    // writes it.
    qsizetype referenceIndex(quint64 reference) const
    {
        if (isType(reference, ObjectType::Uid)) {
            const quint64 index = table_.uid(reference);
            return index < objectCount_ ? qsizetype(index) : -1;
        }
        if (!isType(reference, ObjectType::Dictionary) || table_.size(reference) == 0)
            return -1;
        for (quint64 i = 0; i < table_.size(reference); ++i) {
            if (!table_.stringEquals(table_.key(reference, i), kUid))
                return -1;
        }
        const quint64 index = fieldOf(reference, kUid);
        if (!isType(index, ObjectType::Integer))
            return -1;
        const QVariant value = table_.value(index);
        if (value.typeId() == QMetaType::LongLong && value.toLongLong() < 0)
            return -1;
        return value.toULongLong() < objectCount_ ? qsizetype(value.toULongLong()) : -1;
    }

    // `height` receives the nesting of the decoded value: 0 for nil, 1 for a
    // value that holds no other.
    bool resolve(quint64 reference, int depth, QVariant *out, int *height, bool asKey = false)
    {
        const qsizetype index = referenceIndex(reference);
        if (index < 0)
            return fail(QStringLiteral("a reference is missing or out of range"));
        if (index == 0) {
            *out = QVariant();
            *height = 0;
            return true;
        }
        // Decoding grows nothing in `slots_`, so `slot` stays valid.
        Slot &slot = slots_[index];
        if (slot.state == State::Decoding)
            return fail(QStringLiteral("object %1 refers back to itself").arg(index));
        if (slot.state == State::Untouched) {
            if (depth >= limits_.maxDepth)
                return failTooDeep();
            slot.state = State::Decoding;
            const quint64 object = objectAt(quint64(index));
            if (asKey && table_.isString(object)) {
                slot.decoded = knownKey(object);
                slot.height = 1;
            } else if (!decodeObject(object, depth, &slot.decoded, &slot.height)) {
                return false;
            }
            slot.state = State::Done;
        }
        if (depth + slot.height > limits_.maxDepth)
            return failTooDeep();
        *out = slot.decoded;
        *height = slot.height;
        return true;
    }

    // Dictionary keys recur from archive to archive ("SmartData", "Left"...):
    // each thread keeps the first few it meets, shared instead of allocated.
    QString knownKey(quint64 object) const
    {
        static constexpr size_t kMaximumKeys = 64;
        thread_local std::vector<QString> keys;
        for (const QString &key : keys) {
            if (table_.stringEquals(object, key))
                return key;
        }
        const QString key = table_.value(object).toString();
        if (keys.size() < kMaximumKeys)
            keys.push_back(key);
        return key;
    }

    bool decodeObject(quint64 object, int depth, QVariant *out, int *height)
    {
        *height = 1;
        switch (table_.type(object)) {
        case ObjectType::AsciiString:
        case ObjectType::Utf16String:
        case ObjectType::Boolean:
        case ObjectType::Integer:
        case ObjectType::Real:
        case ObjectType::Data:
        // Other archivers store a date as the property list's own date, not
        // as an NSDate instance: the same value.
        case ObjectType::Date:
            *out = table_.value(object);
            return true;
        case ObjectType::Dictionary:
        case ObjectType::Uid: // stands for a dictionary that has no "$class"
            return decodeInstance(object, depth, out, height);
        case ObjectType::Array:
            break;
        }
        return fail(QStringLiteral("an array object has no class"));
    }

    bool decodeInstance(quint64 instance, int depth, QVariant *out, int *height)
    {
        const Slot *description = classOf(instance);
        if (!description)
            return false;
        switch (description->classKind) {
        case ClassKind::Dictionary:
            return decodeDictionary(instance, depth, out, height);
        case ClassKind::Array:
            return decodeArray(instance, depth, out, height);
        case ClassKind::String: {
            const quint64 text = fieldOf(instance, kString);
            return decodeField(text, kString, isString(text), out);
        }
        case ClassKind::Data: {
            const quint64 bytes = fieldOf(instance, kData);
            return decodeField(bytes, kData, isType(bytes, ObjectType::Data), out);
        }
        case ClassKind::Date:
            return decodeDate(instance, out);
        case ClassKind::Unknown:
            break;
        }
        return fail(QStringLiteral("the class \"%1\" cannot be decoded").arg(description->className));
    }

    // The accepted class description an instance names, or null.
    const Slot *classOf(quint64 instance)
    {
        const qsizetype index = referenceIndex(fieldOf(instance, kClassKey));
        if (index <= 0) {
            fail(QStringLiteral("an object has no valid \"$class\" reference"));
            return nullptr;
        }
        Slot &slot = slots_[index];
        if (!slot.isAcceptedClass && !acceptClass(objectAt(quint64(index)), &slot))
            return nullptr;
        return &slot;
    }

    bool acceptClass(quint64 description, Slot *slot)
    {
        const quint64 name = fieldOf(description, kClassNameKey);
        if (!isString(name))
            return fail(QStringLiteral("a \"$class\" reference names no class description"));
        // Compared in place: an accepted name is the caller's own string.
        const auto accepted = std::find_if(allowedClasses_.cbegin(), allowedClasses_.cend(),
            [&](const QString &allowed) { return table_.stringEquals(name, allowed); });
        if (accepted == allowedClasses_.cend())
            return fail(QStringLiteral("the class \"%1\" is not accepted here").arg(table_.value(name).toString()));
        slot->className = *accepted;
        slot->classKind = kindOfClass(*accepted);
        slot->isAcceptedClass = true;
        return true;
    }

    // Raises `height` to one more than the highest member. Members that are
    // `keys` of a dictionary are strings that many archives repeat.
    bool decodeReferences(quint64 list, int depth, Members *values, int *height, bool keys = false)
    {
        if (!isType(list, ObjectType::Array))
            return fail(QStringLiteral("a container's members are not an array"));
        const quint64 count = table_.size(list);
        values->reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            QVariant value;
            int memberHeight = 0;
            if (!resolve(table_.element(list, i), depth + 1, &value, &memberHeight, keys))
                return false;
            *height = std::max(*height, memberHeight + 1);
            if (!value.isValid())
                return fail(QStringLiteral("a container holds nil"));
            values->append(std::move(value));
        }
        return true;
    }

    bool decodeArray(quint64 instance, int depth, QVariant *out, int *height)
    {
        Members elements;
        if (!decodeReferences(fieldOf(instance, kObjects), depth, &elements, height))
            return false;
        *out = QVariantList(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
        return true;
    }

    bool decodeDictionary(quint64 instance, int depth, QVariant *out, int *height)
    {
        Members keys;
        Members values;
        if (!decodeReferences(fieldOf(instance, kKeys), depth, &keys, height, true)
            || !decodeReferences(fieldOf(instance, kObjects), depth, &values, height))
            return false;
        if (keys.size() != values.size())
            return fail(QStringLiteral("a dictionary has %1 keys and %2 values").arg(keys.size()).arg(values.size()));
        QVariantMap entries;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys.at(i).typeId() != QMetaType::QString)
                return fail(QStringLiteral("a dictionary key is not a string"));
            entries.insert(keys.at(i).toString(), values.at(i));
        }
        *out = std::move(entries);
        return true;
    }

    bool decodeField(quint64 field, const QString &key, bool ofRightType, QVariant *out)
    {
        if (!ofRightType)
            return fail(QStringLiteral("\"%1\" is missing or of the wrong type").arg(key));
        *out = table_.value(field);
        return true;
    }

    bool decodeDate(quint64 instance, QVariant *out)
    {
        const quint64 time = fieldOf(instance, kTime);
        QDateTime date;
        if (!isNumber(time) || !plist::detail::dateFromReferenceSeconds(table_.value(time).toDouble(), &date))
            return fail(QStringLiteral("a date has no valid \"NS.time\""));
        *out = date;
        return true;
    }

    bool failTooDeep()
    {
        return fail(QStringLiteral("objects are nested deeper than %1 levels").arg(limits_.maxDepth));
    }

    bool fail(const QString &reason)
    {
        error_ = reason;
        return false;
    }

    const QSet<QString> &allowedClasses_;
    KeyedUnarchiver::Limits limits_;
    QByteArray binary_;
    Table table_;
    quint64 objects_ = kMissing;
    quint64 objectCount_ = 0;
    QVarLengthArray<Slot, kObjectsOnStack> slots_;
    QString error_;
};

} // namespace

const QSet<QString> &KeyedUnarchiver::valueClasses()
{
    static const QSet<QString> classes {QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"),
        QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("NSString"),
        QStringLiteral("NSMutableString"), QStringLiteral("NSData"), QStringLiteral("NSMutableData"),
        QStringLiteral("NSDate")};
    return classes;
}

KeyedUnarchiver::Result KeyedUnarchiver::unarchiveObjectWithData(
    const QByteArray &data, const QSet<QString> &allowedClasses, const Limits &limits)
{
    return ArchiveReader(allowedClasses, limits).read(data);
}

} // namespace platform

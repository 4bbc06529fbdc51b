// The reader of keyed archives. The property-list layer below it already
// bounds the input; here every reference is checked before it is followed,
// objects are decoded once (shared references reuse the first result, so a
// graph of shared objects costs no more than its file), an object met again
// while it is being decoded is a cycle, and the nesting of the decoded value
// (shared objects included) is bounded.

#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedArchiverFormat.h"
#include "platform/foundation/PlistCommon.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

using namespace keyedarchive;
using Result = KeyedUnarchiver::Result;
// Typical archives (a few dozen objects) keep their object table on the
// stack: many small decodes then cost no allocation for it.
constexpr qsizetype kObjectsOnStack = 64;

// The members of one container, on the stack for typical sizes.
using Members = QVarLengthArray<QVariant, 16>;

const QString kUid = QString(plist::detail::kUidKey);

bool isCompactUid(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<plist::detail::CompactUid>();
}

// The names every archive repeats, most frequent first: read as these shared
// strings rather than allocated anew for each archive.
const QStringList &archiveNames()
{
    static const QStringList names = [] {
        QStringList list {kClassKey, kKeys, kObjects, kClassNameKey, kClassesKey, kString, kData, kTime, kNull,
            kArchiverKey, kArchiverName, kVersionKey, kTopKey, kRootKey, kObjectsKey};
        for (const QString &className : KeyedUnarchiver::valueClasses())
            list.append(classHierarchy(className));
        list.removeDuplicates();
        return list;
    }();
    return names;
}

const plist::detail::CompactDictionary *compactDictionary(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<plist::detail::CompactDictionary>())
        return nullptr;
    return static_cast<const plist::detail::CompactDictionary *>(value.constData());
}

// A compact UID stands for the one-entry dictionary it replaces, so that an
// archive reads the same whichever form its dictionaries and UIDs take.
bool isDictionary(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || compactDictionary(value) || isCompactUid(value);
}

// The value of `key` in a dictionary of any form; invalid when missing or
// when `dictionary` is none (a UID holds no other key than its own).
const QVariant &fieldOf(const QVariant &dictionary, const QString &key)
{
    static const QVariant missing;
    const QVariant *field = nullptr;
    if (const plist::detail::CompactDictionary *compact = compactDictionary(dictionary)) {
        field = compact->find(key);
    } else if (dictionary.typeId() == QMetaType::QVariantMap) {
        const QVariantMap &map = *static_cast<const QVariantMap *>(dictionary.constData());
        const auto entry = map.constFind(key);
        field = entry == map.constEnd() ? nullptr : &entry.value();
    }
    return field ? *field : missing;
}

class ArchiveReader {
public:
    ArchiveReader(const QSet<QString> &allowedClasses, const KeyedUnarchiver::Limits &limits)
        : allowedClasses_(allowedClasses)
        , limits_(limits)
    {
    }

    Result read(const QByteArray &data)
    {
        const plist::Limits plistLimits {limits_.maxDepth, limits_.maxObjects, limits_.maxInputBytes};
        const plist::ReadResult parsed
            = plist::detail::read(data, plistLimits, plist::detail::ValueForm::Compact, &archiveNames());
        if (!parsed.ok())
            return {{}, QStringLiteral("keyed archive: ") + parsed.error};
        QVariant root;
        if (readEnvelope(parsed.value, &root))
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

    bool readEnvelope(const QVariant &archive, QVariant *root)
    {
        if (!isDictionary(archive))
            return fail(QStringLiteral("the top level is not a dictionary"));
        if (fieldOf(archive, kArchiverKey).toString() != kArchiverName)
            return fail(QStringLiteral("\"$archiver\" is not \"NSKeyedArchiver\""));
        const QVariant &version = fieldOf(archive, kVersionKey);
        if (!isInteger(version) || version.toLongLong() != kVersion)
            return fail(QStringLiteral("\"$version\" is not 100000"));
        const QVariant &objects = fieldOf(archive, kObjectsKey);
        if (objects.typeId() != QMetaType::QVariantList)
            return fail(QStringLiteral("\"$objects\" is not an array"));
        objects_ = objects.toList();
        if (objects_.isEmpty() || objects_.front() != kNull)
            return fail(QStringLiteral("\"$objects\" does not begin with \"$null\""));
        slots_.resize(objects_.size());
        const QVariant &top = fieldOf(archive, kTopKey);
        if (!isDictionary(top))
            return fail(QStringLiteral("\"$top\" is not a dictionary"));
        int height = 0;
        return resolve(fieldOf(top, kRootKey), 0, root, &height);
    }

    static bool isInteger(const QVariant &value)
    {
        return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong;
    }

    // The index a UID names, or -1 when `value` is no UID within the objects.
    qsizetype referenceIndex(const QVariant &value) const
    {
        if (isCompactUid(value)) {
            const quint64 index = static_cast<const plist::detail::CompactUid *>(value.constData())->index;
            return index < quint64(objects_.size()) ? qsizetype(index) : -1;
        }
        if (const plist::detail::CompactDictionary *compact = compactDictionary(value))
            return compact->hasOnlyKey(kUid) ? objectIndex(*compact->find(kUid)) : -1;
        if (value.typeId() != QMetaType::QVariantMap)
            return -1;
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        if (map.size() != 1)
            return -1;
        return objectIndex(map.value(kUid));
    }

    // The object `index` names, or -1 when it names none.
    qsizetype objectIndex(const QVariant &index) const
    {
        if (!isInteger(index) || index.toULongLong() >= quint64(objects_.size()))
            return -1;
        return qsizetype(index.toULongLong());
    }

    // `height` receives the nesting of the decoded value: 0 for nil, 1 for a
    // value that holds no other.
    bool resolve(const QVariant &reference, int depth, QVariant *out, int *height)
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
            if (!decodeObject(objects_.at(index), depth, &slot.decoded, &slot.height))
                return false;
            slot.state = State::Done;
        }
        if (depth + slot.height > limits_.maxDepth)
            return failTooDeep();
        *out = slot.decoded;
        *height = slot.height;
        return true;
    }

    bool decodeObject(const QVariant &object, int depth, QVariant *out, int *height)
    {
        *height = 1;
        switch (object.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            *out = object;
            return true;
        default:
            break;
        }
        if (isDictionary(object))
            return decodeInstance(object, depth, out, height);
        return fail(QStringLiteral("an object of type %1 has no class").arg(object.typeName()));
    }

    bool decodeInstance(const QVariant &instance, int depth, QVariant *out, int *height)
    {
        const Slot *description = classOf(instance);
        if (!description)
            return false;
        switch (description->classKind) {
        case ClassKind::Dictionary:
            return decodeDictionary(instance, depth, out, height);
        case ClassKind::Array:
            return decodeArray(instance, depth, out, height);
        case ClassKind::String:
            return decodeField(instance, kString, QMetaType::QString, out);
        case ClassKind::Data:
            return decodeField(instance, kData, QMetaType::QByteArray, out);
        case ClassKind::Date:
            return decodeDate(instance, out);
        case ClassKind::Unknown:
            break;
        }
        return fail(QStringLiteral("the class \"%1\" cannot be decoded").arg(description->className));
    }

    // The accepted class description an instance names, or null.
    const Slot *classOf(const QVariant &instance)
    {
        const qsizetype index = referenceIndex(fieldOf(instance, kClassKey));
        if (index <= 0) {
            fail(QStringLiteral("an object has no valid \"$class\" reference"));
            return nullptr;
        }
        Slot &slot = slots_[index];
        if (!slot.isAcceptedClass && !acceptClass(objects_.at(index), &slot))
            return nullptr;
        return &slot;
    }

    bool acceptClass(const QVariant &description, Slot *slot)
    {
        const QVariant &name = fieldOf(description, kClassNameKey);
        if (name.typeId() != QMetaType::QString)
            return fail(QStringLiteral("a \"$class\" reference names no class description"));
        const QString className = name.toString();
        if (!allowedClasses_.contains(className))
            return fail(QStringLiteral("the class \"%1\" is not accepted here").arg(className));
        slot->className = className;
        slot->classKind = kindOfClass(className);
        slot->isAcceptedClass = true;
        return true;
    }

    // Raises `height` to one more than the highest member.
    bool decodeReferences(const QVariant &list, int depth, Members *values, int *height)
    {
        if (list.typeId() != QMetaType::QVariantList)
            return fail(QStringLiteral("a container's members are not an array"));
        const QVariantList &references = *static_cast<const QVariantList *>(list.constData());
        values->reserve(references.size());
        for (const QVariant &reference : references) {
            QVariant value;
            int memberHeight = 0;
            if (!resolve(reference, depth + 1, &value, &memberHeight))
                return false;
            *height = std::max(*height, memberHeight + 1);
            if (!value.isValid())
                return fail(QStringLiteral("a container holds nil"));
            values->append(std::move(value));
        }
        return true;
    }

    bool decodeArray(const QVariant &instance, int depth, QVariant *out, int *height)
    {
        Members elements;
        if (!decodeReferences(fieldOf(instance, kObjects), depth, &elements, height))
            return false;
        *out = QVariantList(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
        return true;
    }

    bool decodeDictionary(const QVariant &instance, int depth, QVariant *out, int *height)
    {
        Members keys;
        Members values;
        if (!decodeReferences(fieldOf(instance, kKeys), depth, &keys, height)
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

    bool decodeField(const QVariant &instance, const QString &key, QMetaType::Type type, QVariant *out)
    {
        const QVariant &value = fieldOf(instance, key);
        if (value.typeId() != type)
            return fail(QStringLiteral("\"%1\" is missing or of the wrong type").arg(key));
        *out = value;
        return true;
    }

    bool decodeDate(const QVariant &instance, QVariant *out)
    {
        const QVariant &time = fieldOf(instance, kTime);
        QDateTime date;
        const bool number = time.typeId() == QMetaType::Double || isInteger(time);
        if (!number || !plist::detail::dateFromReferenceSeconds(time.toDouble(), &date))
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
    QVariantList objects_;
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

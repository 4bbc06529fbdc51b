/*
 * Turns a QVariant tree into a keyed-archive property list. ArchiveWriter flattens the values into
 * one objects array whose entries refer to each other through uid maps, with slot 0 holding the
 * null marker. Strings and class descriptions are stored once each and shared. The resulting map
 * is written as a binary plist. The first failure is recorded while encoding goes on; the caller
 * then gets empty data and the reason.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedArchiverFormat.h"
#include "platform/foundation/PlistCommon.h"

#include <QDateTime>
#include <QHash>

namespace platform {

namespace keyedarchive {

// Mutable and immutable names map to the same kind; any other name gives Unknown.
ClassKind kindOfClass(const QString &className)
{
    static const QHash<QString, ClassKind> kinds {
        {QStringLiteral("NSDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSMutableDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSArray"), ClassKind::Array},
        {QStringLiteral("NSMutableArray"), ClassKind::Array},
        {QStringLiteral("NSString"), ClassKind::String},
        {QStringLiteral("NSMutableString"), ClassKind::String},
        {QStringLiteral("NSData"), ClassKind::Data},
        {QStringLiteral("NSMutableData"), ClassKind::Data},
        {QStringLiteral("NSDate"), ClassKind::Date},
    };
    return kinds.value(className, ClassKind::Unknown);
}

// "NSMutableArray" gives ["NSMutableArray", "NSArray", "NSObject"]; mid(9) drops the nine letters
// of "NSMutable". "NSDate" gives ["NSDate", "NSObject"].
QStringList classHierarchy(const QString &className)
{
    QStringList classes {className};
    if (className.startsWith(QLatin1StringView("NSMutable")))
        classes.append(QStringLiteral("NS") + className.mid(9));
    classes.append(QStringLiteral("NSObject"));
    return classes;
}

} // namespace keyedarchive

namespace {

using namespace keyedarchive;

QVariant uid(qint64 index)
{
    static const QString key(plist::detail::kUidKey);
    return QVariantMap {{key, index}};
}

// Appends objects in the order the platform's archiver does: a container
// takes its slot first, then its members, then its class description.
class ArchiveWriter {
public:
    bool encodeRoot(const QVariant &root)
    {
        // Slot 0 holds the null marker, so uid(0) stands for nil wherever it appears.
        objects_.append(kNull);
        rootReference_ = encode(root, 0);
        return error_.isEmpty();
    }

    QVariantMap archive() const
    {
        return {
            {kArchiverKey, kArchiverName},
            {kVersionKey, kVersion},
            {kTopKey, QVariantMap {{kRootKey, rootReference_}}},
            {kObjectsKey, objects_},
        };
    }

    QString error() const { return error_; }

private:
    QVariant encode(const QVariant &value, int depth)
    {
        // Uses the same maximum depth as the default unarchive limits.
        if (depth > KeyedUnarchiveLimits {}.maxDepth)
            return fail(QStringLiteral("the value is nested too deeply"));
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            // An invalid value is allowed only as the root, where it archives as nil.
            return depth == 0 ? uid(0) : fail(QStringLiteral("a container holds nil"));
        case QMetaType::QString:
            return encodeString(value.toString());
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray:
            // Scalars and byte arrays each get their own slot and are not shared.
            return append(value);
        case QMetaType::QDateTime:
            return encodeDate(value.toDateTime());
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            return encodeArray(value.toList(), depth);
        case QMetaType::QVariantMap:
            return encodeDictionary(value.toMap(), depth);
        default:
            break;
        }
        return fail(QStringLiteral("a value of type %1 cannot be archived").arg(value.typeName()));
    }

    QVariant encodeString(const QString &text)
    {
        // The same text twice yields the same uid; ["a", "a"] stores "a" once.
        auto found = strings_.constFind(text);
        if (found != strings_.constEnd())
            return uid(*found);
        const qint64 index = objects_.size();
        strings_.insert(text, index);
        return append(text);
    }

    QVariant encodeDate(const QDateTime &date)
    {
        if (!date.isValid())
            return fail(QStringLiteral("an invalid date cannot be archived"));
        // The slot is reserved before the members are encoded, so the container's index comes
        // before theirs.
        const qint64 slot = reserve();
        QVariantMap object {{kTime, plist::detail::referenceSecondsFromDate(date)}};
        return fill(slot, object, QStringLiteral("NSDate"));
    }

    QVariant encodeArray(const QVariantList &elements, int depth)
    {
        const qint64 slot = reserve();
        // In a writer holding only the null marker, ["x"] takes slot 1, "x" goes to slot 2 and the
        // NSArray class description to slot 3; the result is uid(1).
        QVariantMap object {{kObjects, encodeAll(elements, depth)}};
        return fill(slot, object, QStringLiteral("NSArray"));
    }

    QVariant encodeDictionary(const QVariantMap &entries, int depth)
    {
        const qint64 slot = reserve();
        // keys() and values() come in the same key order, so keys[i] pairs with values[i].
        const QStringList keys = entries.keys();
        QVariantMap object {
            {kKeys, encodeAll(QVariantList(keys.begin(), keys.end()), depth)},
            {kObjects, encodeAll(entries.values(), depth)},
        };
        return fill(slot, object, QStringLiteral("NSDictionary"));
    }

    QVariantList encodeAll(const QVariantList &values, int depth)
    {
        QVariantList references;
        references.reserve(values.size());
        for (const QVariant &value : values) {
            // Stops at the first nil element; the recorded error makes the caller drop the
            // archive.
            if (!value.isValid()) {
                fail(QStringLiteral("a container holds nil"));
                break;
            }
            references.append(encode(value, depth + 1));
        }
        return references;
    }

    QVariant classReference(const QString &className)
    {
        // Each class name gets one description slot, which later containers of that class reuse.
        auto found = classes_.constFind(className);
        if (found != classes_.constEnd())
            return uid(*found);
        const qint64 index = objects_.size();
        classes_.insert(className, index);
        QVariantList hierarchy;
        for (const QString &name : classHierarchy(className))
            hierarchy.append(name);
        return append(QVariantMap {{kClassNameKey, className}, {kClassesKey, hierarchy}});
    }

    qint64 reserve()
    {
        objects_.append(QVariant());
        return objects_.size() - 1;
    }

    QVariant fill(qint64 slot, QVariantMap object, const QString &className)
    {
        // The class reference is added only after the members, so the class description follows
        // them in the objects array.
        object.insert(kClassKey, classReference(className));
        objects_[slot] = object;
        return uid(slot);
    }

    QVariant append(const QVariant &value)
    {
        objects_.append(value);
        return uid(objects_.size() - 1);
    }

    QVariant fail(const QString &reason)
    {
        // Only the first reason is kept; uid(0) lets the encoding unwind without special cases.
        if (error_.isEmpty())
            error_ = reason;
        return uid(0);
    }

    QVariantList objects_;
    QHash<QString, qint64> strings_;
    QHash<QString, qint64> classes_;
    QVariant rootReference_;
    QString error_;
};

} // namespace

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant &root, QString *error)
{
    ArchiveWriter writer;
    QString reason;
    QByteArray data;
    if (writer.encodeRoot(root))
        data = plist::write(writer.archive(), plist::Format::Binary, &reason);
    else
        reason = writer.error();
    // An empty result from plist::write also counts as a failure and carries its reason; on
    // success the error text is cleared.
    if (error)
        *error = data.isEmpty() ? QStringLiteral("keyed archive: ") + reason : QString();
    return data;
}

} // namespace platform

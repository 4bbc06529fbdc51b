#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>

// Keyed archives: an object graph written as a binary property list with
// "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root": UID} and
// "$objects" ("$null" first), each container naming its class through a
// "$class" reference. Archives written on macOS read here and ours read there.
//
// Values: QString (string), bool, integers and doubles (number), QDateTime
// (NSDate), QByteArray (data), QVariantList or QStringList (NSArray),
// QVariantMap (NSDictionary with string keys).
namespace platform {

// Writes a value as a keyed archive.
class KeyedArchiver {
public:
    // The archive of `root`; empty with `error` set when the value holds
    // something an archive cannot carry (nil inside a container, another type,
    // nesting deeper than the unarchiver's limit).
    static QByteArray archivedDataWithRootObject(const QVariant &root, QString *error = nullptr);
};

// Reads keyed archives. Archives are stored by the library and received from
// peers, so this is the only way one enters: every reference is checked
// against the object count, nesting and the number of objects are bounded,
// reference cycles are refused and only the classes the caller names are
// decoded. Anything else is a failure with a reason, never a crash, a hang or
// unbounded memory.
// How much an archive may hold before the unarchiver refuses it.
struct KeyedUnarchiveLimits {
    int maxDepth = 64;
    qint64 maxObjects = 100'000;
    qint64 maxInputBytes = 16LL * 1024 * 1024;
};

class KeyedUnarchiver {
public:
    using Limits = KeyedUnarchiveLimits;

    struct Result {
        QVariant value;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // The Foundation value classes listed above, mutable and immutable.
    static const QSet<QString> &valueClasses();

    static Result unarchiveObjectWithData(
        const QByteArray &data, const QSet<QString> &allowedClasses = valueClasses(), const Limits &limits = {});
};

} // namespace platform

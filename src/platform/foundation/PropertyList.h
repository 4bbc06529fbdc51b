#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// Property lists (XML and binary) converted to and from QVariant.
//
// Types: QString <-> string, qint64/int/uint/quint64 <-> integer, double <->
// real, bool <-> boolean, QDateTime (UTC) <-> date, QByteArray <-> data,
// QVariantList <-> array, QVariantMap <-> dictionary.
//
// Input often comes from outside (attribute values on any file, backups, peers'
// archives), so the readers are bounded: malformed, truncated, cyclic or too
// deeply nested input yields an error, never a crash, a hang or unbounded memory.
namespace plist {

enum class Format { Xml, Binary };

struct Limits {
    int maxDepth = 512;
    qint64 maxObjects = 1'000'000;
    qint64 maxInputBytes = 256LL * 1024 * 1024;
};

// A parsed value or an error text; `ok()` tells which.
struct ReadResult {
    QVariant value;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Reads either format, recognised by its header ("bplist00" or XML).
ReadResult read(const QByteArray &data, const Limits &limits = {});
ReadResult readXml(const QByteArray &data, const Limits &limits = {});
ReadResult readBinary(const QByteArray &data, const Limits &limits = {});

// Writes `value`; an empty QByteArray and `error` set when the value holds a
// type a property list cannot carry.
QByteArray write(const QVariant &value, Format format, QString *error = nullptr);

// File helpers; writeFile replaces the file atomically.
ReadResult readFile(const QString &path, const Limits &limits = {});
bool writeFile(const QString &path, const QVariant &value, Format format, QString *error = nullptr);

} // namespace plist
} // namespace platform

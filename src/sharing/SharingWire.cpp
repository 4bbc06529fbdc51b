/*
 * Encodes and checks what the sharing protocol puts on the wire. It writes and reads little-endian
 * integers and frames a parameter dictionary behind its 4-byte length. On receipt it unarchives
 * under strict limits, accepting only string and number values. It also makes files for incoming
 * data in the private temporary folder, checks their free space, and compares codes without an
 * early exit.
 */
#include "sharing/SharingWire.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sharing::wire {

QByteArray int32Data(qint32 value)
{
    // For example, 1 becomes the bytes 01 00 00 00.
    const qint32 little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&little), sizeof little);
}

QByteArray int64Data(qint64 value)
{
    const qint64 little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&little), sizeof little);
}

qint32 readInt32(const QByteArray &data)
{
    // Only the first four bytes are read; the caller guarantees there are enough.
    return qFromLittleEndian<qint32>(data.constData());
}

qint64 readInt64(const QByteArray &data)
{
    return qFromLittleEndian<qint64>(data.constData());
}

QByteArray framedArchive(const QVariantMap &parameter, QString *error)
{
    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(parameter, error);
    // An empty archive means failure, and `error` holds what the archiver set.
    if (archive.isEmpty())
        return {};
    // For example, a 300-byte archive becomes 304 bytes: the length 300 in little-endian, then the
    // archive itself.
    return int32Data(static_cast<qint32>(archive.size())) + archive;
}

std::optional<QVariantMap> decodeParameter(const QByteArray &archive, QString *error)
{
    // Only dictionaries and strings may be decoded; any other class in the archive fails the
    // unarchive.
    static const QSet<QString> classes {QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"),
        QStringLiteral("NSString"), QStringLiteral("NSMutableString")};
    // Depth, object count and input size are capped, with input at most maxArchiveLength (64 KiB).
    platform::KeyedUnarchiveLimits limits;
    limits.maxDepth = 4;
    limits.maxObjects = 1000;
    limits.maxInputBytes = maxArchiveLength;
    const auto result = platform::KeyedUnarchiver::unarchiveObjectWithData(archive, classes, limits);
    if (!result.ok()) {
        *error = result.error;
        return std::nullopt;
    }
    if (result.value.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("the archive does not hold a dictionary");
        return std::nullopt;
    }
    const QVariantMap parameter = result.value.toMap();
    for (auto entry = parameter.cbegin(); entry != parameter.cend(); ++entry) {
        const int type = entry.value().typeId();
        const bool isNumber = type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt
            || type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Double;
        // A nested dictionary or any other non-scalar value rejects the whole parameter.
        if (type != QMetaType::QString && !isNumber) {
            *error = QStringLiteral("the value of \"%1\" is neither a string nor a number").arg(entry.key());
            return std::nullopt;
        }
    }
    return parameter;
}

QString createReceivingFile(QString *error)
{
    const QString folder = platform::paths::temporaryFolder();
    if (folder.isEmpty()) {
        *error = QStringLiteral("no private temporary folder");
        return {};
    }
    // The name is an uppercase UUID without braces, so each call gets a new name.
    const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // O_EXCL fails if the name exists and O_NOFOLLOW refuses a symbolic link there. The descriptor
    // is closed at once, and only the path is returned.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    ::close(fd);
    return path;
}

bool fitsInTemporaryFolder(qint64 bytes)
{
    const QString folder = platform::paths::temporaryFolder();
    struct statvfs info { };
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // For example, with f_bavail 1000 and f_frsize 4096 up to 4096000 bytes fit; a negative count
    // never fits.
    return bytes >= 0
        && static_cast<unsigned long long>(bytes) <= static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

bool codesMatch(const QByteArray &left, const QByteArray &right)
{
    // Codes of different lengths start as not equal, and the loop still runs over the longer one,
    // with the missing bytes read as 0.
    unsigned char difference = left.size() == right.size() ? 0 : 1;
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype index = 0; index < length; ++index) {
        const unsigned char a = index < left.size() ? static_cast<unsigned char>(left[index]) : 0;
        const unsigned char b = index < right.size() ? static_cast<unsigned char>(right[index]) : 0;
        // Differences are ORed together with no early exit, so "abc" against "abd" takes the same
        // loop as equal codes.
        difference |= a ^ b;
    }
    return difference == 0;
}

} // namespace sharing::wire

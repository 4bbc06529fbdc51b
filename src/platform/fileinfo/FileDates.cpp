/*
 * Reads a file's birth, modification and last-used dates through statx and one extended attribute,
 * as UTC instants to the millisecond, and sets its modification date through utimensat. Each
 * reader makes its own statx call that asks only for the field it needs. setCreationDate can only
 * confirm a date the file already has.
 */
#include "platform/fileinfo/FileDates.h"

#include "platform/fileinfo/FileFlags.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::fileinfo {

namespace {

const QString kLastUsedDate = QStringLiteral("com.apple.lastuseddate#PS");
constexpr int kTimespecBytes = 16;

// Flags 0 means a symbolic link is followed, so the dates are those of its target; any failure
// gives nothing.
std::optional<struct statx> statxOf(const QString &path, unsigned int mask)
{
    struct statx result { };
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, mask, &result) != 0)
        return std::nullopt;
    return result;
}

// Nanoseconds are cut to whole milliseconds, so 5 s and 1,999,999 ns give 5001 ms.
QDateTime dateFrom(qint64 seconds, qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1'000'000, Qt::UTC);
}

QDateTime dateOf(const statx_timestamp &stamp)
{
    return dateFrom(stamp.tv_sec, stamp.tv_nsec);
}

} // namespace

QDateTime creationDate(const QString &path)
{
    const auto status = statxOf(path, STATX_BTIME);
    // statx may leave out a field the file system does not keep; only the returned mask says
    // whether stx_btime was filled.
    if (!status || !(status->stx_mask & STATX_BTIME))
        return {};
    return dateOf(status->stx_btime);
}

QDateTime modificationDate(const QString &path)
{
    const auto status = statxOf(path, STATX_MTIME);
    return status ? dateOf(status->stx_mtime) : QDateTime();
}

QDateTime lastUsedDate(const QString &path)
{
    const auto status = statxOf(path, STATX_ATIME);
    if (!status)
        return {};
    const std::optional<QByteArray> stamp = extendedAttribute(path, kLastUsedDate);
    // Sixteen bytes: seconds, then nanoseconds, each a little-endian 64-bit number; an attribute
    // of any other size falls back to the access time.
    if (stamp && stamp->size() == kTimespecBytes) {
        return dateFrom(
            qFromLittleEndian<qint64>(stamp->constData()), qFromLittleEndian<qint64>(stamp->constData() + 8));
    }
    return dateOf(status->stx_atime);
}

bool setCreationDate(const QString &path, const QDateTime &date, QString *error)
{
    const QDateTime current = creationDate(path);
    // Compared to the whole second, so a date that differs only in milliseconds still counts as
    // the same.
    if (date.isValid() && current.isValid() && current.toSecsSinceEpoch() == date.toSecsSinceEpoch())
        return true;
    *error = QStringLiteral("the file system of %1 keeps no creation date that can be set").arg(path);
    return false;
}

bool setModificationDate(const QString &path, const QDateTime &date, QString *error)
{
    if (!date.isValid()) {
        *error = QStringLiteral("no date given");
        return false;
    }
    const qint64 msecs = date.toMSecsSinceEpoch();
    // Rounds toward negative infinity so the nanoseconds stay within 0 to 999,999,999: -1500 ms
    // gives -2 s and 500,000,000 ns.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    // UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
    // written, and a link is followed.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, (msecs - seconds * 1000) * 1'000'000}};
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace platform::fileinfo

/*
 * Builds the document view's dictionary for one SafeBox file from a single statx call that does
 * not follow a final link, turning its times into UTC dates and falling back to the modification
 * time where the file system has no birth time.
 */
#include "safebox/SafeBoxFileInfo.h"

#include "safebox/SafeBoxKeys.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace SafeBoxFileInfo {
namespace {

QDateTime dateOf(const statx_timestamp &stamp)
{
    // Nanoseconds are cut down to whole milliseconds: tv_sec 10 with tv_nsec 999999999 gives 10999
    // ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000, Qt::UTC);
}

} // namespace

std::optional<QVariantMap> fileInfoOfPath(const QString &path, bool package)
{
    struct statx status { };
    const unsigned int wanted = STATX_INO | STATX_MTIME | STATX_BTIME | STATX_BLOCKS;
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, wanted, &status) != 0)
        return std::nullopt;
    // A file system without birth times gives the modification date for both.
    const bool hasBirth = status.stx_mask & STATX_BTIME;
    // stx_blocks counts 512-byte units whatever the file system's block size, so 8 blocks give a
    // size of 4096 bytes.
    return QVariantMap {{safeboxkey::type, safeboxkey::safeBox}, {safeboxkey::path, path},
        {safeboxkey::size, package ? quint64(0) : quint64(status.stx_blocks) * 512},
        {safeboxkey::id, qint64(status.stx_ino)}, {safeboxkey::date, dateOf(status.stx_mtime)},
        {safeboxkey::createDate, dateOf(hasBirth ? status.stx_btime : status.stx_mtime)}};
}

} // namespace SafeBoxFileInfo

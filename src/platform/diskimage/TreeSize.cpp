#include "platform/diskimage/TreeSize.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform::diskimage {
namespace {

// The unit in which the common Linux file systems (ext4, XFS, Btrfs, tmpfs)
// give a file its space.
constexpr quint64 kAllocationBlock = 4096;
// The image's file format: a header, then each block of content with its
// nonce and authentication tag. An empty file is empty.
constexpr quint64 kFileHeader = 18;
constexpr quint64 kContentBlock = 4096;
constexpr quint64 kBlockOverhead = 32;

quint64 wholeBlocks(quint64 bytes)
{
    return (bytes + kAllocationBlock - 1) / kAllocationBlock * kAllocationBlock;
}

quint64 enciphered(quint64 content)
{
    if (content == 0)
        return 0;
    return kFileHeader + content + (content + kContentBlock - 1) / kContentBlock * kBlockOverhead;
}

quint64 sizeOf(const struct stat &status, TreeMeasure measure)
{
    switch (measure) {
    case TreeMeasure::AllocatedBytes:
        return quint64(status.st_blocks) * 512;
    case TreeMeasure::BytesInImage:
        // A folder: its own entry and the key file that names what it holds.
        if (S_ISDIR(status.st_mode))
            return 2 * kAllocationBlock;
        return S_ISREG(status.st_mode) ? wholeBlocks(enciphered(quint64(status.st_size))) : 0;
    case TreeMeasure::ContentBytes:
        break;
    }
    return S_ISREG(status.st_mode) ? quint64(status.st_size) : 0;
}

// The size of everything below the folder `fd`, which it closes.
quint64 sizeBelow(int fd, TreeMeasure measure)
{
    DIR *folder = fdopendir(fd);
    if (!folder) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    quint64 total = 0;
    while (const dirent *entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status { };
        if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        total += sizeOf(status, measure);
        if (S_ISDIR(status.st_mode)) {
            total += sizeBelow(
                openat(dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), measure);
        }
    }
    closedir(folder);
    return total;
}

} // namespace

quint64 treeSize(const QString &path, TreeMeasure measure)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status { };
    if (lstat(native.constData(), &status) != 0)
        return 0;
    if (!S_ISDIR(status.st_mode))
        return sizeOf(status, measure);
    return sizeOf(status, measure)
        + sizeBelow(open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), measure);
}

} // namespace platform::diskimage

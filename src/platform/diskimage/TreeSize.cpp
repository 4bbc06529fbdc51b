#include "platform/diskimage/TreeSize.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform::diskimage {
namespace {

quint64 sizeOf(const struct stat &status, TreeMeasure measure)
{
    if (measure == TreeMeasure::AllocatedBytes)
        return quint64(status.st_blocks) * 512;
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

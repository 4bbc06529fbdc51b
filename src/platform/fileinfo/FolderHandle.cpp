/*
 * Wraps an open folder descriptor, shared through a pointer to a const handle and closed when the
 * last owner lets go. Handles come only from adoptFolder, reached through open for an absolute
 * path or openChild for one name under an open parent, so each step of a walk resolves a single
 * name. Listing, stat and reading the ".hidden" list then all work relative to that descriptor.
 * hiddenNamesInFolder is the path-based counterpart for callers that hold only a path string.
 */
#include "platform/fileinfo/FolderHandle.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::fileinfo {

namespace {

// A ".hidden" list longer than this is not read.
constexpr qint64 kMaxHiddenListBytes = 1024 * 1024;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Lines are kept byte for byte, with no trimming; empty lines, such as the one after a final
// newline, are dropped, and a repeated name counts once.
QSet<QByteArray> parseHiddenList(const QByteArray &content)
{
    QSet<QByteArray> names;
    for (const QByteArray &line : content.split('\n'))
        if (!line.isEmpty())
            names.insert(line);
    return names;
}

} // namespace

// Takes ownership of an open folder descriptor; null with the reason for a failed open.
FolderHandlePtr adoptFolder(int fd, QString *error)
{
    // errno still holds the reason from the open the caller has just made, so this must run before
    // any other system call.
    if (fd < 0) {
        if (error)
            *error = errnoText();
        return nullptr;
    }
    return FolderHandlePtr(new FolderHandle(fd));
}

// The folder's status is taken once, at adoption, and never refreshed.
FolderHandle::FolderHandle(int fd)
    : fd_(fd)
{
    ::fstat(fd_, &status_);
}

FolderHandle::~FolderHandle()
{
    ::close(fd_);
}

FolderHandlePtr FolderHandle::open(const QByteArray &path, QString *error)
{
    return adoptFolder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

FolderHandlePtr FolderHandle::openChild(const FolderHandlePtr &parent, const QByteArray &name, QString *error)
{
    // O_NOFOLLOW makes the open fail when the child is a symbolic link, even one to a folder.
    return adoptFolder(
        ::openat(parent->fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), error);
}

QByteArray FolderHandle::procPath() const
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
}

bool FolderHandle::entries(std::vector<Entry> &out, QString *error) const
{
    out.clear();
    // The directory stream takes its own descriptor so this one stays open.
    const int copy = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        if (error)
            *error = errnoText();
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno, cleared here, tells the
    // two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        out.push_back({QByteArray(entry->d_name), entry->d_type, quint64(entry->d_ino)});
    }
    const bool ok = errno == 0;
    if (!ok && error)
        *error = errnoText();
    ::closedir(dir);
    // Byte-wise order of QByteArray; on a read error the entries read so far are still left in
    // out, sorted.
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return ok;
}

bool FolderHandle::statEntry(const QByteArray &name, struct stat &out) const
{
    return ::fstatat(fd_, name.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0;
}

QSet<QByteArray> FolderHandle::hiddenNames() const
{
    const int fd = ::openat(fd_, kHiddenListName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile list;
    QSet<QByteArray> names;
    // QFile takes over the descriptor and closes it along with itself; a list over 1 MiB yields no
    // names at all.
    if (list.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) && list.size() <= kMaxHiddenListBytes)
        names = parseHiddenList(list.read(kMaxHiddenListBytes));
    return names;
}

QSet<QByteArray> hiddenNamesInFolder(const QString &folder)
{
    QFile list(folder + QLatin1Char('/') + QString::fromLatin1(kHiddenListName));
    // A missing file has size 0 and then fails to open, giving an empty set.
    if (list.size() > kMaxHiddenListBytes || !list.open(QIODevice::ReadOnly))
        return {};
    return parseHiddenList(list.read(kMaxHiddenListBytes));
}

bool nameRoundTrips(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

} // namespace platform::fileinfo

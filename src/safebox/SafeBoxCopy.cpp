#include "safebox/SafeBoxCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace safeboxcopy {
namespace {

// Hidden, so that no listing shows a copy under way.
const QByteArray kUnfinishedPrefix = ".safebox-unfinished-";
constexpr int kMaxAttempts = 100000;

// A descriptor closed when it goes out of scope.
class OpenFile {
public:
    explicit OpenFile(int fd)
        : fd_(fd)
    {
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now: for a file in the SafeBox, the close is where a write the
    // file system held back may still fail.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

Outcome failed(const char *what, int error)
{
    return {{}, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error))), error};
}

// A file system that keeps no separate record of a folder's entries
// refuses to flush the folder as such: there is nothing more to wait for.
bool flushed(int fd, bool folder)
{
    return ::fsync(fd) == 0 || (folder && (errno == EINVAL || errno == ENOTSUP));
}

Outcome copyFileAt(int source, const struct stat &before, int folder, const QByteArray &name, Flush flush)
{
    OpenFile to(openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        (before.st_mode & 0777) | S_IRUSR | S_IWUSR));
    if (!to.valid())
        return failed("cannot create the copy", errno);
    const qint64 copied = librarycopy::copyBytes(source, to.get());
    if (copied < 0)
        return failed("copy failed", errno);
    librarycopy::copyExtendedAttributes(source, to.get());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    futimens(to.get(), times);
    if (flush == Flush::ToDisk && !flushed(to.get(), false))
        return failed("the copy could not be written to the disk", errno);
    if (!to.close())
        return failed("copy failed", errno);
    struct stat after { };
    if (fstat(source, &after) != 0 || copied != before.st_size || after.st_size != before.st_size)
        return {{}, QStringLiteral("the copy does not match the source in size"), 0};
    return {};
}

Outcome copyEntryAt(const QString &sourcePath, int folder, const QByteArray &name, Flush flush);

// What a document package holds; links inside it may point anywhere and stay out.
Outcome copyFolderAt(const QString &sourcePath, int folder, const QByteArray &name, Flush flush)
{
    if (mkdirat(folder, name.constData(), 0700) != 0)
        return failed("cannot create the copy", errno);
    OpenFile inner(openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid())
        return failed("cannot open the copy", errno);
    const QStringList entries
        = QDir(sourcePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (QFileInfo(sourcePath + QLatin1Char('/') + entry).isSymLink())
            continue;
        const Outcome copied
            = copyEntryAt(sourcePath + QLatin1Char('/') + entry, inner.get(), QFile::encodeName(entry), flush);
        if (!copied.ok())
            return copied;
    }
    if (flush == Flush::ToDisk && !flushed(inner.get(), true))
        return failed("the copy could not be written to the disk", errno);
    return {};
}

Outcome copyEntryAt(const QString &sourcePath, int folder, const QByteArray &name, Flush flush)
{
    // Non-blocking, so that a pipe or a device cannot hold the copy.
    OpenFile source(open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!source.valid())
        return failed("cannot open the source", errno);
    struct stat before { };
    if (fstat(source.get(), &before) != 0)
        return failed("cannot open the source", errno);
    if (S_ISDIR(before.st_mode))
        return copyFolderAt(sourcePath, folder, name, flush);
    if (!S_ISREG(before.st_mode))
        return {{}, QStringLiteral("the source is not a regular file"), 0};
    fcntl(source.get(), F_SETFL, fcntl(source.get(), F_GETFL) & ~O_NONBLOCK);
    return copyFileAt(source.get(), before, folder, name, flush);
}

void removeTreeAt(int folder, const char *name)
{
    if (unlinkat(folder, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR *inner = fd >= 0 ? fdopendir(fd) : nullptr) {
        while (const dirent *entry = readdir(inner)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                removeTreeAt(dirfd(inner), entry->d_name);
        }
        closedir(inner);
    } else if (fd >= 0) {
        ::close(fd);
    }
    unlinkat(folder, name, AT_REMOVEDIR);
}

// Gives the finished copy the first free name; a name taken meanwhile is
// never replaced.
Outcome takeFreeName(
    int folder, const QByteArray &temporary, const QString &fileName, const librarycopy::NameRule &nameRule)
{
    for (int number = 0; number < kMaxAttempts; ++number) {
        const QString candidate = nameRule(QString(), fileName, number);
        if (renameat2(folder, temporary.constData(), folder, QFile::encodeName(candidate).constData(), RENAME_NOREPLACE)
            == 0)
            return {candidate, {}, 0};
        if (errno != EEXIST)
            return failed("cannot name the copy", errno);
    }
    return {{}, QStringLiteral("no free name"), 0};
}

} // namespace

Outcome copyInto(int folder, const QString &sourcePath, const librarycopy::NameRule &nameRule)
{
    const Outcome copied = copyUnnamed(folder, sourcePath);
    return copied.ok() ? nameCopy(folder, copied.name, sourcePath, nameRule) : copied;
}

Outcome copyUnnamed(int folder, const QString &sourcePath, Flush flush)
{
    const QByteArray temporary = kUnfinishedPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    Outcome outcome = copyEntryAt(sourcePath, folder, temporary, flush);
    if (!outcome.ok()) {
        removeTreeAt(folder, temporary.constData());
        return outcome;
    }
    outcome.name = QString::fromLatin1(temporary);
    return outcome;
}

Outcome nameCopy(int folder, const QString &unnamed, const QString &sourcePath, const librarycopy::NameRule &nameRule)
{
    const QByteArray temporary = unnamed.toLatin1();
    const Outcome outcome = takeFreeName(folder, temporary, sourcePath.section(QLatin1Char('/'), -1), nameRule);
    if (!outcome.ok())
        removeTreeAt(folder, temporary.constData());
    return outcome;
}

void discardCopy(int folder, const QString &unnamed)
{
    removeTreeAt(folder, unnamed.toLatin1().constData());
}

Outcome flushFolder(int folder)
{
    return flushed(folder, true) ? Outcome {} : failed("the SafeBox folder could not be written to the disk", errno);
}

void removeUnfinishedCopies(int folder)
{
    const int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::vector<QByteArray> unfinished;
    while (const dirent *entry = readdir(listing)) {
        if (QByteArray(entry->d_name).startsWith(kUnfinishedPrefix))
            unfinished.emplace_back(entry->d_name);
    }
    closedir(listing);
    for (const QByteArray &name : unfinished)
        removeTreeAt(folder, name.constData());
}

} // namespace safeboxcopy

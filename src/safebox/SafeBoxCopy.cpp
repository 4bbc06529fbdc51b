/*
 * Copies a library item (a file, a folder tree or a link inside a folder) into the SafeBox folder
 * under a hidden temporary name, then renames it to the first free name given by the caller's
 * rule. copyUnnamed and nameCopy split these two steps, so a caller can run changeSinceCopy
 * between them. It compares the source state noted during the copy with the source as it is now,
 * and the caller then names the copy or discards it. A failed copy has its partial tree removed,
 * and removeUnfinishedCopies clears temporaries left by an interrupted run. All writes go through
 * a descriptor of the SafeBox folder.
 */
#include "safebox/SafeBoxCopy.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

namespace safeboxcopy {
namespace {

// Hidden, so that no listing shows a copy under way.
const QByteArray kUnfinishedPrefix = ".safebox-unfinished-";
// Bounds the numbered names takeFreeName tries to 0 through 99999 before it gives up.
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

// Why a copy failed, in words that follow "because" in what the user reads.
Outcome failed(const char *what, int error)
{
    // For example, failed("its file could not be read", ENOENT) gives that text with the system's
    // wording for ENOENT in brackets, and keeps ENOENT as the error code.
    return {{}, QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error))), error, {}};
}

// A file system that keeps no separate record of a folder's entries
// refuses to flush the folder as such: there is nothing more to wait for.
bool flushed(int fd, bool folder)
{
    // For a file, any fsync failure counts; for a folder, EINVAL or ENOTSUP still count as
    // flushed.
    return ::fsync(fd) == 0 || (folder && (errno == EINVAL || errno == ENOTSUP));
}

// One copy under way: how it is written and what it notes of its source.
struct CopyRun {
    Flush flush;
    SourceState *source;
};

// `name` inside `parent`, either of which may be empty.
QString childPath(const QString &parent, const QString &name)
{
    // An empty parent gives just the name, so the top item's children get paths like "a" rather
    // than "/a".
    if (parent.isEmpty() || name.isEmpty())
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool notBefore(const timespec &a, const timespec &b)
{
    // True when a is at or after b; nanoseconds are compared only when the seconds are equal.
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

QByteArray linkTargetAt(int folder, const QByteArray &name)
{
    // readlinkat writes no terminating zero and returns the length, so the buffer is cut to that
    // length; an error gives an empty target.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
    return length < 0 ? QByteArray() : target.left(length);
}

// The file system stamps a change with the clock's coarse tick: an entry
// changed within the tick under way may change again without its times
// showing it.
SourceEntry entryOf(const QString &relativePath, const struct stat &status, const QByteArray &nativePath)
{
    timespec tick {};
    // fresh is true when the change time is at or after the coarse clock now, that is, within the
    // current tick, where equal times cannot prove the content unchanged.
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    return {relativePath, quint64(status.st_dev), quint64(status.st_ino), quint32(status.st_mode),
        qint64(status.st_size), status.st_mtim, status.st_ctim,
        S_ISLNK(status.st_mode) ? linkTargetAt(AT_FDCWD, nativePath) : QByteArray(), notBefore(status.st_ctim, tick)};
}

bool sameEntry(const SourceEntry &a, const SourceEntry &b)
{
    // fresh is left out because it describes when the entry was read, not the entry itself.
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.size == b.size
        && a.modified == b.modified && a.changed == b.changed && a.linkTarget == b.linkTarget;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

Outcome copyFileAt(int source, const struct stat &before, int folder, const QByteArray &name, Flush flush)
{
    // O_EXCL refuses a name that already exists, and O_NOFOLLOW refuses a link placed at the name;
    // the owner can always read and write the copy, whatever the source's permission bits.
    OpenFile to(openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
        (before.st_mode & 0777) | S_IRUSR | S_IWUSR));
    if (!to.valid())
        return failed("its copy could not be made in the SafeBox", errno);
    const qint64 copied = librarycopy::copyBytes(source, to.get());
    if (copied < 0)
        return failed("its copy could not be written", errno);
    librarycopy::copyExtendedAttributes(source, to.get());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    futimens(to.get(), times);
    if (flush == Flush::ToDisk && !flushed(to.get(), false))
        return failed("its copy could not be written to the SafeBox's disk", errno);
    // The close is checked here rather than left to the destructor, which would drop its result.
    if (!to.close())
        return failed("its copy could not be written", errno);
    // A program writing to the file meanwhile leaves a copy of no moment of it.
    struct stat after { };
    // The byte count must equal the starting size, and size, modification time and change time
    // must match before and after, or the copy is rejected.
    if (fstat(source, &after) != 0 || copied != before.st_size || after.st_size != before.st_size
        || !(after.st_mtim == before.st_mtim) || !(after.st_ctim == before.st_ctim))
        return {{}, QStringLiteral("it changed while it was being copied"), 0, {}};
    return {};
}

// A link is copied as the link it is, wherever it points, as a file
// manager's copy does: its target may be outside the package or nowhere.
// `status` is the link's own, as the package's listing found it.
Outcome copyLinkAt(const QByteArray &native, const struct stat &status, const QString &relativePath, int folder,
    const QByteArray &name, const CopyRun &run)
{
    // entryOf reads the link's target from the source, and that same target is written, so the
    // copy and the noted state agree.
    const SourceEntry entry = entryOf(relativePath, status, native);
    if (symlinkat(entry.linkTarget.constData(), folder, name.constData()) != 0)
        return failed("its copy could not be made in the SafeBox", errno);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    // AT_SYMLINK_NOFOLLOW sets the times of the link itself, not of what it points to.
    utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
    run.source->push_back(entry);
    return {};
}

Outcome copyEntryAt(
    const QString &sourcePath, const QString &relativePath, int folder, const QByteArray &name, const CopyRun &run);

// What a document package holds, its links as links.
Outcome copyFolderAt(
    const QString &sourcePath, const QString &relativePath, int folder, const QByteArray &name, const CopyRun &run)
{
    // The folder is made owner-only, and its entries are then created through its own descriptor,
    // so renaming the path meanwhile does not redirect them.
    if (mkdirat(folder, name.constData(), 0700) != 0)
        return failed("its copy could not be made in the SafeBox", errno);
    OpenFile inner(openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid())
        return failed("its copy could not be made in the SafeBox", errno);
    for (const QString &entry : entriesOf(sourcePath)) {
        const QString path = sourcePath + QLatin1Char('/') + entry;
        const QString relative = childPath(relativePath, entry);
        const QByteArray native = QFile::encodeName(path);
        struct stat status { };
        // lstat, not stat, so a link is seen as a link and copied by copyLinkAt instead of being
        // followed.
        if (lstat(native.constData(), &status) != 0)
            return failed("its file could not be read", errno);
        const Outcome copied = S_ISLNK(status.st_mode)
            ? copyLinkAt(native, status, relative, inner.get(), QFile::encodeName(entry), run)
            : copyEntryAt(path, relative, inner.get(), QFile::encodeName(entry), run);
        if (!copied.ok())
            return copied;
    }
    // The folder is flushed only after all its entries, so the names written into it reach the
    // disk too.
    if (run.flush == Flush::ToDisk && !flushed(inner.get(), true))
        return failed("its copy could not be written to the SafeBox's disk", errno);
    return {};
}

Outcome copyEntryAt(
    const QString &sourcePath, const QString &relativePath, int folder, const QByteArray &name, const CopyRun &run)
{
    // Non-blocking, so that a pipe or a device cannot hold the copy.
    const QByteArray native = QFile::encodeName(sourcePath);
    // O_NOFOLLOW makes a top-level link fail to open here, so links are copied only inside a
    // folder, through copyFolderAt.
    OpenFile source(open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!source.valid())
        return failed("its file could not be read", errno);
    struct stat before { };
    if (fstat(source.get(), &before) != 0)
        return failed("its file could not be read", errno);
    // The entry is noted before its type is checked, so a folder and each of its entries all
    // appear in the source state.
    run.source->push_back(entryOf(relativePath, before, native));
    if (S_ISDIR(before.st_mode))
        return copyFolderAt(sourcePath, relativePath, folder, name, run);
    if (!S_ISREG(before.st_mode))
        return {{}, QStringLiteral("it is not a regular file"), 0, {}};
    // The non-blocking flag is cleared once the file is known to be regular, so the byte copy
    // blocks as usual.
    fcntl(source.get(), F_SETFL, fcntl(source.get(), F_GETFL) & ~O_NONBLOCK);
    return copyFileAt(source.get(), before, folder, name, run.flush);
}

// The entries of the original as they are now, by their paths inside it;
// false when the original is gone.
bool stateNow(const QString &path, const QString &relativePath, std::map<QString, SourceEntry> &state)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status { };
    if (lstat(native.constData(), &status) != 0)
        return false;
    // Failures below the top are ignored: a child that vanished is just missing from the map,
    // which changeSinceCopy then counts as a difference.
    state.emplace(relativePath, entryOf(relativePath, status, native));
    if (S_ISDIR(status.st_mode)) {
        for (const QString &entry : entriesOf(path))
            stateNow(path + QLatin1Char('/') + entry, childPath(relativePath, entry), state);
    }
    return true;
}

bool sameBytes(const QString &original, int folder, const QString &copyPath)
{
    OpenFile from(open(QFile::encodeName(original).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    OpenFile copy(openat(folder, QFile::encodeName(copyPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!from.valid() || !copy.valid())
        return false;
    constexpr qsizetype kChunk = 1 << 16;
    QByteArray mine(kChunk, Qt::Uninitialized);
    QByteArray theirs(kChunk, Qt::Uninitialized);
    for (;;) {
        // Each chunk of the original must be matched by exactly as many bytes of the copy, read in
        // as many parts as needed; a read error or an early end of the copy means the two differ.
        const ssize_t read = ::read(from.get(), mine.data(), kChunk);
        if (read < 0)
            return false;
        ssize_t got = 0;
        while (got < read) {
            const ssize_t part = ::read(copy.get(), theirs.data() + got, size_t(read - got));
            if (part <= 0)
                return false;
            got += part;
        }
        if (memcmp(mine.constData(), theirs.constData(), size_t(read)) != 0)
            return false;
        // At the end of the original, the copy must be at its end too, or it is longer.
        if (read == 0)
            return ::read(copy.get(), theirs.data(), 1) == 0;
    }
}

// The names in the folder `name` of `folder`, hidden ones too.
QStringList entriesAt(int folder, const QByteArray &name)
{
    const int fd = openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QStringList names;
    while (const dirent *entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    closedir(listing);
    return names;
}

void removeTreeAt(int folder, const char *name)
{
    // A file or link is removed at once; EISDIR or EPERM mean it may be a folder, which is emptied
    // first, and any other error gives up on that entry.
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
    // For example, if the rule's names for numbers 0 and 1 are taken, the third pass renames the
    // copy to the name for number 2.
    for (int number = 0; number < kMaxAttempts; ++number) {
        const QString candidate = nameRule(QString(), fileName, number);
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so a name another process
        // takes meanwhile only moves the copy on to the next number.
        if (renameat2(folder, temporary.constData(), folder, QFile::encodeName(candidate).constData(), RENAME_NOREPLACE)
            == 0)
            return {candidate, {}, 0, {}};
        if (errno != EEXIST)
            return failed("its copy could not be named", errno);
    }
    return {{}, QStringLiteral("no free name was left for it"), 0, {}};
}

} // namespace

Outcome copyInto(int folder, const QString &sourcePath, const librarycopy::NameRule &nameRule)
{
    const Outcome copied = copyUnnamed(folder, sourcePath);
    // No state check happens between copying and naming; callers that need one call copyUnnamed,
    // changeSinceCopy and nameCopy in turn.
    return copied.ok() ? nameCopy(folder, copied.name, sourcePath, nameRule) : copied;
}

Outcome copyUnnamed(int folder, const QString &sourcePath, Flush flush)
{
    // The name is a random 64-bit number in hexadecimal after the prefix; 255, for instance, would
    // add "ff".
    const QByteArray temporary = kUnfinishedPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    SourceState source;
    Outcome outcome = copyEntryAt(sourcePath, QString(), folder, temporary, {flush, &source});
    if (!outcome.ok()) {
        // A failed copy leaves nothing behind under its temporary name.
        removeTreeAt(folder, temporary.constData());
        return outcome;
    }
    outcome.name = QString::fromLatin1(temporary);
    outcome.source = std::move(source);
    return outcome;
}

Outcome nameCopy(int folder, const QString &unnamed, const QString &sourcePath, const librarycopy::NameRule &nameRule)
{
    const QByteArray temporary = unnamed.toLatin1();
    // The rule gets the source's last path component; if no name can be taken, the unnamed copy is
    // removed rather than left to linger.
    const Outcome outcome = takeFreeName(folder, temporary, sourcePath.section(QLatin1Char('/'), -1), nameRule);
    if (!outcome.ok())
        removeTreeAt(folder, temporary.constData());
    return outcome;
}

void discardCopy(int folder, const QString &unnamed)
{
    removeTreeAt(folder, unnamed.toLatin1().constData());
}

QString changeSinceCopy(const QString &sourcePath, const SourceState &source, int folder, const QString &copyName)
{
    std::map<QString, SourceEntry> now;
    if (!stateNow(sourcePath, QString(), now))
        return QStringLiteral("it is no longer where it was");
    const QString changed
        = QStringLiteral("it changed while it was moved, and its copy in the SafeBox is from before the change");
    // Differing counts catch entries that were added or removed; the loop below catches entries
    // that changed.
    if (now.size() != source.size())
        return changed;
    for (const SourceEntry &entry : source) {
        const auto found = now.find(entry.relativePath);
        if (found == now.end() || !sameEntry(entry, found->second))
            return changed;
        // For an entry read within a clock tick, equal times prove nothing, so its bytes are
        // compared with the copy.
        if (entry.fresh && S_ISREG(entry.mode)
            && !sameBytes(childPath(sourcePath, entry.relativePath), folder, childPath(copyName, entry.relativePath)))
            return changed;
    }
    return {};
}

SourceState stateOf(const QString &sourcePath)
{
    std::map<QString, SourceEntry> now;
    stateNow(sourcePath, QString(), now);
    // The item itself, whose relative path is empty, comes first.
    SourceState state;
    for (auto &[relativePath, entry] : now)
        state.push_back(std::move(entry));
    return state;
}

bool sameContent(const QString &sourcePath, int folder, const QString &copyName)
{
    const QByteArray native = QFile::encodeName(sourcePath);
    const QByteArray copy = QFile::encodeName(copyName);
    struct stat mine { };
    struct stat theirs { };
    // Both sides are read without following links and must be the same kind of entry.
    if (lstat(native.constData(), &mine) != 0 || fstatat(folder, copy.constData(), &theirs, AT_SYMLINK_NOFOLLOW) != 0
        || (mine.st_mode & S_IFMT) != (theirs.st_mode & S_IFMT))
        return false;
    if (S_ISLNK(mine.st_mode))
        return linkTargetAt(AT_FDCWD, native) == linkTargetAt(folder, copy);
    if (S_ISREG(mine.st_mode))
        return mine.st_size == theirs.st_size && sameBytes(sourcePath, folder, copyName);
    if (!S_ISDIR(mine.st_mode))
        return false;
    // The sorted name lists must match exactly before each pair of entries is compared in turn.
    QStringList entries = entriesOf(sourcePath);
    QStringList copied = entriesAt(folder, copy);
    entries.sort();
    copied.sort();
    return entries == copied && std::all_of(entries.cbegin(), entries.cend(), [&](const QString &entry) {
        return sameContent(childPath(sourcePath, entry), folder, childPath(copyName, entry));
    });
}

QStringList namesIn(int folder)
{
    return entriesAt(folder, ".");
}

Outcome flushFolder(int folder)
{
    return flushed(folder, true) ? Outcome {} : failed("the SafeBox folder could not be written to the disk", errno);
}

void removeUnfinishedCopies(int folder)
{
    for (const QString &name : namesIn(folder)) {
        // Only names with the hidden unfinished prefix are removed, and finished copies keep their
        // names.
        if (const QByteArray native = QFile::encodeName(name); native.startsWith(kUnfinishedPrefix))
            removeTreeAt(folder, native.constData());
    }
}

} // namespace safeboxcopy

/*
 * Creates the export's folders and file copies relative to open folder descriptors, and never
 * writes over an existing entry. Each name is checked with isPlainName before any mkdirat or
 * openat. A free name is found by trying numbered variants with exclusive creation, so a taken
 * name moves on to the next counter rather than being replaced. copyFile opens only a regular
 * source, creates the target with O_EXCL, streams the content through copyContent, and unlinks the
 * target if the copy fails or is cancelled. FolderPath keeps a stack of descriptors from the root
 * down, closing all but the deepest kOpenLevels and reopening closed levels on demand.
 */
#include "dialogs/ExportFiles.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExportFiles {

namespace {

// Bounds the counter loops: once variants 1 to 100000 are all taken, the call fails with EEXIST.
constexpr int kMaxVariants = 100000;
// Cancel is looked at once per chunk, so at most 4 MiB is copied after it is set.
constexpr size_t kChunkBytes = 4 * 1024 * 1024;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// Every name is checked where it is used: whatever made it, nothing is
// created outside the folder it is meant for.
bool unsafe(const QByteArray &name, QString *error)
{
    // Rejects empty names, "." and "..", names holding '/' or NUL, and names longer than NAME_MAX.
    if (ExportNames::isPlainName(name))
        return false;
    if (error)
        *error = QStringLiteral("%1: not a name within its folder").arg(QString::fromUtf8(name));
    return true;
}

// The default errno is read at each call, so this must be called before anything else can change
// errno. It returns false, so callers can return it directly.
bool failed(const QString &what, QString *error, int code = errno)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

// The source, opened only when it is a regular file: a FIFO or a device
// would block or never end, a folder cannot be copied as one file. Its size
// goes to `size`.
int openRegularFile(const QString &source, off_t &size, QString *error)
{
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer before fstat can reject it.
    const int fd = ::open(source.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failed(source, error);
        return -1;
    }
    struct stat status { };
    // fstat on the open descriptor checks the very file that was opened, not whatever the path
    // names by now.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("%1: not a regular file").arg(source);
        return -1;
    }
    // The size copy_file_range stops at, read from the same fstat.
    size = status.st_size;
    return fd;
}

// Writes what remains of `source`, `size` bytes long, to `target`; in
// chunks, looking at the cancel between them. In-kernel copying first, which
// ends once the size is copied, without asking again only to be told the
// end is reached; plain reads and writes to the end where the file systems
// do not allow it.
CopyResult copyContent(int source, off_t size, int target, const std::atomic<bool> &cancelled, QString *error)
{
    // Starts with copy_file_range and switches once to read and write, never back.
    bool inKernel = true;
    off_t copiedInKernel = 0;
    std::vector<char> buffer;
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed))
            return CopyResult::Cancelled;
        if (inKernel) {
            // For example, with a 10 MiB file the calls copy 4, 4 and 2 MiB; copiedInKernel then
            // reaches size and the copy returns with no fourth call.
            if (copiedInKernel >= size)
                return CopyResult::Copied;
            // Null offsets advance both descriptors' file positions, so a switch to read continues
            // where the in-kernel copy stopped.
            const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, kChunkBytes, 0);
            // The source ended before `size` bytes.
            if (copied == 0)
                return CopyResult::Copied;
            if (copied > 0) {
                copiedInKernel += copied;
                continue;
            }
            if (errno == EINTR)
                continue;
            // These codes mean the kernel or the file systems cannot do the in-kernel copy; any
            // other code is a real failure.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                failed(QStringLiteral("copy"), error);
                return CopyResult::Failed;
            }
            inKernel = false;
            // The buffer is allocated only when the fallback is needed.
            buffer.resize(kChunkBytes);
        }
        const ssize_t read = ::read(source, buffer.data(), buffer.size());
        if (read == 0)
            return CopyResult::Copied;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            failed(QStringLiteral("read"), error);
            return CopyResult::Failed;
        }
        // write may take only part of the buffer; the loop repeats until the whole read is
        // written.
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(target, buffer.data() + written, size_t(read - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                // A write of 0 bytes sets no errno, so ENOSPC is reported for it.
                failed(QStringLiteral("write"), error, step < 0 ? errno : ENOSPC);
                return CopyResult::Failed;
            }
            written += step;
        }
    }
}

} // namespace

QByteArray makeFreeFolder(int folder, const ExportNames::Name &name, QString *error)
{
    // Counter 1 is the plain name; 2 and above are numbered variants.
    for (int counter = 1; counter <= kMaxVariants; ++counter) {
        const QByteArray candidate = ExportNames::variant(name, counter);
        if (unsafe(candidate, error))
            return {};
        if (::mkdirat(folder, candidate.constData(), kFolderMode) == 0)
            return candidate;
        // EEXIST means the name is taken by any kind of entry, so the next variant is tried; other
        // errors stop the search.
        if (errno != EEXIST) {
            failed(QString::fromUtf8(candidate), error);
            return {};
        }
    }
    failed(QString::fromUtf8(name.stem), error, EEXIST);
    return {};
}

bool makeOrTakeFolder(int folder, const QByteArray &name, QString *error)
{
    if (unsafe(name, error))
        return false;
    // EEXIST is accepted whatever the existing entry is; openFolder, which opens with O_DIRECTORY,
    // refuses anything that is not a folder.
    if (::mkdirat(folder, name.constData(), kFolderMode) == 0 || errno == EEXIST)
        return true;
    return failed(QString::fromUtf8(name), error);
}

int openFolder(int folder, const QByteArray &name, QString *error)
{
    if (unsafe(name, error))
        return -1;
    // O_NOFOLLOW makes a symbolic link as the last component fail instead of being followed.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failed(QString::fromUtf8(name), error);
    return fd;
}

CopyResult copyFile(const QString &source, int folder, const ExportNames::Name &name,
    const std::atomic<bool> &cancelled, QString *error)
{
    off_t size = 0;
    const int input = openRegularFile(source, size, error);
    if (input < 0)
        return CopyResult::Failed;
    // O_NONBLOCK stays: it changes nothing for a regular file.
    QByteArray target;
    int output = -1;
    for (int counter = 1; counter <= kMaxVariants && output < 0; ++counter) {
        target = ExportNames::variant(name, counter);
        if (unsafe(target, error))
            break;
        // O_CREAT with O_EXCL fails with EEXIST on any existing entry, a link included, so no
        // existing file is ever opened for writing.
        output = ::openat(folder, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (output < 0 && errno != EEXIST)
            break;
    }
    if (output < 0) {
        failed(QString::fromUtf8(target), error);
        ::close(input);
        return CopyResult::Failed;
    }
    CopyResult result = copyContent(input, size, output, cancelled, error);
    ::close(input);
    // close can report a delayed write error; it turns only a successful copy into Failed, so an
    // earlier failure keeps its own message.
    if (::close(output) != 0 && result == CopyResult::Copied) {
        failed(QString::fromUtf8(target), error);
        result = CopyResult::Failed;
    }
    if (result != CopyResult::Copied)
        ::unlinkat(folder, target.constData(), 0);
    return result;
}

FolderPath::FolderPath(int root)
    : root_(root)
{
}

FolderPath::~FolderPath()
{
    // Closes every level's descriptor before the root's.
    leaveTo(0);
    if (root_ >= 0)
        ::close(root_);
}

void FolderPath::leaveTo(int depth)
{
    // A negative depth counts as 0. For example, at depth 5, leaveTo(2) closes and drops levels 5,
    // 4 and 3.
    while (int(levels_.size()) > std::max(depth, 0)) {
        // Levels closed by closeFarLevels hold -1.
        if (levels_.back().fd >= 0)
            ::close(levels_.back().fd);
        levels_.pop_back();
    }
}

bool FolderPath::enter(const QByteArray &name, QString *error)
{
    const int parent = current(error);
    if (parent < 0)
        return false;
    const int fd = openFolder(parent, name, error);
    if (fd < 0)
        return false;
    levels_.push_back({name, fd});
    // Keeps at most kOpenLevels levels open.
    closeFarLevels();
    return true;
}

int FolderPath::current(QString *error)
{
    if (levels_.empty())
        return root_;
    if (levels_.back().fd < 0)
        return reopen(levels_.size() - 1, error);
    return levels_.back().fd;
}

int FolderPath::reopen(size_t index, QString *error)
{
    size_t level = index;
    // Walks up to the nearest open ancestor, or to the root.
    while (level > 0 && levels_[level - 1].fd < 0)
        --level;
    int parent = level == 0 ? root_ : levels_[level - 1].fd;
    // Reopens each level by name inside its parent. This fails with -1 if a folder has been
    // removed or replaced by a link.
    for (; level <= index; ++level) {
        parent = openFolder(parent, levels_[level].name, error);
        if (parent < 0)
            return -1;
        levels_[level].fd = parent;
    }
    closeFarLevels();
    return parent;
}

void FolderPath::closeFarLevels()
{
    // For example, with 70 levels this closes levels 0 to 5 and keeps levels 6 to 69 open.
    for (size_t level = 0; level + kOpenLevels < levels_.size(); ++level)
        if (levels_[level].fd >= 0) {
            ::close(levels_[level].fd);
            levels_[level].fd = -1;
        }
}

} // namespace ExportFiles

#include "import/LibraryCopy.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace librarycopy {
namespace {

constexpr int kMaxAttempts = 100000;

QString errnoText(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error)));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reserves the first free candidate with `create`, which answers 0, or an
// errno value (EEXIST: try the next name).
Outcome reserve(const QString &folder, const QString &fileName, const NameRule &nameRule,
    const std::function<int(const QByteArray &)> &create, const Announce &announce)
{
    for (int number = 0; number < kMaxAttempts; ++number) {
        const QString candidate = nameRule(folder, fileName, number);
        if (const QString refused = announce ? announce(candidate) : QString(); !refused.isEmpty())
            return {candidate, refused};
        const int error = create(QFile::encodeName(candidate));
        if (error == 0)
            return {candidate, {}};
        if (error != EEXIST)
            return {candidate, errnoText("cannot create the copy", error)};
    }
    return {{}, QStringLiteral("no free name")};
}

// Fills the reserved, empty `target` from `source` and checks the size.
QString fillFile(const QString &source, const QString &target)
{
    // Non-blocking so that a pipe or a device cannot hold the import.
    FileDescriptor from(open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!from.valid())
        return errnoText("cannot open the source", errno);
    struct stat before { };
    if (fstat(from.get(), &before) != 0 || !S_ISREG(before.st_mode))
        return QStringLiteral("the source is not a regular file");
    fcntl(from.get(), F_SETFL, fcntl(from.get(), F_GETFL) & ~O_NONBLOCK);
    FileDescriptor to(open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!to.valid())
        return errnoText("cannot open the copy", errno);
    const qint64 copied = copyBytes(from.get(), to.get());
    if (copied < 0)
        return errnoText("copy failed", errno);
    copyExtendedAttributes(from.get(), to.get());
    fchmod(to.get(), (before.st_mode & 0777) | S_IRUSR | S_IWUSR);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    futimens(to.get(), times);
    struct stat after { };
    struct stat written { };
    if (fstat(from.get(), &after) != 0 || fstat(to.get(), &written) != 0 || copied != before.st_size
        || after.st_size != before.st_size || written.st_size != before.st_size)
        return QStringLiteral("the copy does not match the source in size");
    return {};
}

int createExclusiveFile(const QByteArray &path)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

int createExclusiveFolder(const QByteArray &path)
{
    return mkdir(path.constData(), 0777) == 0 ? 0 : errno;
}

// Copies what a document package holds into the reserved, empty `target`.
QString fillFolder(const QString &source, const QString &target)
{
    const QDir folder(source);
    if (!folder.exists())
        return QStringLiteral("the source folder is gone");
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue; // a link inside a package may point anywhere
        const QString to = target + QLatin1Char('/') + entry.fileName();
        const int made
            = entry.isDir() ? createExclusiveFolder(QFile::encodeName(to)) : createExclusiveFile(QFile::encodeName(to));
        const QString error = made != 0 ? errnoText("cannot create the copy", made)
            : entry.isDir()             ? fillFolder(entry.filePath(), to)
                                        : fillFile(entry.filePath(), to);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

bool isDirectory(const QString &path)
{
    struct stat status { };
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

void removeReserved(const QString &path)
{
    if (isDirectory(path))
        QDir(path).removeRecursively();
    else
        unlink(QFile::encodeName(path).constData());
}

// Reserves a free name in `folder` for the source's own name, with an empty
// placeholder of the source's kind.
Outcome reserveFor(const QString &sourcePath, bool package, const QString &folder, const NameRule &nameRule,
    const Announce &announce = {})
{
    const QString fileName = sourcePath.section(QLatin1Char('/'), -1);
    return reserve(folder, fileName, nameRule, package ? createExclusiveFolder : createExclusiveFile, announce);
}

// Copies the source into its placeholder; a failed copy takes the placeholder away.
QString fillReserved(const QString &sourcePath, bool package, const QString &reserved)
{
    const QString error = package ? fillFolder(sourcePath, reserved) : fillFile(sourcePath, reserved);
    if (!error.isEmpty())
        removeReserved(reserved);
    return error;
}

// A name's part before its last "." and the part after it; a leading "."
// starts no extension.
std::pair<QString, QString> baseAndExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

} // namespace

void copyExtendedAttributes(int from, int to)
{
    const ssize_t length = flistxattr(from, nullptr, 0);
    if (length <= 0)
        return;
    QByteArray names(length, '\0');
    const ssize_t got = flistxattr(from, names.data(), names.size());
    for (const QByteArray &name : names.left(got > 0 ? got : 0).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t size = fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0)
            continue;
        QByteArray value(size, '\0');
        if (fgetxattr(from, name.constData(), value.data(), value.size()) == size)
            fsetxattr(to, name.constData(), value.constData(), value.size(), 0);
    }
}

namespace {

// Copies the bytes of `from` between `offset` and `end` (to its end when
// `end` is -1) to the same place in `to`; the bytes copied, or -1 with errno.
qint64 copyRange(int from, int to, off_t offset, off_t end)
{
    qint64 total = 0;
    bool useRange = true;
    // Kept by each thread: made and cleared for every file, a megabyte costs
    // more than a small document's copy.
    thread_local std::vector<char> buffer;
    for (;;) {
        const size_t wanted = end < 0 ? size_t(1) << 24 : size_t(std::min<off_t>(end - offset, off_t(1) << 24));
        if (wanted == 0)
            return total;
        ssize_t copied = -1;
        if (useRange) {
            off_t in = offset;
            off_t out = offset;
            copied = copy_file_range(from, &in, to, &out, wanted, 0);
            if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                useRange = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            copied = pread(from, buffer.data(), std::min(buffer.size(), wanted), offset);
            for (ssize_t written = 0; copied > 0 && written < copied;) {
                const ssize_t part = pwrite(to, buffer.data() + written, copied - written, offset + written);
                if (part < 0 && errno != EINTR)
                    return -1;
                written += part > 0 ? part : 0;
            }
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            return copied == 0 ? total : -1;
        total += copied;
        offset += copied;
    }
}

// Copies a file with holes region by region and leaves its holes holes, so
// that a sparse file's copy neither fills the disk nor takes the time of
// writing zeros. Answers false, having copied nothing, where the system
// cannot tell the holes.
bool copyAroundHoles(int from, int to, qint64 &total)
{
    struct stat info { };
    if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode) || qint64(info.st_blocks) * 512 >= info.st_size)
        return false;
    off_t offset = 0;
    for (;;) {
        const off_t data = lseek(from, offset, SEEK_DATA);
        if (data < 0 && errno != ENXIO)
            return offset == 0 ? false : (total = -1, true);
        if (data < 0)
            break;
        const off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || copyRange(from, to, data, hole) != hole - data) {
            total = -1;
            return true;
        }
        offset = hole;
    }
    // The file's end: past its last data the copy is one hole.
    const off_t size = lseek(from, 0, SEEK_END);
    total = size < 0 || ftruncate(to, size) != 0 ? -1 : qint64(size);
    return true;
}

} // namespace

qint64 copyBytes(int from, int to)
{
    qint64 total = 0;
    if (copyAroundHoles(from, to, total))
        return total;
    return copyRange(from, to, 0, -1);
}

QString candidateName(const QString &folder, const QString &fileName, int number)
{
    if (number == 0)
        return folder + fileName;
    const auto [base, extension] = baseAndExtension(fileName);
    return QStringLiteral("%1%2_%3.%4").arg(folder, base, QString::number(number), extension);
}

QString copyCandidateName(const QString &folder, const QString &fileName, int number)
{
    if (number == 0)
        return folder + fileName;
    const auto [base, extension] = baseAndExtension(fileName);
    if (number == 1)
        return QStringLiteral("%1%2 copy.%3").arg(folder, base, extension);
    return QStringLiteral("%1%2 copy %3.%4").arg(folder, base, QString::number(number), extension);
}

Outcome copyToFreeName(
    const QString &sourcePath, const QString &folder, const NameRule &nameRule, const Announce &announce)
{
    const bool package = isDirectory(sourcePath);
    Outcome outcome = reserveFor(sourcePath, package, folder, nameRule, announce);
    if (outcome.ok())
        outcome.error = fillReserved(sourcePath, package, outcome.path);
    return outcome;
}

Outcome moveToFreeName(const QString &sourcePath, const QString &folder)
{
    const bool package = isDirectory(sourcePath);
    Outcome outcome = reserveFor(sourcePath, package, folder, candidateName);
    if (!outcome.ok())
        return outcome;
    // The rename replaces our own empty placeholder in one step.
    if (rename(QFile::encodeName(sourcePath).constData(), QFile::encodeName(outcome.path).constData()) == 0)
        return outcome;
    if (errno != EXDEV) {
        outcome.error = errnoText("cannot move", errno);
        removeReserved(outcome.path);
        return outcome;
    }
    outcome.error = fillReserved(sourcePath, package, outcome.path);
    if (outcome.ok())
        removeReserved(sourcePath);
    return outcome;
}

Outcome makeFreeFolder(const QString &folder, const QString &name)
{
    for (int number = 0; number < kMaxAttempts; ++number) {
        const QString candidate = number == 0 ? QStringLiteral("%1%2/").arg(folder, name)
                                              : QStringLiteral("%1%2_%3/").arg(folder, name, QString::number(number));
        if (mkdir(QFile::encodeName(candidate).constData(), 0777) == 0)
            return {candidate, {}};
        if (errno != EEXIST)
            return {candidate, errnoText("cannot make the folder", errno)};
    }
    return {{}, QStringLiteral("no free name")};
}

} // namespace librarycopy

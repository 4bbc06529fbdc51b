#include "platform/diskimage/DiskImage.h"

#include "platform/diskimage/MountTable.h"
#include "platform/diskimage/ToolRunner.h"
#include "platform/diskimage/TreeSize.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::diskimage {
namespace {

const QString kTool = QStringLiteral("gocryptfs");
const QString kUnmountTool = QStringLiteral("fusermount3");
const QString kFileSystemType = QStringLiteral("fuse.gocryptfs");
const QString kKeyFile = QStringLiteral("gocryptfs.conf");
const QString kFileSystemNamePrefix = QStringLiteral("diskimage-");
constexpr long kFuseMagic = 0x65735546;
// A killed server ends within milliseconds; two seconds at most are waited.
constexpr int kServerEndPolls = 400;
constexpr int kServerEndPollMs = 5;

std::atomic<int> keyDerivationCost {0};
std::atomic<qint64> toolTimeoutMs {60000};

// The tool's documented exit codes.
enum ToolExit {
    kFolderNotEmpty = 6,
    kEmptyPassword = 9,
    kMountPointNotEmpty = 10,
    kKeyFileUnreadable = 11,
    kWrongPassword = 12,
    kEmptyPasswordAtInit = 22,
    kKeyFileMissing = 23,
    kKeyFileUnwritable = 24,
};

Outcome success()
{
    return {true, {}};
}

Outcome failure(const QString &operation, const QString &reason)
{
    return {false, QStringLiteral("%1 failed: %2").arg(operation, reason)};
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// The tool's own last line, with the image and the mount point named rather
// than spelled out, so that no path of the image reaches a log.
QString toolText(const ToolRun &run, const QStringList &paths)
{
    const QList<QByteArray> lines = (run.errorOutput + '\n' + run.output).trimmed().split('\n');
    QString text = QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
    for (const QString &path : paths) {
        if (!path.isEmpty())
            text.replace(path, QStringLiteral("<image>"));
    }
    return text;
}

// What went wrong with a run, in the terms callers test.
QString reasonOf(const ToolRun &run, const QStringList &paths)
{
    if (!run.started)
        return run.launchError;
    if (run.timedOut)
        return QStringLiteral("the disk-image tool did not finish in time and was stopped");
    switch (run.exitCode) {
    case kWrongPassword:
        return QStringLiteral("Authentication error: the password is wrong");
    case kEmptyPassword:
    case kEmptyPasswordAtInit:
        return QStringLiteral("the password is empty");
    case kMountPointNotEmpty:
        return QStringLiteral("the mount point is in use");
    case kKeyFileUnreadable:
    case kKeyFileMissing:
        return QStringLiteral("the image is damaged or is not an image of this system");
    case kKeyFileUnwritable:
        return QStringLiteral("the image's key file cannot be written");
    case kFolderNotEmpty:
        return QStringLiteral("the image folder is not empty");
    default:
        break;
    }
    const QString text = toolText(run, paths);
    if (run.exitCode == 0)
        return text.isEmpty() ? QStringLiteral("unknown error") : text;
    return QStringLiteral("%1 (exit status %2)")
        .arg(text.isEmpty() ? QStringLiteral("unknown error") : text)
        .arg(run.exitCode);
}

QStringList withKeyDerivationCost(QStringList arguments)
{
    if (const int cost = keyDerivationCost; cost > 0)
        arguments << QStringLiteral("-scryptn") << QString::number(cost);
    return arguments;
}

ToolRun runGocryptfs(const QStringList &arguments, const QByteArray &input, OutputCapture capture)
{
    return runTool({kTool, arguments, input, std::chrono::milliseconds(toolTimeoutMs.load()), capture});
}

QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A mount point as the mount table writes it: absolute, without links.
QString tablePath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? absolute(path) : canonical;
}

// The name the mount table shows for an attached image, which every local
// user reads: a digest of the image folder's canonical path, so that it
// names no library yet tells one image's mounts from another's, whatever
// link or mount point they were made through.
QString fileSystemNameOf(const QString &imagePath)
{
    const QByteArray digest
        = QCryptographicHash::hash(QFile::encodeName(tablePath(imagePath)), QCryptographicHash::Sha256);
    return kFileSystemNamePrefix + QString::fromLatin1(digest.toHex().left(32));
}

// Mounts made before the neutral name showed the image path itself.
bool namesImage(const MountEntry &entry, const QString &imagePath)
{
    return entry.fileSystemType == kFileSystemType
        && (entry.source == fileSystemNameOf(imagePath) || entry.source == absolute(imagePath)
            || entry.source == QFileInfo(imagePath).canonicalFilePath());
}

bool isImageFolder(const QString &imagePath)
{
    struct stat folder { };
    struct stat keyFile { };
    const QByteArray native = QFile::encodeName(imagePath);
    return lstat(native.constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
        && lstat(QFile::encodeName(imagePath + QLatin1Char('/') + kKeyFile).constData(), &keyFile) == 0
        && S_ISREG(keyFile.st_mode);
}

bool isEmptyFolder(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Makes the mount point owner-only. An empty one left by an earlier session
// is made again; one that holds anything is refused and kept as it is, for
// what it holds was written where nothing was attached.
QString prepareMountPoint(const QString &mountPoint)
{
    if (mountAt(tablePath(mountPoint)))
        return QStringLiteral("the mount point is in use: something is already attached there");
    QDir().mkpath(QFileInfo(mountPoint).absolutePath());
    const QByteArray native = QFile::encodeName(mountPoint);
    if (mkdir(native.constData(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return QStringLiteral("cannot make the mount point: %1").arg(systemError(errno));
    struct stat status { };
    if (lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("the mount point is not a folder");
    if (!isEmptyFolder(mountPoint))
        return QStringLiteral("the mount point is in use: it is not empty; what it holds is left alone");
    if (rmdir(native.constData()) != 0 || mkdir(native.constData(), 0700) != 0)
        return QStringLiteral("cannot make the mount point again: %1").arg(systemError(errno));
    return {};
}

void removeMountPoint(const QString &mountPoint)
{
    rmdir(QFile::encodeName(mountPoint).constData());
}

ToolRun unmount(const QString &mountPoint, bool lazily)
{
    QStringList arguments {QStringLiteral("-u")};
    if (lazily)
        arguments << QStringLiteral("-z");
    arguments << QStringLiteral("--") << mountPoint;
    return runTool({kUnmountTool, arguments, {}, std::chrono::milliseconds(toolTimeoutMs.load())});
}

bool isMounted(const QString &mountPoint)
{
    return mountAt(mountPoint).has_value();
}

// The process serving the mount at `mountPoint`: the tool's server keeps the
// arguments it was started with. 0 when there is none.
pid_t serverOf(const QString &mountPoint)
{
    const QByteArray target = QFile::encodeName(mountPoint);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/") + entry).ownerId() != getuid())
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        if (!arguments.isEmpty() && arguments.first().endsWith(kTool.toLatin1()) && arguments.contains(target))
            return pid;
    }
    return 0;
}

// Whether the process has ended: gone, or dead and waiting for its parent
// (not this program) to reap it, its files closed.
bool hasEnded(pid_t process)
{
    if (kill(process, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state follows the command, which is in parentheses and may hold any
    // character.
    const qsizetype close = line.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
    return state == 'Z' || state == 'X';
}

// Ends the server of an image already taken out of the file system: what is
// still open inside the image then fails instead of reaching its contents.
// It is killed, not asked to end: it writes every change through at once and
// keeps nothing to save, and asked, it would first try to unmount what is no
// longer mounted, again and again for a second or two, holding the detach
// (and a quit that waits for it) that long.
void stopServer(pid_t server)
{
    if (server <= 0 || kill(server, SIGKILL) != 0)
        return;
    for (int wait = 0; wait < kServerEndPolls && !hasEnded(server); ++wait)
        QThread::msleep(kServerEndPollMs);
}

Outcome busyFailure()
{
    Outcome busy = failure(
        QStringLiteral("detach"), QStringLiteral("the SafeBox is busy: a program holds a file or folder in it open"));
    busy.busy = true;
    return busy;
}

// Unmounts lazily from the first try: the tool's plain unmount refuses a
// busy image, and a try bound to fail cost a run of the tool of its own. An
// idle image goes at once all the same, its server left nothing to answer;
// a busy one leaves the file system at once and its server is ended, so
// that what is still open inside fails.
Outcome forceDetach(const QString &target)
{
    const pid_t server = serverOf(target);
    const ToolRun run = unmount(target, true);
    if (isMounted(target))
        return failure(QStringLiteral("detach"), reasonOf(run, {target}));
    stopServer(server);
    removeMountPoint(target);
    return success();
}

bool writeCapacity(const QString &imagePath, quint64 capacity)
{
    QSaveFile file(capacityFile(imagePath));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(capacity) + '\n') > 0 && file.commit();
}

// Opens (making it when missing) the folder `name` inside the folder `parent`.
int openSubfolder(int parent, const QByteArray &name)
{
    if (mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAll(int fd, const QByteArray &content)
{
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t part = write(fd, content.constData() + written, size_t(content.size() - written));
        if (part < 0 && errno != EINTR)
            return false;
        written += part > 0 ? part : 0;
    }
    return true;
}

// Writes a temporary file in the folder `folder` and renames it to `name`.
bool writeFileAt(int folder, const QByteArray &name, const QByteArray &content)
{
    const QByteArray temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const int fd = openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, content);
    const bool closed = close(fd) == 0;
    if (written && closed && renameat(folder, temporary.constData(), folder, name.constData()) == 0)
        return true;
    const int error = errno;
    unlinkat(folder, temporary.constData(), 0);
    errno = error;
    return false;
}

} // namespace

QString capacityFile(const QString &imagePath)
{
    return imagePath + QStringLiteral(".capacity");
}

Outcome createImage(const QString &imagePath, const QByteArray &passphrase, quint64 capacity)
{
    const QString create = QStringLiteral("create");
    if (passphrase.isEmpty())
        return failure(create, QStringLiteral("the password is empty"));
    if (capacity == 0)
        return failure(create, QStringLiteral("the size is zero"));
    // Made exclusively: an image already there is never overwritten.
    if (mkdir(QFile::encodeName(imagePath).constData(), 0700) != 0) {
        return failure(create,
            errno == EEXIST ? QStringLiteral("an image already exists there")
                            : QStringLiteral("cannot make the image folder: %1").arg(systemError(errno)));
    }
    const ToolRun run = runGocryptfs(withKeyDerivationCost({QStringLiteral("-init"), QStringLiteral("-q")})
            << QStringLiteral("--") << absolute(imagePath),
        passphrase + '\n', OutputCapture::Pipes);
    QString reason;
    if (!run.succeeded() || !isImageFolder(imagePath))
        reason = reasonOf(run, {absolute(imagePath)});
    else if (!writeCapacity(imagePath, capacity))
        reason = QStringLiteral("cannot record the size");
    if (reason.isEmpty())
        return success();
    QDir(imagePath).removeRecursively();
    return failure(create, reason);
}

Outcome attachImage(const QString &imagePath, const QString &mountPoint, const QByteArray &passphrase)
{
    const QString attach = QStringLiteral("attach");
    if (passphrase.isEmpty())
        return failure(attach, QStringLiteral("the password is empty"));
    if (!isImageFolder(imagePath))
        return failure(attach, QStringLiteral("the image is missing, damaged or not an image of this system"));
    if (!attachedMountPoints(imagePath).isEmpty())
        return failure(attach, QStringLiteral("the image is attached already"));
    if (const QString refused = prepareMountPoint(mountPoint); !refused.isEmpty())
        return failure(attach, refused);
    const QString target = tablePath(mountPoint);
    // The server that stays behind keeps the tool's standard streams: they
    // are files in memory, not pipes this process closes, and the server
    // never switches to the system log.
    const ToolRun run
        = runGocryptfs({QStringLiteral("-q"), QStringLiteral("-nosyslog"), QStringLiteral("-fsname"),
                           fileSystemNameOf(imagePath), QStringLiteral("--"), absolute(imagePath), target},
            passphrase + '\n', OutputCapture::MemoryFiles);
    if (run.succeeded() && isAttachedAt(imagePath, target))
        return success();
    const QString reason = run.succeeded() ? QStringLiteral("the image did not appear at the mount point")
                                           : reasonOf(run, {absolute(imagePath), target});
    if (isMounted(target))
        unmount(target, true);
    removeMountPoint(target);
    return failure(attach, reason);
}

Outcome detachImage(const QString &mountPoint, DetachMode mode)
{
    const QString detach = QStringLiteral("detach");
    const QString target = tablePath(mountPoint);
    const std::optional<MountEntry> entry = mountAt(target);
    if (!entry || entry->fileSystemType != kFileSystemType)
        return failure(detach, QStringLiteral("no image is attached there"));
    if (mode == DetachMode::Force)
        return forceDetach(target);
    const ToolRun run = unmount(target, false);
    if (isMounted(target))
        return run.errorOutput.contains("busy") ? busyFailure() : failure(detach, reasonOf(run, {target}));
    removeMountPoint(target);
    return success();
}

Outcome changePassphrase(const QString &imagePath, const QByteArray &oldPassphrase, const QByteArray &newPassphrase)
{
    const QString change = QStringLiteral("change");
    if (oldPassphrase.isEmpty())
        return failure(change, QStringLiteral("Authentication error: the old password is empty"));
    if (newPassphrase.isEmpty())
        return failure(change, QStringLiteral("the new password is empty"));
    if (!isImageFolder(imagePath))
        return failure(change, QStringLiteral("the image is missing, damaged or not an image of this system"));
    const ToolRun run = runGocryptfs(withKeyDerivationCost({QStringLiteral("-passwd"), QStringLiteral("-q")})
            << QStringLiteral("--") << absolute(imagePath),
        oldPassphrase + '\n' + newPassphrase + '\n', OutputCapture::Pipes);
    return run.succeeded() ? success() : failure(change, reasonOf(run, {absolute(imagePath)}));
}

Outcome resizeImage(const QString &imagePath, quint64 capacity)
{
    const QString resize = QStringLiteral("resize");
    if (!isImageFolder(imagePath))
        return failure(resize, QStringLiteral("the image is missing, damaged or not an image of this system"));
    const quint64 used = bytesInUse(imagePath);
    if (capacity < used) {
        return failure(
            resize, QStringLiteral("the new size of %1 bytes is below the %2 bytes in use").arg(capacity).arg(used));
    }
    if (!writeCapacity(imagePath, capacity))
        return failure(resize, QStringLiteral("cannot record the size"));
    // Read back: a size that did not change is a resize that did not happen.
    if (capacityOf(imagePath) != capacity)
        return failure(resize, QStringLiteral("the new size was not kept"));
    return success();
}

std::optional<quint64> capacityOf(const QString &imagePath)
{
    QFile file(capacityFile(imagePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const quint64 capacity = file.read(64).trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(capacity) : std::nullopt;
}

quint64 bytesInUse(const QString &imagePath)
{
    return isImageFolder(imagePath) ? treeSize(imagePath, TreeMeasure::AllocatedBytes) : 0;
}

bool isAttachedAt(const QString &imagePath, const QString &mountPoint)
{
    const std::optional<MountEntry> entry = mountAt(tablePath(mountPoint));
    return entry && namesImage(*entry, imagePath);
}

QStringList attachedMountPoints(const QString &imagePath)
{
    QStringList mountPoints;
    for (const MountEntry &entry : readMountTable()) {
        if (namesImage(entry, imagePath))
            mountPoints.append(entry.mountPoint);
    }
    return mountPoints;
}

Outcome checkAttached(const QString &mountPoint)
{
    const QString target = tablePath(mountPoint);
    const std::optional<MountEntry> entry = mountAt(target);
    if (!entry || entry->fileSystemType != kFileSystemType)
        return {false, QStringLiteral("The SafeBox is not open.")};
    // Asked of the server every time, never answered from a cache.
    struct statfs disk { };
    if (statfs(QFile::encodeName(target).constData(), &disk) != 0)
        return {false,
            QStringLiteral("The SafeBox stopped answering (%1); lock it and open it again.").arg(systemError(errno))};
    return success();
}

AttachedFolder::AttachedFolder(int descriptor, const QString &error)
    : descriptor_(descriptor)
    , error_(error)
{
}

AttachedFolder AttachedFolder::open(const QString &mountPoint)
{
    if (const Outcome attached = checkAttached(mountPoint); !attached.ok)
        return {-1, attached.error};
    const int fd = ::open(QFile::encodeName(tablePath(mountPoint)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {-1, QStringLiteral("The SafeBox cannot be opened: %1").arg(systemError(errno))};
    // Detached between the look at the table and the open: the bare folder.
    struct statfs disk { };
    if (fstatfs(fd, &disk) != 0 || disk.f_type != kFuseMagic) {
        close(fd);
        return {-1, QStringLiteral("The SafeBox is not open.")};
    }
    return {fd, {}};
}

AttachedFolder::AttachedFolder(AttachedFolder &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
    , error_(std::move(other.error_))
{
}

AttachedFolder &AttachedFolder::operator=(AttachedFolder &&other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        error_ = std::move(other.error_);
    }
    return *this;
}

AttachedFolder::~AttachedFolder()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

Outcome writeIntoAttached(const QString &mountPoint, const QString &relativePath, const QByteArray &content)
{
    const QString write = QStringLiteral("write");
    AttachedFolder top = AttachedFolder::open(mountPoint);
    if (!top.isOpen())
        return failure(write, top.error());
    const QList<QByteArray> parts = QFile::encodeName(relativePath).split('/');
    int folder = ::dup(top.descriptor());
    for (qsizetype i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        const int inner = openSubfolder(folder, parts[i]);
        close(folder);
        folder = inner;
    }
    if (folder < 0)
        return failure(write, systemError(errno));
    const bool written = writeFileAt(folder, parts.last(), content);
    const int error = errno;
    close(folder);
    return written ? success() : failure(write, systemError(error));
}

void setKeyDerivationCostForTesting(int logN)
{
    keyDerivationCost = logN;
}

void setToolTimeoutForTesting(std::chrono::milliseconds timeout)
{
    toolTimeoutMs = timeout.count();
}

} // namespace platform::diskimage

#include "platform/diskimage/DiskImage.h"

#include "platform/diskimage/MountTable.h"
#include "platform/diskimage/ToolRunner.h"
#include "platform/diskimage/TreeSize.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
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
const QString kLogTag = QStringLiteral("DiskImage");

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

bool namesImage(const MountEntry &entry, const QString &imagePath)
{
    return entry.fileSystemType == kFileSystemType
        && (entry.source == absolute(imagePath) || entry.source == QFileInfo(imagePath).canonicalFilePath());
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

// Makes the mount point, or takes an empty folder that is already there.
QString prepareMountPoint(const QString &mountPoint)
{
    if (mountAt(tablePath(mountPoint)))
        return QStringLiteral("the mount point is in use: something is already attached there");
    QDir().mkpath(QFileInfo(mountPoint).absolutePath());
    const QByteArray native = QFile::encodeName(mountPoint);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make the mount point: %1").arg(systemError(errno));
    struct stat status { };
    if (lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("the mount point is not a folder");
    if (!isEmptyFolder(mountPoint))
        return QStringLiteral("the mount point is in use: it is not empty");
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

bool writeCapacity(const QString &imagePath, quint64 capacity)
{
    QSaveFile file(capacityFile(imagePath));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(capacity) + '\n') > 0 && file.commit();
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
    if (const QString refused = prepareMountPoint(mountPoint); !refused.isEmpty())
        return failure(attach, refused);
    const QString target = tablePath(mountPoint);
    // The server that stays behind keeps the tool's standard streams: they
    // are files in memory, not pipes this process closes, and the server
    // never switches to the system log.
    const ToolRun run = runGocryptfs(
        {QStringLiteral("-q"), QStringLiteral("-nosyslog"), QStringLiteral("--"), absolute(imagePath), target},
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

Outcome detachImage(const QString &mountPoint)
{
    const QString detach = QStringLiteral("detach");
    const QString target = tablePath(mountPoint);
    const std::optional<MountEntry> entry = mountAt(target);
    if (!entry || entry->fileSystemType != kFileSystemType)
        return failure(detach, QStringLiteral("no image is attached there"));
    ToolRun run = unmount(target, false);
    if (isMounted(target)) {
        platform::log(kLogTag, LogNotice,
            QStringLiteral("an image was detached while files in it were open; it goes away once they are closed"));
        run = unmount(target, true);
    }
    if (isMounted(target))
        return failure(detach, reasonOf(run, {target}));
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
    return writeCapacity(imagePath, capacity) ? success() : failure(resize, QStringLiteral("cannot record the size"));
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

void setKeyDerivationCostForTesting(int logN)
{
    keyDerivationCost = logN;
}

void setToolTimeoutForTesting(std::chrono::milliseconds timeout)
{
    toolTimeoutMs = timeout.count();
}

} // namespace platform::diskimage

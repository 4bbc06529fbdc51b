#include "safebox/SafeBoxFileWorker.h"

#include "import/LibraryCopy.h"
#include "logger/Logger.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/diskimage/TreeSize.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kRemoveTag = QStringLiteral("RemoveSafeBoxFile");

QString fileNameOf(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

QString statusLine(const QString &word, const QString &path)
{
    return QStringLiteral("%1 \"%2\"").arg(platform::localized(word), fileNameOf(path));
}

void postProgress(const SafeBoxFileWorker::ProgressBlock &progress, const QString &status, int handled, int total)
{
    if (progress)
        platform::dispatch::mainQueue()->async(
            [progress, status, handled, total] { progress(status, handled, total); });
}

bool removeItem(const QString &path, QString &error)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &status) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        if (QDir(path).removeRecursively())
            return true;
        error = QStringLiteral("a package could not be removed whole");
        return false;
    }
    if (unlink(native.constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(strerror(errno));
    return false;
}

} // namespace

SafeBoxFileWorker::SafeBoxFileWorker(const QString &safeBoxPath, const QString &safeBoxFolder)
    : safeBoxPath_(safeBoxPath)
    , safeBoxFolder_(safeBoxFolder)
{
}

bool SafeBoxFileWorker::isAttached() const
{
    return platform::diskimage::isAttachedAt(safeBoxPath_, safeBoxFolder_);
}

// What the capacity leaves, and never more than the disk under the image holds.
quint64 SafeBoxFileWorker::freeBytes() const
{
    const quint64 capacity = platform::diskimage::capacityOf(safeBoxPath_).value_or(0);
    const quint64 used = platform::diskimage::bytesInUse(safeBoxPath_);
    const quint64 left = capacity > used ? capacity - used : 0;
    struct statvfs disk { };
    if (statvfs(QFile::encodeName(safeBoxPath_).constData(), &disk) != 0)
        return left;
    return std::min(left, quint64(disk.f_bavail) * disk.f_frsize);
}

void SafeBoxFileWorker::copyFiles(
    const QStringList &sourcePaths, bool move, ProgressBlock progress, CompletedBlock completed)
{
    std::shared_ptr<SafeBoxFileWorker> self = shared_from_this();
    run([self, sourcePaths, move, progress] { return self->copyAll(sourcePaths, move, progress); },
        std::move(completed));
}

void SafeBoxFileWorker::removeFiles(const QList<Removal> &items, ProgressBlock progress, CompletedBlock completed)
{
    std::shared_ptr<SafeBoxFileWorker> self = shared_from_this();
    run([self, items, progress] { return self->removeAll(items, progress); }, std::move(completed));
}

void SafeBoxFileWorker::cancel()
{
    bCancel_ = true;
}

void SafeBoxFileWorker::run(std::function<Result()> work, CompletedBlock completed)
{
    platform::dispatch::globalQueue()->async([work = std::move(work), completed = std::move(completed)] {
        const Result result = work();
        platform::dispatch::mainQueue()->async([completed, result] {
            if (completed)
                completed(result);
        });
    });
}

SafeBoxFileWorker::Result SafeBoxFileWorker::copyAll(
    const QStringList &sourcePaths, bool move, const ProgressBlock &progress)
{
    Result result;
    quint64 free = freeBytes();
    const QString folder = safeBoxFolder_ + QLatin1Char('/');
    for (int i = 0; i < sourcePaths.size(); ++i) {
        const QString &source = sourcePaths[i];
        postProgress(progress, statusLine(move ? QStringLiteral("Moving") : QStringLiteral("Copying"), source), i,
            int(sourcePaths.size()));
        if (!isAttached()) {
            result.error = QStringLiteral("The SafeBox is not open.");
            break;
        }
        const quint64 size = platform::diskimage::treeSize(source, platform::diskimage::TreeMeasure::ContentBytes);
        if (size >= free) {
            result.spaceRanOut = true;
            break;
        }
        if (librarycopy::copyToFreeName(source, folder, librarycopy::copyCandidateName).ok()) {
            result.handled.append(i);
            free -= size;
        }
        if (bCancel_)
            break;
    }
    if (move) {
        QString ignored;
        for (const int i : std::as_const(result.handled))
            removeItem(sourcePaths[i], ignored);
    }
    return result;
}

SafeBoxFileWorker::Result SafeBoxFileWorker::removeAll(const QList<Removal> &items, const ProgressBlock &progress)
{
    Result result;
    for (int i = 0; i < items.size(); ++i) {
        const Removal &item = items[i];
        postProgress(progress, statusLine(QStringLiteral("Deleting"), item.filePath), i, int(items.size()));
        if (!isAttached()) {
            result.error = QStringLiteral("The SafeBox is not open.");
            break;
        }
        QString error;
        if (!platform::paths::isInsideFolder(item.filePath, safeBoxFolder_))
            error = QStringLiteral("the item is not in the SafeBox");
        else if (removeItem(item.filePath, error)) {
            QString ignored;
            if (platform::paths::isInsideFolder(item.thumbPath, safeBoxFolder_))
                removeItem(item.thumbPath, ignored);
            result.handled.append(i);
        }
        // The reason only: a SafeBox name never reaches the log.
        if (!error.isEmpty())
            LogMessage(
                kRemoveTag, 0, QStringLiteral("%@"), QStringLiteral("cannot remove a SafeBox item: %1").arg(error));
        if (bCancel_)
            break;
    }
    return result;
}

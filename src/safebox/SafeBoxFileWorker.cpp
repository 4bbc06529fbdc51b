#include "safebox/SafeBoxFileWorker.h"

#include "import/LibraryCopy.h"
#include "logger/Logger.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/diskimage/TreeSize.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Paths.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxSpace.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kRemoveTag = QStringLiteral("RemoveSafeBoxFile");
// What a document's thumbnail may take in the SafeBox, enciphered: a
// 512-pixel preview, JPEG or PNG, in whole blocks.
constexpr quint64 kThumbnailAllowance = 128 * 1024;

// What a document will take in the SafeBox with its thumbnail.
quint64 spaceFor(const QString &source)
{
    return platform::diskimage::treeSize(source, platform::diskimage::TreeMeasure::BytesInImage) + kThumbnailAllowance;
}

QString quotedNames(const QStringList &paths, const QList<int> &indexes)
{
    QStringList names;
    for (const int i : indexes)
        names.append(QStringLiteral("\"%1\"").arg(paths[i].section(QLatin1Char('/'), -1)));
    return names.join(QStringLiteral(", "));
}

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

bool removeItem(const QString &path, QString *error)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &status) != 0) {
        platform::setError(error, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        if (QDir(path).removeRecursively())
            return true;
        platform::setError(error, QStringLiteral("a package could not be removed whole"));
        return false;
    }
    if (unlink(native.constData()) == 0)
        return true;
    platform::setError(error, QString::fromLocal8Bit(strerror(errno)));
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
    const std::optional<quint64> disk = safeboxspace::freeBytesAt(safeBoxPath_);
    return disk ? std::min(left, *disk) : left;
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

// Why a failed copy ends the work; empty when the next item may still go in.
QString SafeBoxFileWorker::stopReason(const QString &failedItem, int errorNumber) const
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        return QStringLiteral("The disk that holds the SafeBox is full: \"%1\" was not copied.")
            .arg(fileNameOf(failedItem));
    }
    const platform::diskimage::Outcome attached = platform::diskimage::checkAttached(safeBoxFolder_);
    return attached.ok ? QString() : attached.error;
}

SafeBoxFileWorker::Result SafeBoxFileWorker::copyAll(
    const QStringList &sourcePaths, bool move, const ProgressBlock &progress)
{
    Result result;
    const platform::diskimage::AttachedFolder box = platform::diskimage::AttachedFolder::open(safeBoxFolder_);
    if (!box.isOpen() || !isAttached())
        result.error = box.isOpen() ? QStringLiteral("The SafeBox is not open.") : box.error();
    // The first item of those left out after a stop.
    qsizetype stoppedAt = result.error.isEmpty() ? sourcePaths.size() : 0;
    quint64 free = result.error.isEmpty() ? freeBytes() : 0;
    for (int i = 0; i < stoppedAt; ++i) {
        const QString &source = sourcePaths[i];
        postProgress(progress, statusLine(move ? QStringLiteral("Moving") : QStringLiteral("Copying"), source), i,
            int(sourcePaths.size()));
        const quint64 size = spaceFor(source);
        if (size >= free) {
            result.spaceRanOut = true;
            stoppedAt = i;
            break;
        }
        const safeboxcopy::Outcome copied
            = safeboxcopy::copyInto(box.descriptor(), source, librarycopy::copyCandidateName);
        if (copied.ok()) {
            result.handled.append(i);
            free -= size;
        } else {
            result.notCopied.append(i);
            result.error = stopReason(source, copied.errorNumber);
            if (!result.error.isEmpty())
                stoppedAt = i + 1;
        }
        if (bCancel_)
            break;
    }
    for (qsizetype i = stoppedAt; i < sourcePaths.size(); ++i)
        result.notCopied.append(int(i));
    if (!result.error.isEmpty())
        result.error += QStringLiteral(" Not copied: %1.").arg(quotedNames(sourcePaths, result.notCopied));
    if (move) {
        for (const int i : std::as_const(result.handled))
            removeItem(sourcePaths[i], nullptr);
    }
    return result;
}

SafeBoxFileWorker::Result SafeBoxFileWorker::removeAll(const QList<Removal> &items, const ProgressBlock &progress)
{
    Result result;
    for (int i = 0; i < items.size(); ++i) {
        const Removal &item = items[i];
        postProgress(progress, statusLine(QStringLiteral("Deleting"), item.filePath), i, int(items.size()));
        if (const platform::diskimage::Outcome attached = platform::diskimage::checkAttached(safeBoxFolder_);
            !attached.ok || !isAttached()) {
            result.error = attached.ok ? QStringLiteral("The SafeBox is not open.") : attached.error;
            break;
        }
        QString error;
        if (!platform::paths::isInsideFolder(item.filePath, safeBoxFolder_))
            error = QStringLiteral("the item is not in the SafeBox");
        else if (removeItem(item.filePath, &error)) {
            if (platform::paths::isInsideFolder(item.thumbPath, safeBoxFolder_))
                removeItem(item.thumbPath, nullptr);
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

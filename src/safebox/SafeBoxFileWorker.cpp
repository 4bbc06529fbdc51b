#include "safebox/SafeBoxFileWorker.h"

#include "import/LibraryCopy.h"
#include "logger/Logger.h"
#include "metadata/BackupOwner.h"
#include "metadata/FileMetaBackup.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/diskimage/TreeSize.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Paths.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxMoveJournal.h"
#include "safebox/SafeBoxSpace.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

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

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// What is done to each entry of a tree: the folder it is in, its name
// there and its own status; false with the reason stops the walk.
using TreeStep = std::function<bool(int folder, const char *name, const struct stat &status, QString *error)>;

// Takes `step` over the entry `name` of `folder` and, for a folder, over
// what it holds first; stops at the first step that fails, with the reason.
bool walkTreeAt(int folder, const char *name, const TreeStep &step, QString *error)
{
    struct stat status { };
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        platform::setError(error, systemError());
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR *inner = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!inner) {
            platform::setError(error, systemError());
            if (fd >= 0)
                close(fd);
            return false;
        }
        std::vector<QByteArray> entries;
        while (const dirent *entry = readdir(inner)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                entries.emplace_back(entry->d_name);
        }
        bool walked = true;
        for (const QByteArray &entry : entries) {
            if (!(walked = walkTreeAt(dirfd(inner), entry.constData(), step, error)))
                break;
        }
        closedir(inner);
        if (!walked)
            return false;
    }
    return step(folder, name, status, error);
}

bool removeEntry(int folder, const char *name, const struct stat &status, QString *error)
{
    if (unlinkat(folder, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0)
        return true;
    platform::setError(error, systemError());
    return false;
}

bool removeItem(const QString &path, QString *error)
{
    return walkTreeAt(AT_FDCWD, QFile::encodeName(path).constData(), removeEntry, error);
}

// Marked so that no one, not even the superuser, may remove it (or, for a
// folder, what it holds): immutable, or append-only.
bool isLocked(int folder, const char *name)
{
    const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool locked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
    close(fd);
    return locked;
}

// Whether the folder lets its entries go: it is not locked, and may be
// written to.
bool mayEmptyFolder(int folder, const char *name, QString *error)
{
    if (isLocked(folder, name)) {
        platform::setError(error, QString::fromLocal8Bit(strerror(EPERM)));
        return false;
    }
    if (faccessat(folder, name, W_OK | X_OK, AT_EACCESS) != 0) {
        platform::setError(error, systemError());
        return false;
    }
    return true;
}

// Whether the entry could be removed, and for a folder what it holds.
bool mayRemoveEntry(int folder, const char *name, const struct stat &status, QString *error)
{
    if (S_ISDIR(status.st_mode))
        return mayEmptyFolder(folder, name, error);
    if (S_ISREG(status.st_mode) && isLocked(folder, name)) {
        platform::setError(error, QString::fromLocal8Bit(strerror(EPERM)));
        return false;
    }
    return true;
}

// Whether the whole item at `path` could be removed, asked before any of it
// goes: a package removed in part would stay in the library without some
// of its files. A folder that only takes new entries (append-only) lets a
// package in it be emptied, not go.
bool mayRemoveItem(const QString &path, QString *error)
{
    return mayEmptyFolder(AT_FDCWD, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), error)
        && walkTreeAt(AT_FDCWD, QFile::encodeName(path).constData(), mayRemoveEntry, error);
}

// Takes the item out of its place in one step: a file goes at once; a
// package is first put aside under a hidden name beside it, so that what
// cuts its removal short never leaves it in part at its place. What a failed
// removal leaves aside the move's journal takes later.
bool takeAway(const QString &path, const safeboxcopy::SourceEntry &item, QString *error)
{
    if (!S_ISDIR(item.mode))
        return removeItem(path, error);
    const QByteArray aside = QFile::encodeName(SafeBoxMoveJournal::asidePath(path, item.inode));
    if (renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) != 0) {
        platform::setError(error, systemError());
        return false;
    }
    QString left;
    if (!walkTreeAt(AT_FDCWD, aside.constData(), removeEntry, &left))
        LogMessage(kRemoveTag, 0, QStringLiteral("%@"),
            QStringLiteral("a package moved into the SafeBox left files in the library: %1").arg(left));
    return true;
}

// Takes the original out of the library's folder if it is still what was
// copied as `copyName` of `folder`; empty once it is gone, else why it stays.
// The look through a package comes before the check of the original, so
// that the check is the last thing before it goes.
QString removeOriginal(
    const QString &original, const safeboxcopy::SourceState &source, int folder, const QString &copyName)
{
    QString error;
    const bool mayGo = mayRemoveItem(original, &error);
    QString why = safeboxcopy::changeSinceCopy(original, source, folder, copyName);
    if (why.isEmpty() && !(mayGo && takeAway(original, source.front(), &error)))
        why = QStringLiteral("its file could not be deleted (%1)").arg(error);
    return why;
}

// Items of the work, each with why something befell it (in the user's words).
using Reasons = QList<std::pair<int, QString>>;

// `heading` followed by each item's name, `link` and its reason; empty for
// no item.
QString reasonsNote(const QString &heading, const QStringList &paths, const Reasons &reasons, const QString &link)
{
    if (reasons.isEmpty())
        return {};
    QStringList named;
    for (const auto &[index, why] : reasons)
        named.append(QStringLiteral("\"%1\" %2 %3").arg(fileNameOf(paths[index]), link, why));
    return QStringLiteral("%1: %2.").arg(heading, named.join(QStringLiteral("; ")));
}

void addSentence(QString &text, const QString &sentence)
{
    if (sentence.isEmpty())
        return;
    text = text.isEmpty() ? sentence : text + u' ' + sentence;
}

// A copy of a journaled original in the SafeBox folder held open as
// `folder`, and whether it holds the original's content.
struct FoundCopy {
    QString name;
    bool same = false;
};

// The copy the move named, else the first name the copy rule gives whose
// content is the original's: one whose name was not noted yet took the
// first name free then, which the count of the folder's entries (`names`)
// bounds.
FoundCopy copyOf(int folder, const QStringList &names, const SafeBoxMoveJournal::Entry &entry)
{
    if (names.contains(entry.copy))
        return {entry.copy, safeboxcopy::sameContent(entry.file.path, folder, entry.copy)};
    const QString fileName = fileNameOf(entry.file.path);
    for (int number = 0; number <= names.size(); ++number) {
        const QString candidate = librarycopy::copyCandidateName(QString(), fileName, number);
        if (names.contains(candidate) && safeboxcopy::sameContent(entry.file.path, folder, candidate))
            return {candidate, true};
    }
    return {};
}

// What became of a journaled document whose original went by another hand
// since the start: it was not moved, its record stays, and its copy, when
// one was made, stays in the SafeBox.
QString whyGone(const QStringList &names, const SafeBoxMoveJournal::Entry &entry)
{
    const bool copied = !entry.copy.isEmpty() && names.contains(entry.copy);
    return copied ? QStringLiteral("its file was deleted or moved elsewhere before the SafeBox was opened; its copy "
                                   "\"%1\" stays in the SafeBox")
                        .arg(entry.copy)
                  : QStringLiteral("its file was deleted or moved elsewhere before the SafeBox was opened");
}

// A few threads that write copies into the SafeBox at once. Each copy
// costs the image's server several round trips (create, write, times,
// close, rename), which one thread alone would wait for one after another.
class CopyLanes {
public:
    static constexpr int kLanes = 4;

    CopyLanes(int folder, safeboxcopy::Flush flush)
        : folder_(folder)
        , flush_(flush)
    {
        for (int i = 0; i < kLanes; ++i)
            threads_.emplace_back([this] { run(); });
    }
    // Finishes what was begun, so that every copy's future is answered.
    ~CopyLanes()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    CopyLanes(const CopyLanes &) = delete;
    CopyLanes &operator=(const CopyLanes &) = delete;

    // Copies the item under a hidden name.
    std::future<safeboxcopy::Outcome> copy(const QString &source)
    {
        std::packaged_task<safeboxcopy::Outcome()> job(
            [folder = folder_, flush = flush_, source] { return safeboxcopy::copyUnnamed(folder, source, flush); });
        std::future<safeboxcopy::Outcome> copied = job.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return copied;
    }

private:
    void run()
    {
        for (;;) {
            std::packaged_task<safeboxcopy::Outcome()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const int folder_;
    const safeboxcopy::Flush flush_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<safeboxcopy::Outcome()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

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
    run([self, sourcePaths, move, progress] { return self->copyAll(sourcePaths, move, progress, {}); },
        std::move(completed));
}

void SafeBoxFileWorker::moveDocuments(const QStringList &sourcePaths, const QStringList &documents,
    NoteLeaving noteLeaving, NoteCopy noteCopy, ProgressBlock progress, CompletedBlock completed)
{
    std::shared_ptr<SafeBoxFileWorker> self = shared_from_this();
    run(
        [self, sourcePaths, progress, leaving = Leaving {documents, std::move(noteLeaving), std::move(noteCopy)}] {
            return self->copyAll(sourcePaths, true, progress, leaving);
        },
        std::move(completed));
}

void SafeBoxFileWorker::finishMoves(
    const QList<SafeBoxMoveJournal::Entry> &entries, ProgressBlock progress, CompletedBlock completed)
{
    std::shared_ptr<SafeBoxFileWorker> self = shared_from_this();
    run([self, entries, progress] { return self->finishAll(entries, progress); }, std::move(completed));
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

void SafeBoxFileWorker::setBeforeOriginalGoes(std::function<void(const QString &original)> hook)
{
    beforeOriginalGoes_ = std::move(hook);
}

void SafeBoxFileWorker::setAfterCopyNoted(std::function<void(int item)> hook)
{
    afterCopyNoted_ = std::move(hook);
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
QString SafeBoxFileWorker::stopReason(int errorNumber) const
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return QStringLiteral("The disk that holds the SafeBox is full.");
    const platform::diskimage::Outcome attached = platform::diskimage::checkAttached(safeBoxFolder_);
    return attached.ok ? QString() : attached.error;
}

SafeBoxFileWorker::Result SafeBoxFileWorker::copyAll(
    const QStringList &sourcePaths, bool move, const ProgressBlock &progress, const Leaving &leaving)
{
    Result result;
    const platform::diskimage::AttachedFolder box = platform::diskimage::AttachedFolder::open(safeBoxFolder_);
    // Why the work stopped short; empty while it goes on.
    QString stop;
    if (!box.isOpen() || !isAttached())
        stop = box.isOpen() ? QStringLiteral("The SafeBox is not open.") : box.error();
    if (stop.isEmpty() && move)
        stop = noteLeaving(sourcePaths, leaving);
    const int total = int(sourcePaths.size());
    // The first item of those left out after a stop.
    int stoppedAt = stop.isEmpty() ? total : 0;
    // The items before this one are copied or failed.
    int settled = 0;
    quint64 free = stop.isEmpty() ? freeBytes() : 0;
    // Copies are written a few at once, each under its hidden name; they are
    // settled in the items' order: named, counted, or given their room back.
    struct Started {
        int index;
        quint64 size;
        std::future<safeboxcopy::Outcome> copy;
    };
    std::deque<Started> started;
    std::vector<MovedCopy> moved;
    Reasons leftOut;
    CopyLanes lanes(box.descriptor(), move ? safeboxcopy::Flush::ToDisk : safeboxcopy::Flush::Cached);
    int next = 0;
    bool stopped = false;
    while (!stopped && (next < stoppedAt || !started.empty())) {
        while (next < stoppedAt && started.size() < size_t(CopyLanes::kLanes)) {
            const quint64 size = spaceFor(sourcePaths[next]);
            if (size >= free) {
                // What is under way may still fail and give its room back.
                if (started.empty()) {
                    result.spaceRanOut = true;
                    stoppedAt = next;
                }
                break;
            }
            free -= size;
            started.push_back({next, size, lanes.copy(sourcePaths[next])});
            ++next;
        }
        if (started.empty())
            break;
        Started item = std::move(started.front());
        started.pop_front();
        const QString &source = sourcePaths[item.index];
        postProgress(progress, statusLine(move ? QStringLiteral("Moving") : QStringLiteral("Copying"), source),
            item.index, total);
        safeboxcopy::Outcome copied = item.copy.get();
        safeboxcopy::SourceState copiedFrom = std::move(copied.source);
        if (copied.ok())
            copied = safeboxcopy::nameCopy(box.descriptor(), copied.name, source, librarycopy::copyCandidateName);
        settled = item.index + 1;
        if (copied.ok()) {
            result.handled.append(item.index);
            if (move)
                moved.push_back({item.index, copied.name, std::move(copiedFrom)});
            if (move && leaving.noteCopy)
                leaving.noteCopy(item.index, copied.name);
            if (move && afterCopyNoted_)
                afterCopyNoted_(item.index);
        } else {
            free += item.size;
            result.notCopied.append(item.index);
            leftOut.append({item.index, copied.error});
            stop = stopReason(copied.errorNumber);
        }
        // The item in hand is done: the copies begun after it are dropped.
        stopped = bCancel_ || !stop.isEmpty();
    }
    for (Started &dropped : started) {
        if (const safeboxcopy::Outcome copied = dropped.copy.get(); copied.ok())
            safeboxcopy::discardCopy(box.descriptor(), copied.name);
    }
    for (int i = settled; i < total; ++i) {
        result.notCopied.append(i);
        if (!stop.isEmpty())
            leftOut.append({i, QStringLiteral("the copy stopped before it")});
    }
    addSentence(result.error, stop);
    addSentence(
        result.error, reasonsNote(QStringLiteral("Not copied"), sourcePaths, leftOut, QStringLiteral("because")));
    if (move)
        removeOriginals(box.descriptor(), sourcePaths, moved, leaving, result);
    return result;
}

// Before the first copy: the documents' leaving, noted where a later start
// finds it, with their files' identities as they are now.
QString SafeBoxFileWorker::noteLeaving(const QStringList &sourcePaths, const Leaving &leaving)
{
    if (!leaving.note)
        return {};
    QList<int> items;
    QList<FileMetaBackup::LeavingFile> files;
    for (int index = 0; index < sourcePaths.size(); ++index) {
        const QString &path = sourcePaths[index];
        const FileIdentity identity = backupowner::identityOf(path).value_or(FileIdentity {});
        items.append(index);
        files.append(
            {path, identity.device, identity.inode, leaving.documents.value(index), identity.birthNanoseconds});
    }
    const QString unnoted = leaving.note(items, files);
    return unnoted.isEmpty()
        ? QString()
        : QStringLiteral("The library could not note down the documents leaving it (%1), so none of them was moved.")
              .arg(unnoted);
}

// Once the copies and the names they took are on the SafeBox's disk, so that
// a power cut finds each document in one place at least; and with them every
// backup of their tags, which would name them in the clear. An original is
// removed only while it is still what was copied: one written to during the
// move, or one that cannot be removed, stays in the library and has not
// moved.
void SafeBoxFileWorker::removeOriginals(int folder, const QStringList &sourcePaths,
    const std::vector<MovedCopy> &copies, const Leaving &leaving, Result &result) const
{
    if (copies.empty())
        return;
    // Every copy stays in the SafeBox and every original in the library.
    const auto keepEveryOriginal = [&result](const QString &why) {
        addSentence(result.error, why + QStringLiteral(": they were copied into it and stay in the library as well."));
        result.stayed.append(std::exchange(result.handled, {}));
    };
    if (const safeboxcopy::Outcome flushed = safeboxcopy::flushFolder(folder); !flushed.ok()) {
        keepEveryOriginal(QStringLiteral("The SafeBox could not confirm that the moved documents are on its disk (%1)")
                              .arg(flushed.error));
        return;
    }
    QStringList originals;
    QStringList documents;
    for (const MovedCopy &copy : copies) {
        originals.append(sourcePaths[copy.index]);
        documents.append(leaving.documents.value(copy.index));
    }
    // Once for the whole move, and before any original is checked: the
    // hold may wait for a backup under way.
    const QList<FileMetaBackup::LeavingFile> files = FileMetaBackup::filesLeaving(originals, documents);
    QList<int> left;
    Reasons stays;
    QList<FileMetaBackup::LeavingFile> gone;
    QList<FileMetaBackup::LeavingFile> kept;
    for (size_t i = 0; i < copies.size(); ++i) {
        const MovedCopy &copy = copies[i];
        if (beforeOriginalGoes_)
            beforeOriginalGoes_(originals[qsizetype(i)]);
        const QString why = removeOriginal(originals[qsizetype(i)], copy.source, folder, copy.name);
        if (why.isEmpty()) {
            left.append(copy.index);
            gone.append(files[qsizetype(i)]);
            continue;
        }
        result.stayed.append(copy.index);
        stays.append({copy.index, why});
        kept.append(files[qsizetype(i)]);
    }
    result.handled = left;
    // An original that stays keeps its backups and is backed up again.
    FileMetaBackup::filesStayed(kept);
    FileMetaBackup::forgetFiles(gone);
    addSentence(result.error,
        reasonsNote(QStringLiteral("Copied into the SafeBox, not moved"), sourcePaths, stays,
            QStringLiteral("stays in the library because")));
}

SafeBoxFileWorker::Result SafeBoxFileWorker::finishAll(
    const QList<SafeBoxMoveJournal::Entry> &entries, const ProgressBlock &progress)
{
    Result result;
    QStringList originals;
    Leaving leaving;
    for (const SafeBoxMoveJournal::Entry &entry : entries) {
        originals.append(entry.file.path);
        leaving.documents.append(entry.file.document);
    }
    const platform::diskimage::AttachedFolder box = platform::diskimage::AttachedFolder::open(safeBoxFolder_);
    if (!box.isOpen() || !isAttached()) {
        result.error = box.isOpen() ? QStringLiteral("The SafeBox is not open.") : box.error();
        for (int index = 0; index < entries.size(); ++index)
            result.stayed.append(index);
        return result;
    }
    // Nothing is written into the folder before the originals go: one
    // listing serves every entry.
    const QStringList names = safeboxcopy::namesIn(box.descriptor());
    std::vector<MovedCopy> copies;
    Reasons stays;
    Reasons vanished;
    for (int index = 0; index < entries.size(); ++index) {
        const SafeBoxMoveJournal::Entry &entry = entries[index];
        postProgress(progress, statusLine(QStringLiteral("Moving"), entry.file.path), index, int(entries.size()));
        // Taken first: the original goes only while it is still what was
        // compared, and the file journaled.
        safeboxcopy::SourceState source = safeboxcopy::stateOf(entry.file.path);
        switch (entry.original()) {
        case SafeBoxMoveJournal::Entry::Original::There:
            break;
        case SafeBoxMoveJournal::Entry::Original::Gone:
            vanished.append({index, whyGone(names, entry)});
            continue;
        case SafeBoxMoveJournal::Entry::Original::Another:
            stays.append({index, QStringLiteral("another file is at its place in the library now")});
            continue;
        }
        const FoundCopy copy = copyOf(box.descriptor(), names, entry);
        if (copy.name.isEmpty()) {
            result.notCopied.append(index);
        } else if (!copy.same) {
            stays.append({index, QStringLiteral("its copy in the SafeBox, \"%1\", differs from it").arg(copy.name)});
        } else {
            result.handled.append(index);
            copies.push_back({index, copy.name, std::move(source)});
        }
    }
    for (const Reasons *reasons : {&stays, &vanished}) {
        for (const auto &[index, why] : *reasons)
            result.stayed.append(index);
    }
    std::sort(result.stayed.begin(), result.stayed.end());
    addSentence(result.error,
        reasonsNote(QStringLiteral("Copied into the SafeBox, not moved"), originals, stays,
            QStringLiteral("stays in the library because")));
    addSentence(result.error, reasonsNote(QStringLiteral("Not moved"), originals, vanished, QStringLiteral("because")));
    removeOriginals(box.descriptor(), originals, copies, leaving, result);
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

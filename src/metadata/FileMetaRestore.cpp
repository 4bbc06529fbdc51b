// The larger restores: every backup of the last three years, a single backup
// file, and documents that a program saved without their attributes.
#include "metadata/FileMetaBackup.h"

#include "logger/Logger.h"
#include "metadata/BackupOwner.h"
#include "metadata/FileMetaBackupOperation.h"
#include "metadata/FileMetaState.h"
#include "metadata/MetadataQuery.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

namespace {

const QString kLogTag = QStringLiteral("FileMeta");
// Backup folders walked, from the current month (0) back to month 35.
constexpr int kMonthsRestored = 36;
// Pause after each file in a quiet restore, which keeps the walk light.
constexpr std::chrono::milliseconds kPauseBetweenQuietRestores {50};
// Delay given to restoreMetadata when a re-saved document is repaired.
constexpr double kLiveRepairDelaySeconds = 1.0;
// How often the watch for re-saved documents looks at the library's files.
constexpr std::chrono::milliseconds kLiveRepairInterval {5000};
// Dates this close count as the same.
constexpr qint64 kSameTimeMilliseconds = 2000;
// Kinds of document whose programs are known to save them without their attributes.
const QStringList kRepairedSuffixes {QStringLiteral("pdf"), QStringLiteral("psd"), QStringLiteral("ai"),
    QStringLiteral("eps"), QStringLiteral("ps"), QStringLiteral("indd")};

// Two dates count as equal within 2 s, e.g. 10:00:00.000 and 10:00:01.900; any other values must
// be exactly equal as QVariants.
bool valuesTheSame(const QVariant &one, const QVariant &two)
{
    if (one.typeId() == QMetaType::QDateTime && two.typeId() == QMetaType::QDateTime)
        return qAbs(one.toDateTime().msecsTo(two.toDateTime())) <= kSameTimeMilliseconds;
    return one == two;
}

// The handler is copied under the lock and called after it is released, so a handler may call
// setReportHandler without deadlocking. With no handler, the report is only logged.
void report(const QString &title, const QString &message)
{
    FileMetaState &state = FileMetaState::shared();
    std::function<void(const QString &, const QString &)> handler;
    {
        std::lock_guard lock(state.reportMutex);
        handler = state.reportHandler;
    }
    if (handler)
        handler(title, message);
    else
        LogMessage(kLogTag, 1, QStringLiteral("%@: %@"), title, message);
}

// Walks the month folders from newest to oldest and adds up the files restored. Stopping or
// process termination returns at once, and the user is not told. The final message runs
// synchronously on the main queue, so this thread waits until it has been shown.
void restoreAll(WorkerThread &self, bool tellUser)
{
    FileMetaState &state = FileMetaState::shared();
    int restored = 0;
    for (int months = 0; months < kMonthsRestored; ++months) {
        const QString folder = FileMetaBackup::backupPathForMonthsBeforeNow(months);
        for (const QString &file : FileMetaBackup::cachedContentsOfDirectoryAtPath(folder)) {
            if (state.terminating || self.shouldStop())
                return;
            restored += FileMetaBackup::restoreMetadataFromBackupFileIfNeeded(folder + QLatin1Char('/') + file);
            if (!tellUser)
                self.sleepFor(kPauseBetweenQuietRestores);
        }
    }
    if (tellUser && !self.shouldStop())
        platform::dispatch::sync(
            platform::dispatch::mainQueue(), [restored] { FileMetaBackup::tellUserRestoreFinished(restored); });
}

// The file a bulk restore writes the record back to: the file the library
// knows as the document it names, wherever it is now; none for a document
// that left; else the file the path and identity rules find.
QString bulkRestoreTargetOf(const QVariantMap &record)
{
    FileMetaState &state = FileMetaState::shared();
    // A record that gives its tags to nobody has no target and is never restored.
    if (state.isNobodys(record))
        return {};
    const QString document = record.value(backupowner::kDocumentKey).toString();
    // A document the library knows takes priority, wherever its file now is; otherwise the
    // backupowner rules choose the target.
    const QString documentPath = document.isEmpty() ? QString() : state.ties.pathOf(document);
    return documentPath.isEmpty() ? backupowner::restoreTargetOf(record) : documentPath;
}

// The suffix is compared in lower case, so "Scan.PDF" counts.
bool isRepairedKind(const QString &path)
{
    return kRepairedSuffixes.contains(QFileInfo(path).suffix().toLower());
}

// Looks at the library's files now and then and repairs the documents of the
// known kinds saved since the watch began.
void watchSavedDocuments(WorkerThread &self)
{
    // Files last modified before the watch began are never repaired.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    QHash<QString, QDateTime> lastSeen;
    MetadataQuery query;
    // The test runs on this thread, which is the only one that touches lastSeen. A file is picked
    // again only when its modification time differs exactly from the one last seen, so a new save
    // is repaired again but an unchanged file is not.
    query.extraTest = [&](const QString &path) {
        if (!isRepairedKind(path))
            return false;
        const QDateTime modified = QFileInfo(path).lastModified().toUTC();
        return modified > started && modified != lastSeen.value(path);
    };
    // The loop sleeps first, so the first scan comes one interval after the start; it ends when
    // sleepFor returns false.
    while (self.sleepFor(kLiveRepairInterval)) {
        const QStringList changed = query.run(MetadataQueryScope::roots(), -1, [&] { return self.shouldStop(); });
        for (const QString &path : changed)
            lastSeen.insert(path, QFileInfo(path).lastModified().toUTC());
        // Every file found is passed as changed; the repair itself skips files that still have
        // their tags or ratings.
        FileMetaBackup::updatedLiveRepairQuery({}, changed, {});
    }
}

} // namespace

// Returns 0 for an empty record, no target, a target the ties forbid, both sides empty, or
// metadata already the same; otherwise it returns what restoreMetadataDict returns.
int FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(const QVariantMap &record)
{
    if (record.isEmpty())
        return 0;
    const QString target = bulkRestoreTargetOf(record);
    if (target.isEmpty() || !FileMetaState::shared().mayGoTo(record, target))
        return 0;
    const QVariantMap current = fileMetaDictForPath(target);
    // "omDict" holds the metadata as it was backed up.
    const QVariantMap backedUp = record.value(QStringLiteral("omDict")).toMap();
    if ((current.isEmpty() && backedUp.isEmpty()) || backupDictsTheSame(current, backedUp))
        return 0;
    return restoreMetadataDict(record, target);
}

// Equal sizes plus each key of one found in two give the same key sets. The date tolerance applies
// only to top-level values; nested maps are compared with ==.
bool FileMetaBackup::backupDictsTheSame(const QVariantMap &one, const QVariantMap &two)
{
    if (one.size() != two.size())
        return false;
    for (auto entry = one.cbegin(); entry != one.cend(); ++entry) {
        if (!two.contains(entry.key()) || !valuesTheSame(entry.value(), two.value(entry.key())))
            return false;
    }
    return true;
}

void FileMetaBackup::restoreAllMetadataOnBackgroundThread(bool tellUser)
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    // The flag is swapped under threadsMutex, so a second call while a restore runs only logs a
    // message.
    if (state.bulkRestoreRunning.exchange(true)) {
        LogMessage(kLogTag, 1, QStringLiteral("meta data restore already running"));
        return;
    }
    state.bulkRestore = std::make_unique<WorkerThread>([tellUser](WorkerThread &self) {
        restoreAll(self, tellUser);
        // Cleared when the walk ends for any reason, early return included, so a later call can
        // start another restore.
        FileMetaState::shared().bulkRestoreRunning = false;
    });
}

void FileMetaBackup::tellUserRestoreFinished(int restoredCount)
{
    // Zero or a negative count gives the "no files" text. Otherwise the singular or plural form is
    // chosen by count and "%1" is filled in, e.g. 3 gives "3 files had meta data such as tags and
    // ratings restored."
    const QString message = restoredCount <= 0
        ? platform::localized(QStringLiteral("No files needed to have meta data such as tags and ratings restored."))
        : platform::localizedCount(restoredCount,
            QStringLiteral("%1 file had meta data such as tags and ratings restored."),
            QStringLiteral("%1 files had meta data such as tags and ratings restored."))
              .replace(QLatin1String("%1"), QString::number(restoredCount));
    report(platform::localized(QStringLiteral("Open Meta Restore Done")), message);
}

bool FileMetaBackup::restoreThreadIsBusy()
{
    return FileMetaState::shared().bulkRestoreRunning;
}

void FileMetaBackup::setReportHandler(std::function<void(const QString &, const QString &)> handler)
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.reportMutex);
    state.reportHandler = std::move(handler);
}

// One single-file job at a time: while the queue holds an operation, a "busy" note is posted
// instead of queueing another.
void FileMetaBackup::backupMetadataToSingleFile(const QStringList &keys, const QString &path)
{
    auto operation = std::make_shared<FileMetaBackupOperation>();
    operation->keysToSearch = keys;
    operation->singleFile = path;
    operation->writeFile = true;
    platform::OperationQueue &queue = singleFileQueue();
    if (queue.operationCount() > 0)
        singleFileQueueIsBusyError();
    else
        queue.addOperation(operation);
}

void FileMetaBackup::restoreMetadataFromSingleFile(const QString &path)
{
    // writeFile stays false, so the operation restores.
    auto operation = std::make_shared<FileMetaBackupOperation>();
    operation->singleFile = path;
    platform::OperationQueue &queue = singleFileQueue();
    if (queue.operationCount() > 0)
        singleFileQueueIsBusyError();
    else
        queue.addOperation(operation);
}

// The queue is created once, lazily, under threadsMutex, and runs one operation at a time.
platform::OperationQueue &FileMetaBackup::singleFileQueue()
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    if (!state.singleFileQueue) {
        state.singleFileQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("FileMeta single file"));
        state.singleFileQueue->setMaxConcurrentOperationCount(1);
    }
    return *state.singleFileQueue;
}

void FileMetaBackup::singleFileQueueIsBusyError()
{
    // Uses the same note name as a finished job, with only a "busy" status, so listeners receive
    // both through one note.
    platform::NotificationCenter::defaultCenter().postOnMainQueue(
        FileMetaBackupSingleFileDoneNote, QVariantMap {{QStringLiteral("status"), QStringLiteral("busy")}});
}

void FileMetaBackup::startLiveRepairThread()
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    // Only one watch runs at a time; a second start does nothing.
    if (state.liveRepair)
        return;
    state.liveRepair = std::make_unique<WorkerThread>(watchSavedDocuments);
}

void FileMetaBackup::stopLiveRepairThread()
{
    FileMetaState &state = FileMetaState::shared();
    std::unique_ptr<WorkerThread> stopping;
    {
        std::lock_guard lock(state.threadsMutex);
        stopping = std::move(state.liveRepair);
    }
    // Joined without the lock: a repair under way schedules backups, which take it.
    stopping.reset();
}

// Added, changed and removed paths are all handled the same way.
void FileMetaBackup::updatedLiveRepairQuery(
    const QStringList &added, const QStringList &changed, const QStringList &removed)
{
    for (const QStringList *items : {&added, &changed, &removed}) {
        for (const QString &path : *items)
            restoreToMDItem(path);
    }
}

// Only a file that lacks tags or ratings is restored, after the repair delay.
void FileMetaBackup::restoreToMDItem(const QString &path)
{
    if (!path.isEmpty() && !hasTagsOrRatingsSet(path))
        restoreMetadata(path, kLiveRepairDelaySeconds);
}

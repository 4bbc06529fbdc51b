#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace platform {
class OperationQueue;
}

// Keeps a small backup of the metadata attributes of every file whose tags
// were written, in per-user folders by year and month, and writes lost tags
// and ratings back from it; also the larger restores of all backups, of a
// single backup file, and of documents saved by programs that drop them.
class FileMetaBackup {
public:
    // Scheduling and writing backups.
    // Queues a backup of the file, written a little later on the backup
    // thread; nothing when backups are off or the path is empty.
    static void backupMetadata(const QString &path);
    // Around a change of a file's tag attributes: the file's backup is
    // journaled before the change (true; false when backups are off, and
    // then nothing is to end) and queued after it when it was made.
    static bool metadataChangeBegins(const QString &path);
    static void metadataChangeEnded(const QString &path, bool changed);
    // Names the library document whose file is at `path` (its URI), kept
    // on disk beside the backups so that it holds across restarts: the
    // backups made of the file from now on record it, a restore gives the
    // file the newest backup that names the document whatever name, path
    // or file it was made under, and a file the library knows as one
    // document never takes another's tags back. The library tells it on
    // import and on every change of a document's path.
    static void fileIsDocument(const QString &path, const QString &document);
    // The documents left the library (Trash emptied, moved into the
    // SafeBox, their folder removed): their backups give their tags to no
    // file from now on, and what the backups kept of their paths goes.
    static void documentsLeft(const QStringList &documents);
    // Every path the library document's file has had (the program's and a
    // watched folder's renames), its present one first, but those another
    // document holds now. Waits for the ties' read: never on the interface
    // thread.
    static QStringList pathsOfDocument(const QString &document);
    // A library document's file, as the library knows it.
    struct LibraryDocument {
        QString path;
        QString document;
    };
    // The library (its store identifier) begins to read its documents for
    // libraryOpened: what it tells meanwhile (an import, a rename, a
    // document leaving) is newer than that read and outlasts it, and the
    // files' documents another library told decide nothing from now on.
    // Called before the read starts; starts the read of the ties' journal,
    // off the interface thread.
    static void libraryOpening(const QString &store = {});
    // The library opened with these documents: they replace the files'
    // documents known before, and a backup made before backups named
    // documents is tied, once, to the document at the path it recorded.
    // Every document of the library the backups knew and the library no
    // longer has is gone, and its backups say so, so that a key the library
    // hands out again never takes them. It reads every backup: never on the
    // interface thread.
    static void libraryOpened(const QList<LibraryDocument> &documents);
    // The program renamed the file: its backups go with it, rewritten under
    // the name and path a backup of `to` takes, a little later on the backup
    // thread. A backup the document made since under `to` is newer and
    // stays; one of another, earlier file there is removed when its document
    // has left the library, else kept under a name of its own.
    static void fileRenamed(const QString &from, const QString &to);
    // Queues the backups an earlier run journaled and did not write, as a
    // killed process leaves them; the start calls it.
    static void resumePendingBackups();
    static bool attributeKeyMeansAutomaticBackup(const QString &attributeName);
    static bool attributeKeyMeansBackup(const QString &attributeName);
    // Empty for a file without such attributes, and, with the reason in
    // `error`, for one whose attributes cannot be listed.
    static QVariantMap fileMetaDictForPath(const QString &path, QString *error = nullptr);
    static QVariantMap backupDictForPath(const QString &path, QString *error = nullptr);
    static void backupMetadataNow(const QString &path);
    static QString backupPathForItem(const QString &path);
    static QString backupPathForMonthsBeforeNow(int months);
    static QString currentBackupPath();
    static QString calculateBackupFileName(const QString &path);
    static QString truncatedPathComponent(const QString &name);
    static quint32 hashString(const QString &text);

    // Restoring one file before a read. On the interface thread before the
    // ties of files to documents are read, the restore is done once they
    // are, off that thread.
    static void restoreMetadata(const QString &path, double delaySeconds = 0);
    // restoreMetadata; true when a backup was found for the file (and so its
    // attributes may have changed).
    static bool restoreMetadataFindingBackup(const QString &path, double delaySeconds = 0);
    static bool hasTagsOrRatingsSet(const QString &path);
    // Whether a backup by this file's name may exist: the test, without a
    // system call, that spares most reads the restore.
    static bool mayHaveBackup(const QString &path);
    // True when a backup of the file was found.
    static bool restoreDocumentFromItsBackups(const QString &path, const QString &document, double delaySeconds);
    static bool restoreMetadataSearchForFile(const QString &path, double delaySeconds);
    static bool restoreMetadataFromBackupFile(const QString &backupFile, const QString &path, double delaySeconds);
    static int restoreMetadataDict(const QVariantMap &record, const QString &path);
    // Restores a key of the earlier tag scheme ("org.filemetainfo:kFM...")
    // from a backup record under its current name ("kMDItemFM..."), unless
    // the file has that already; 1 when something was written, else 0.
    static int restoreOldMetadataKey(const QString &key, const QVariantMap &record, const QString &path);
    static QDateTime modDateOfFile(const QString &path);
    static QDateTime creationDateOfFile(const QString &path);
    static bool modDateOfFileIsAfterCreationDateOf(const QString &backupPath, const QString &filePath);
    static void copyTagsFromOldKeyTokMDItemFMIfNeeded(const QString &path);

    // Files leaving for a place whose contents must not show anywhere else
    // (the SafeBox). Before they go: their identities on the disk are
    // taken, their waiting backups dropped with the journal lines naming
    // them, and no backup of them is made from then on (nor is their path
    // logged for one).
    struct LeavingFile {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
        // The library document the file is, as its backups record it;
        // empty for a file that is none.
        QString document;
        // The file's birth, where the file system gives one (else 0): with
        // it an inode names one file, not the next one made.
        qint64 birthNanoseconds = 0;
    };
    // `documents`, where given, names the library document of each path.
    static QList<LeavingFile> filesLeaving(const QStringList &paths, const QStringList &documents = {});
    // Once they are gone: removes every backup of them from every month
    // folder (one that recorded the file's document, whatever name or path
    // it was made under, and never one that recorded another document; else
    // one that recorded the path, or the file's identity where the path it
    // recorded no longer holds that file; one whose record cannot be read by
    // the name a backup of the path takes) with every entry that names them
    // or the paths those backups recorded, in the journals of backups and
    // tag writes, the index and the folder listings; a backup of a path
    // another file holds stays, unless it names the document or an exact
    // identity that says it is of the leaving file. Then takes backups of
    // the paths again, which are now other files'. It reads every backup:
    // never on the interface thread.
    static void forgetFiles(const QList<LeavingFile> &files);
    // Files that were to leave and stayed (their removal failed): their
    // backups are taken again, and one of each is queued now.
    static void filesStayed(const QList<LeavingFile> &files);

    // Records that find a file again after it moved within its folder.
    static QByteArray aliasDataForPath(const QString &path);
    static QString resolveAliasDataToPathFileIDFirst(const QByteArray &aliasData);

    static QStringList cachedContentsOfDirectoryAtPath(const QString &folder);
    static QByteArray cachedContentsOfDirectoryAtPathAsString(const QString &folder);

    // Threads and termination.
    static bool backupThreadIsBusy();
    static bool fileMetaThreadIsBusy();
    static void appIsTerminating();
    // Starts the copy of tags kept only under the earlier tag key to the
    // current key, over the files the metadata query scope holds. Only the
    // first call starts it; it runs on its own queue until done or the
    // application terminates.
    static void upgradeFileMetaTokMDItemFM();
    // Writes the waiting backups now and returns when they are written.
    static void flushBackups();
    // Stops the backup thread, dropping waiting backups, and turns backups on
    // again and forgets the backup index and what it read of the files'
    // documents, as a restart does; the next
    // request starts a new thread
    // (for tests, which change HOME). Ends the tag upgrade too, so that the
    // next call starts one again.
    static void shutDownBackupThread();

    // Larger restores.
    static int restoreMetadataFromBackupDictIfNeeded(const QVariantMap &record);
    static int restoreMetadataFromBackupFileIfNeeded(const QString &backupFile);
    static bool backupDictsTheSame(const QVariantMap &one, const QVariantMap &two);
    static void restoreAllMetadataOnBackgroundThread(bool tellUser);
    static void tellUserRestoreFinished(int restoredCount);
    static bool restoreThreadIsBusy();
    // Shows the report of a finished restore (title, message); the interface
    // installs an alert, else the report goes to the log.
    static void setReportHandler(std::function<void(const QString &, const QString &)> handler);

    static void backupMetadataToSingleFile(const QStringList &keys, const QString &path);
    static void restoreMetadataFromSingleFile(const QString &path);
    static platform::OperationQueue &singleFileQueue();
    static void singleFileQueueIsBusyError();

    static void startLiveRepairThread();
    static void stopLiveRepairThread();
    static void updatedLiveRepairQuery(
        const QStringList &added, const QStringList &changed, const QStringList &removed);
    static void restoreToMDItem(const QString &path);
};

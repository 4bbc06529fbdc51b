#pragma once

#include "metadata/BackupIndex.h"
#include "metadata/BackupThread.h"
#include "metadata/DirectoryListingCache.h"
#include "metadata/DocumentTies.h"
#include "metadata/WorkerThread.h"
#include "platform/foundation/OperationQueue.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// What the metadata classes keep for the whole process. Threads and queues
// come last so they stop before the caches they use are destroyed.
struct FileMetaState {
    static FileMetaState &shared();

    DirectoryListingCache listings;
    BackupIndex backupIndex;
    std::atomic<bool> backupsOn {true};
    std::atomic<bool> terminating {false};
    std::atomic<bool> bulkRestoreRunning {false};

    std::mutex preparedRootMutex;
    QString preparedRoot;

    // The library document whose file each path is, as the library last
    // said, and the backups that name each document: the backups record it
    // and the restores decide by it.
    DocumentTies ties;
    QString documentOf(const QString &path) { return ties.documentOf(path); }
    // A backup of a document that left the library gives its tags to nobody.
    bool isNobodys(const QVariantMap &record)
    {
        const QString document = record.value(backupowner::kDocumentKey).toString();
        return record.value(backupowner::kDocumentLeftKey).toBool() || (!document.isEmpty() && ties.hasLeft(document));
    }
    // The one rule of the ties for every restore of the record to the file at
    // `path`, known to the library or not: never a record of a document that
    // left, of another library, or of a document the library has at another
    // path or than the one it knows at `path`.
    bool mayGoTo(const QVariantMap &record, const QString &path)
    {
        return !record.value(backupowner::kDocumentLeftKey).toBool()
            && ties.mayGiveTo(record.value(backupowner::kDocumentKey).toString(), path)
            && !backupowner::isOfAnotherDocument(record, documentOf(path));
    }

    std::mutex reportMutex;
    std::function<void(const QString &, const QString &)> reportHandler;

    std::mutex threadsMutex;
    std::unique_ptr<platform::OperationQueue> upgradeQueue;
    std::unique_ptr<platform::OperationQueue> singleFileQueue;
    std::unique_ptr<WorkerThread> bulkRestore;
    std::unique_ptr<WorkerThread> liveRepair;
    std::unique_ptr<BackupThread> backupThread;
};

#pragma once

#include "database/DBRecords.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class IndexFolderContentIndex;
class QWIndexFolderSyncer;

// Owns the syncers of the watched folders, one per folder path and at most
// three running at once, routes sync actions to them, and wakes the content
// index after every finished action.
class QWIndexFolderManager {
public:
    static QWIndexFolderManager &IndexFolderManager();
    // Stops every syncer, without touching the library, and forgets the
    // shared manager. For the end of the process and for tests.
    static void destroy();
    ~QWIndexFolderManager();
    QWIndexFolderManager(const QWIndexFolderManager &) = delete;
    QWIndexFolderManager &operator=(const QWIndexFolderManager &) = delete;

    void setContentIndex(std::shared_ptr<IndexFolderContentIndex> contentIndex);

    // On the main thread. Queues the action ("ActionType" "TopLevel",
    // "FolderWasChange", ...) on the folder's syncer, starting one when the
    // folder has none. Folders are told apart by their exact path. The
    // first time, the folder's mount root is remembered with its record.
    void syncIndexFolder(const std::shared_ptr<DBIndexFolder> &folder, const QVariantMap &action);
    // The folder was taken out of the library: cancels its syncer, which
    // trashes the folder's documents when it was in the middle of an action.
    void stopIndexFolder(const std::shared_ptr<DBIndexFolder> &folder);
    bool hasSyncer(const QString &path) const;
    // Tests hear of every action handed to syncIndexFolder, as it was given;
    // null stops it.
    using ActionObserver = std::function<void(const std::shared_ptr<DBIndexFolder> &, const QVariantMap &)>;
    static void setActionObserverForTesting(ActionObserver observer);

private:
    QWIndexFolderManager();
    void onIndexFolderSyncFinished();

    platform::OperationQueue operationQueue_;
    mutable std::mutex folderSyncersLock_;
    QHash<QString, std::shared_ptr<QWIndexFolderSyncer>> folderSyncers_;
    std::shared_ptr<IndexFolderContentIndex> contentIndex_;
    platform::NotificationCenter::Token finishedObserver_ = 0;
};

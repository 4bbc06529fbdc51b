#pragma once

#include "database/DBRecords.h"
#include "indexfolder/QWFileNode.h"
#include "indexfolder/QWFolderSnapshotAnalytics.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/objectstore/ObjectID.h"

#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class IndexFolderContentIndex;
class QWFolderSnapshot;

Q_DECLARE_METATYPE(std::shared_ptr<DBIndexFolder>)

// Names of the notices a syncer posts on the main queue.
inline const QString IndexFolderSyncStart = QStringLiteral("IndexFolderSyncStart");
inline const QString IndexFolderSyncNodeGeneratorFinished = QStringLiteral("IndexFolderSyncNodeGeneratorFinished");
inline const QString IndexFolderSyncFinished = QStringLiteral("IndexFolderSyncFinished");

// Works off the sync actions of one watched folder: snapshots the folder,
// compares it with the watched-folder store and pushes the changes into the
// library, one chunk at a time. Ends a few seconds after its last action.
class QWIndexFolderSyncer : public platform::Operation {
public:
    // `folder`: what the notices carry (the very record the caller handed
    // in, never read here); `path` and `folderID` are the folder's own;
    // `mountRoot` is where the folder's file system began when it was first
    // synced (empty: unknown), so that a disk taken away is not taken for
    // a folder emptied.
    QWIndexFolderSyncer(QVariant folder, QString path, platform::objectstore::ObjectID folderID, QString mountRoot,
        std::shared_ptr<IndexFolderContentIndex> contentIndex);
    ~QWIndexFolderSyncer() override;

    // Queues an action; false when the syncer has already ended or decided
    // to, and a new syncer must take it.
    bool addAction(const QVariantMap &action);
    // Cancels the syncer, the snapshot and the pushes in progress; with
    // `markDocuments` the folder's documents in the library are then
    // trashed and flagged for deletion.
    void stop(bool markDocuments);

    const QString &path() const { return path_; }

    // How long one of the three idle looks lasts (one second).
    static void setIdleLookInterval(std::chrono::milliseconds interval);

protected:
    void main() override;

private:
    struct MainThreadTurn {
        bool watchedWhole = true;
        quint64 actionsAdded = 0;
    };
    using GoneRule = QWFolderSnapshotAnalytics::GoneRule;

    std::optional<QVariantMap> takeAction();
    bool waitForActionWhileIdle();
    bool runAction(const QVariantMap &action);
    MainThreadTurn waitForMainThreadTurn(bool deliverChanges);
    quint64 actionsAdded();
    QStringList foldersChangedDuringWalk(quint64 actionsBeforeWalk, bool *watchedWhole = nullptr);
    static GoneRule goneUnlessChangedAbove(const QStringList &changed);
    std::optional<QStringList> takeChangedFolders(const QVariantMap &first);
    QStringList outermostFolders(QStringList folders) const;
    std::pair<std::shared_ptr<QWFolderSnapshot>, QWFileNodePtr> walk(const QString &folder);
    bool storeIsOpen() const;
    bool readInPlace(const QWFolderSnapshot &snapshot) const;
    bool syncWhole(bool postWholeTree);
    bool syncWholeLookingTwice(const QWFileNodePtr &root, const QStringList &unreadable, QStringList changed);
    bool syncFolders(const QStringList &folders);
    std::vector<RememberedFile> pushChanges(
        std::vector<QWFileNodePtr> roots, const QStringList &unreadable, const GoneRule &goneMayBeRemoved);
    void holdForNextPass(const std::vector<RememberedFile> &held);
    QWFileNodePtr folderTree(const std::optional<QStringList> &changed);
    void postTree(const QWFileNodePtr &root) const;
    void waitForPushes();
    void markDocumentsAsGone();
    void post(const QString &name, const QVariant &object) const;

    const QVariant folder_;
    const QString path_;
    const platform::objectstore::ObjectID folderID_;
    const QString mountRoot_;
    const std::shared_ptr<IndexFolderContentIndex> contentIndex_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QVariantMap> actions_;
    quint64 actionsAdded_ = 0;
    bool closed_ = false;
    bool markOnStop_ = false;
    int pendingPushes_ = 0;
    std::shared_ptr<QWFolderSnapshot> currentFolderSnapshot_;
    QWFileNodePtr folderTree_; // the folders-only tree last handed out
    // Folders whose gone documents a pass changed meanwhile did not settle.
    QStringList heldFolders_;
    quint64 actionsWhenTaken_ = 0; // the count of actions when the queue was last taken

    std::unique_ptr<platform::OperationQueue> importQueue_;
};

/*
 * Keeps one shared manager that maps each watched folder's path, with trailing slashes dropped, to
 * its syncer, and runs up to three syncers at once on an operation queue. An action goes to the
 * folder's registered syncer; when there is none, or that syncer has closed and refuses it, a new
 * syncer is made, registered under the key and queued. Each syncer's completion block unregisters
 * it. Every IndexFolderSyncFinished notification makes the content index build its pending items.
 * One mutex guards both the syncer map and the content index.
 */
#include "indexfolder/QWIndexFolderManager.h"

#include "indexfolder/FolderMount.h"
#include "indexfolder/IndexFolderContentIndex.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<QWIndexFolderManager> &sharedManager()
{
    static std::unique_ptr<QWIndexFolderManager> manager;
    return manager;
}

std::mutex &sharedManagerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Drops trailing slashes but keeps a lone "/": "/a/b//" becomes "/a/b" and "/" stays "/". Paths
// written with and without a final slash thus reach the same syncer.
QString folderKey(const QString &path)
{
    QString key = path;
    while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

QWIndexFolderManager::ActionObserver &actionObserver()
{
    static QWIndexFolderManager::ActionObserver observer;
    return observer;
}

} // namespace

void QWIndexFolderManager::setActionObserverForTesting(ActionObserver observer)
{
    actionObserver() = std::move(observer);
}

QWIndexFolderManager &QWIndexFolderManager::IndexFolderManager()
{
    std::lock_guard lock(sharedManagerMutex());
    std::unique_ptr<QWIndexFolderManager> &manager = sharedManager();
    if (!manager)
        manager.reset(new QWIndexFolderManager());
    return *manager;
}

void QWIndexFolderManager::destroy()
{
    // The manager is moved out under the lock and destroyed only when this function returns, so
    // its destructor's wait for the syncers does not hold the shared mutex.
    std::unique_ptr<QWIndexFolderManager> manager;
    {
        std::lock_guard lock(sharedManagerMutex());
        manager = std::move(sharedManager());
    }
}

QWIndexFolderManager::QWIndexFolderManager()
    : operationQueue_(QStringLiteral("paperloft.indexfolder.syncers"))
{
    operationQueue_.setMaxConcurrentOperationCount(3);
    finishedObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        this, IndexFolderSyncFinished, [this](const platform::Notification &) { onIndexFolderSyncFinished(); });
}

QWIndexFolderManager::~QWIndexFolderManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(finishedObserver_);
    {
        std::lock_guard lock(folderSyncersLock_);
        for (const auto &syncer : std::as_const(folderSyncers_))
            syncer->stop(false);
    }
    // A push being stopped may still wait for the main thread, which keeps
    // answering until every syncer has ended.
    if (platform::dispatch::isMainThread()) {
        // Events are pumped in 10 ms slices rather than just waiting, since a stopping syncer may
        // be blocked on a main-queue turn.
        while (operationQueue_.operationCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    operationQueue_.waitUntilAllOperationsAreFinished();
}

void QWIndexFolderManager::setContentIndex(std::shared_ptr<IndexFolderContentIndex> contentIndex)
{
    std::lock_guard lock(folderSyncersLock_);
    contentIndex_ = std::move(contentIndex);
}

void QWIndexFolderManager::syncIndexFolder(const std::shared_ptr<DBIndexFolder> &folder, const QVariantMap &action)
{
    if (!folder)
        return;
    if (actionObserver())
        actionObserver()(folder, action);
    const QString key = folderKey(folder->path());
    const QString mountRoot = FolderMount::rememberRoot(*folder);
    std::lock_guard lock(folderSyncersLock_);
    // addAction refuses once the syncer has closed after idling; the action then goes to a fresh
    // syncer that replaces the old one in the map.
    if (const auto existing = folderSyncers_.value(key); existing && existing->addAction(action))
        return;
    auto syncer = std::make_shared<QWIndexFolderSyncer>(
        QVariant::fromValue(folder), key, folder->objectID(), mountRoot, contentIndex_);
    std::weak_ptr<QWIndexFolderSyncer> weak = syncer;
    syncer->setCompletionBlock([this, key, weak] {
        std::lock_guard lock(folderSyncersLock_);
        const auto current = folderSyncers_.constFind(key);
        // Comparing with the locked weak pointer keeps an old syncer that ends late from erasing a
        // newer syncer registered under the same key.
        if (current != folderSyncers_.constEnd() && *current == weak.lock())
            folderSyncers_.erase(current);
    });
    // The action is queued before the syncer is scheduled, so its first take finds it instead of
    // idling.
    syncer->addAction(action);
    folderSyncers_.insert(key, syncer);
    operationQueue_.addOperation(syncer);
}

void QWIndexFolderManager::stopIndexFolder(const std::shared_ptr<DBIndexFolder> &folder)
{
    if (!folder)
        return;
    std::lock_guard lock(folderSyncersLock_);
    // take removes the entry at once, so a later syncIndexFolder for this path starts a new syncer
    // even while the old one is still ending.
    if (const auto syncer = folderSyncers_.take(folderKey(folder->path())))
        syncer->stop(true);
}

bool QWIndexFolderManager::hasSyncer(const QString &path) const
{
    std::lock_guard lock(folderSyncersLock_);
    return folderSyncers_.contains(folderKey(path));
}

void QWIndexFolderManager::onIndexFolderSyncFinished()
{
    std::shared_ptr<IndexFolderContentIndex> contentIndex;
    {
        std::lock_guard lock(folderSyncersLock_);
        // Copied under the lock and used outside it, so buildNeedIndexItem never runs while the
        // syncer map is locked.
        contentIndex = contentIndex_;
    }
    if (contentIndex)
        contentIndex->buildNeedIndexItem();
}

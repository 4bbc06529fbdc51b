#include "indexfolder/QWIndexFolderSyncer.h"

#include "database/DataBaseEngine.h"
#include "indexfolder/FSEventsListener.h"
#include "indexfolder/FolderMount.h"
#include "indexfolder/IndexFolderImportDataPushObj.h"
#include "indexfolder/QWFolderSnapshot.h"
#include "indexfolder/QWFolderSnapshotAnalytics.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "logger/Logger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

#include <QSet>

#include <atomic>

using namespace platform::objectstore;

namespace {

const QString kLogTag = QStringLiteral("IndexFolder");
constexpr int kIdleLooks = 3;
std::atomic<long long> idleLookMilliseconds {1000};

// A copy of the folders-only `tree` in which the folder at `path` has the
// sub-folders of `fresh`; what lies beside the path is shared, never
// changed, since earlier trees were handed out. Null when the tree does
// not hold `path`.
QWFileNodePtr withSubFolders(const QWFileNodePtr &tree, const QString &path, const QWFileNode &fresh)
{
    std::vector<QWFileNodePtr> chain {tree};
    while (chain.back()->path() != path) {
        const auto &children = chain.back()->folderNodes();
        const auto next = std::find_if(children.begin(), children.end(),
            [&](const QWFileNodePtr &child) { return platform::paths::isInsideFolder(path, child->path()); });
        if (next == children.end())
            return nullptr;
        chain.push_back(*next);
    }
    auto replaced = std::make_shared<QWFileNode>(path, chain.back()->inode());
    for (const QWFileNodePtr &child : fresh.folderNodes())
        replaced->addFolder(child);
    for (size_t level = chain.size() - 1; level-- > 0;) {
        auto copy = std::make_shared<QWFileNode>(chain[level]->path(), chain[level]->inode());
        for (const QWFileNodePtr &child : chain[level]->folderNodes())
            copy->addFolder(child == chain[level + 1] ? replaced : child);
        replaced = std::move(copy);
    }
    return replaced;
}

} // namespace

QWIndexFolderSyncer::QWIndexFolderSyncer(QVariant folder, QString path, ObjectID folderID, QString mountRoot,
    std::shared_ptr<IndexFolderContentIndex> contentIndex)
    : folder_(std::move(folder))
    , path_(std::move(path))
    , folderID_(std::move(folderID))
    , mountRoot_(std::move(mountRoot))
    , contentIndex_(std::move(contentIndex))
{
}

QWIndexFolderSyncer::~QWIndexFolderSyncer() = default;

void QWIndexFolderSyncer::setIdleLookInterval(std::chrono::milliseconds interval)
{
    idleLookMilliseconds = interval.count();
}

bool QWIndexFolderSyncer::addAction(const QVariantMap &action)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    actions_.push_back(action);
    ++actionsAdded_;
    wake_.notify_all();
    return true;
}

void QWIndexFolderSyncer::stop(bool markDocuments)
{
    std::lock_guard lock(mutex_);
    markOnStop_ = markDocuments;
    cancel();
    if (currentFolderSnapshot_)
        currentFolderSnapshot_->cancel();
    wake_.notify_all();
}

void QWIndexFolderSyncer::post(const QString &name, const QVariant &object) const
{
    platform::NotificationCenter::defaultCenter().postOnMainQueue(name, object);
}

std::optional<QVariantMap> QWIndexFolderSyncer::takeAction()
{
    std::lock_guard lock(mutex_);
    if (actions_.empty())
        return std::nullopt;
    QVariantMap action = std::move(actions_.front());
    actions_.pop_front();
    return action;
}

// Three looks at the queue, each ended at once by an action or a cancel.
// The decision to end is taken under the queue's lock, so an action added
// meanwhile is either seen here or refused to the caller, who then starts
// a new syncer.
bool QWIndexFolderSyncer::waitForActionWhileIdle()
{
    std::unique_lock lock(mutex_);
    for (int look = 0; look < kIdleLooks; ++look) {
        if (wake_.wait_for(lock, std::chrono::milliseconds(idleLookMilliseconds.load()),
                [&] { return !actions_.empty() || isCancelled(); }))
            return !isCancelled();
    }
    closed_ = true;
    return false;
}

void QWIndexFolderSyncer::main()
{
    for (;;) {
        const std::optional<QVariantMap> action = takeAction();
        if (isCancelled())
            break;
        if (!action) {
            if (!waitForActionWhileIdle())
                break;
            continue;
        }
        post(IndexFolderSyncStart, folder_);
        if (!runAction(*action))
            break;
        post(IndexFolderSyncFinished, folder_);
        if (isCancelled()) {
            markDocumentsAsGone();
            break;
        }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
}

// False when the syncer was cancelled after its snapshot.
bool QWIndexFolderSyncer::runAction(const QVariantMap &action)
{
    const QString type = action.value(QStringLiteral("ActionType")).toString();
    if (type == QLatin1String("TopLevel"))
        return syncWhole(true);
    if (type != QLatin1String("FolderWasChange"))
        return true;
    waitForMainThreadTurn(false);
    const std::optional<QStringList> changed = takeChangedFolders(action);
    postTree(folderTree(changed));
    return changed ? syncFolders(*changed) : syncWhole(false);
}

// The sub-folders of the whole watched folder, as the side bar lists them.
// After a change in some folders only, those alone are walked again and
// take their places in the tree of the pass before, so that a change does
// not cost a walk of every folder; otherwise the whole folder is walked.
QWFileNodePtr QWIndexFolderSyncer::folderTree(const std::optional<QStringList> &changed)
{
    QWFileNodePtr tree = changed ? folderTree_ : nullptr;
    for (const QString &folder : changed ? *changed : QStringList()) {
        if (!tree)
            break;
        QWFolderSnapshot walk(folder);
        walk.setBSnapshotFile(false);
        const QWFileNodePtr fresh = walk.snapShotAndChildren();
        tree = walk.rootWasRead() ? withSubFolders(tree, folder, *fresh) : nullptr;
    }
    if (!tree) {
        QWFolderSnapshot whole(path_);
        whole.setBSnapshotFile(false);
        tree = whole.snapShotAndChildren();
    }
    folderTree_ = tree;
    return tree;
}

void QWIndexFolderSyncer::postTree(const QWFileNodePtr &root) const
{
    post(IndexFolderSyncNodeGeneratorFinished,
        QVariantMap {{QStringLiteral("IndexFolder"), folder_},
            {QStringLiteral("FileNode"), QVariant::fromValue(std::shared_ptr<const QWFileNode>(root))}});
}

// The listener tells every changed folder of a batch within one turn of the
// main thread; once the next turn has come, the whole batch is queued here.
// With `deliverChanges` the listener first hands over every change made
// until then. Whether it watches the whole folder is asked in that turn.
QWIndexFolderSyncer::MainThreadTurn QWIndexFolderSyncer::waitForMainThreadTurn(bool deliverChanges)
{
    struct Turn {
        bool reached = false;
        MainThreadTurn seen;
    };
    auto turn = std::make_shared<Turn>();
    std::weak_ptr<platform::Operation> weak = weak_from_this();
    platform::dispatch::async(platform::dispatch::mainQueue(), [weak, turn, deliverChanges] {
        if (const auto operation = weak.lock()) {
            auto *self = static_cast<QWIndexFolderSyncer *>(operation.get());
            if (deliverChanges)
                FSEventsListener::deliverPendingChanges();
            const bool watchedWhole = FSEventsListener::watchesWholeTree(self->path_);
            std::lock_guard lock(self->mutex_);
            turn->seen = {watchedWhole, self->actionsAdded_};
            turn->reached = true;
            self->wake_.notify_all();
        }
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return turn->reached || isCancelled(); });
    return turn->seen;
}

quint64 QWIndexFolderSyncer::actionsAdded()
{
    std::lock_guard lock(mutex_);
    return actionsAdded_;
}

// A walk is not a picture of one moment: a file moved while it ran may have
// been missed at both its paths, or met at both. The folders changes were
// reported in, from the walk's start until every change made during it has
// been heard of, tell where the walk may be such a picture.
QStringList QWIndexFolderSyncer::foldersChangedDuringWalk(quint64 actionsBeforeWalk, bool *watchedWhole)
{
    const MainThreadTurn turn = waitForMainThreadTurn(true);
    if (watchedWhole)
        *watchedWhole = turn.watchedWhole;
    std::lock_guard lock(mutex_);
    // The queue is taken only by this thread: its last actions are the new ones.
    const size_t added = std::min(size_t(actionsAdded_ - actionsBeforeWalk), actions_.size());
    QStringList folders;
    for (auto it = actions_.end() - qsizetype(added); it != actions_.end(); ++it) {
        const bool folderChange = it->value(QStringLiteral("ActionType")) == QLatin1String("FolderWasChange");
        const QString folder = folderChange ? it->value(QStringLiteral("Folder")).toString() : QString();
        folders.append(folder.isEmpty() ? path_ : folder);
    }
    return folders;
}

// A document gone from a walk is taken for removed unless a change was
// reported meanwhile in its folder or a folder above it: that may be its
// move, whose other end the walk missed.
QWIndexFolderSyncer::GoneRule QWIndexFolderSyncer::goneUnlessChangedAbove(const QStringList &changed)
{
    return [changed](const RememberedFile &record) {
        return std::none_of(changed.begin(), changed.end(),
            [&](const QString &folder) { return platform::paths::isInsideFolder(record.folder, folder); });
    };
}

// One pass covers every change reported so far: the folders the queued
// "FolderWasChange" actions name, each as the walk of the whole folder would
// see it, none inside another. None (the whole folder) when an action names
// the folder itself or none, or a "TopLevel" waits.
std::optional<QStringList> QWIndexFolderSyncer::takeChangedFolders(const QVariantMap &first)
{
    std::deque<QVariantMap> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(actions_);
        actionsWhenTaken_ = actionsAdded_;
    }
    queued.push_front(first);
    QStringList changed = heldFolders_;
    for (const QVariantMap &action : queued) {
        const QString type = action.value(QStringLiteral("ActionType")).toString();
        if (type == QLatin1String("TopLevel"))
            return std::nullopt;
        if (type == QLatin1String("FolderWasChange"))
            changed.append(action.value(QStringLiteral("Folder")).toString());
    }
    const QWFolderSnapshot whole(path_);
    QStringList folders;
    for (const QString &path : std::as_const(changed)) {
        const QString folder = path.isEmpty() ? path_ : whole.walkedFolderHolding(path);
        if (folder == path_)
            return std::nullopt;
        folders.append(folder);
    }
    return outermostFolders(folders);
}

QStringList QWIndexFolderSyncer::outermostFolders(QStringList folders) const
{
    std::sort(folders.begin(), folders.end(),
        [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    QSet<QString> kept;
    QStringList outermost;
    for (const QString &folder : std::as_const(folders)) {
        bool inside = false;
        for (QString above = folder; !inside && above.size() > path_.size();
             above.truncate(above.lastIndexOf(QLatin1Char('/'))))
            inside = kept.contains(above);
        if (!inside) {
            kept.insert(folder);
            outermost.append(folder);
        }
    }
    return outermost;
}

std::pair<std::shared_ptr<QWFolderSnapshot>, QWFileNodePtr> QWIndexFolderSyncer::walk(const QString &folder)
{
    auto snapshot = std::make_shared<QWFolderSnapshot>(folder);
    {
        std::lock_guard lock(mutex_);
        currentFolderSnapshot_ = snapshot;
        if (isCancelled())
            snapshot->cancel();
    }
    QWFileNodePtr root = snapshot->snapShotAndChildren();
    std::lock_guard lock(mutex_);
    currentFolderSnapshot_.reset();
    return {std::move(snapshot), std::move(root)};
}

bool QWIndexFolderSyncer::storeIsOpen() const
{
    if (QWIndexFolderDBEngine::IndexFolderDBEngine().isOpen())
        return true;
    LogMessage(kLogTag, 0, QStringLiteral("the watched-folder store is not open; %@ is not synced"), path_);
    return false;
}

// A walk tells of the folder's documents only when its root was read and,
// once the walk is over, the folder still lies on the file system it was
// synced on: the empty mount point a disk leaves behind, or another file
// system's folder at its path, does not hold them.
bool QWIndexFolderSyncer::readInPlace(const QWFolderSnapshot &snapshot) const
{
    return snapshot.rootWasRead() && FolderMount::isOnItsMount(path_, mountRoot_);
}

bool QWIndexFolderSyncer::syncWhole(bool postWholeTree)
{
    if (!storeIsOpen())
        return true;
    const quint64 actionsBeforeWalk = actionsAdded();
    const auto [snapshot, root] = walk(path_);
    if (postWholeTree)
        postTree(root);
    if (isCancelled())
        return false;
    if (snapshot->rootIsInLibrary()) {
        LogMessage(kLogTag, 0, QStringLiteral("%@ lies inside the library folder and is not synced"), path_);
        return true;
    }
    if (!readInPlace(*snapshot)) {
        // A drive not mounted or a folder taken away says nothing of its
        // documents: they stay as they are.
        LogMessage(kLogTag, 0,
            QStringLiteral("%@ cannot be read or is not on its disk; its documents are left as they are"), path_);
        return true;
    }
    bool watchedWhole = true;
    const QStringList changed = foldersChangedDuringWalk(actionsBeforeWalk, &watchedWhole);
    if (!watchedWhole)
        return syncWholeLookingTwice(root, snapshot->unreadableFolders(), changed);
    holdForNextPass(pushChanges({root}, snapshot->unreadableFolders(), goneUnlessChangedAbove(changed)));
    return true;
}

// No change is heard of in the folders the watch limit leaves unwatched, so
// a document moved between two of them while they were walked goes
// unnoticed. What the walk did not find is taken for removed only when a
// second walk does not find it either.
bool QWIndexFolderSyncer::syncWholeLookingTwice(
    const QWFileNodePtr &root, const QStringList &unreadable, QStringList changed)
{
    QWFolderSnapshotAnalytics firstLook({root}, unreadable);
    firstLook.setGoneMayBeRemoved(QWFolderSnapshotAnalytics::noGoneRemoved());
    if (!firstLook.analyticsWithChunkCompletedBlock([](IndexFolderAnalyticsChunk) {}))
        return true;
    if (firstLook.heldGone().empty()) {
        holdForNextPass(pushChanges({root}, unreadable, {}));
        return true;
    }
    QSet<ObjectID> goneAtFirst;
    for (const RememberedFile &record : firstLook.heldGone())
        goneAtFirst.insert(record.id);
    const quint64 actionsBeforeWalk = actionsAdded();
    const auto [snapshot, again] = walk(path_);
    if (isCancelled())
        return false;
    if (!readInPlace(*snapshot))
        return true;
    changed += foldersChangedDuringWalk(actionsBeforeWalk);
    const GoneRule unlessChanged = goneUnlessChangedAbove(changed);
    holdForNextPass(pushChanges({again}, snapshot->unreadableFolders(),
        [&](const RememberedFile &record) { return goneAtFirst.contains(record.id) && unlessChanged(record); }));
    return true;
}

// Only the changed folders are walked and compared, so that a change costs
// what its folder holds rather than what the whole watched folder holds.
// While part of the tree is unwatched, a document that left them may lie in
// a folder no event names: it stays until a pass over the whole folder
// finds it moved or gone.
bool QWIndexFolderSyncer::syncFolders(const QStringList &folders)
{
    if (!storeIsOpen())
        return true;
    // A change reported since the folders were taken is not among them.
    const quint64 actionsBeforeWalk = actionsWhenTaken_;
    std::vector<QWFileNodePtr> roots;
    QStringList unreadable;
    for (const QString &folder : folders) {
        const auto [snapshot, root] = walk(folder);
        if (isCancelled())
            return false;
        // Gone or unreadable since it changed: the whole folder decides.
        if (!readInPlace(*snapshot))
            return syncWhole(false);
        unreadable += snapshot->unreadableFolders();
        roots.push_back(root);
    }
    bool watchedWhole = true;
    const QStringList changed = foldersChangedDuringWalk(actionsBeforeWalk, &watchedWhole);
    const std::vector<RememberedFile> held = pushChanges(std::move(roots), unreadable,
        watchedWhole ? goneUnlessChangedAbove(changed) : QWFolderSnapshotAnalytics::noGoneRemoved());
    holdForNextPass(watchedWhole ? held : std::vector<RememberedFile>());
    return true;
}

// The next pass walks the folders of the documents a pass could not take
// for removed along with what it is asked for, so that it finds them moved
// or gone.
void QWIndexFolderSyncer::holdForNextPass(const std::vector<RememberedFile> &held)
{
    heldFolders_.clear();
    for (const RememberedFile &record : held)
        if (!heldFolders_.contains(record.folder))
            heldFolders_.append(record.folder);
}

// The gone documents that `goneMayBeRemoved` kept remembered are returned.
std::vector<RememberedFile> QWIndexFolderSyncer::pushChanges(
    std::vector<QWFileNodePtr> roots, const QStringList &unreadable, const GoneRule &goneMayBeRemoved)
{
    ObjectID recent;
    QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
        auto record = recordCast<DBRecent>(context.insertNewObjectForEntityForName(QStringLiteral("DBRecent")));
        if (!record)
            return;
        record->setDate(platform::clock::now());
        record->setType(0);
        recent = record->objectID();
    });

    if (!importQueue_) {
        importQueue_ = std::make_unique<platform::OperationQueue>(QStringLiteral("paperloft.indexfolder.push"));
        importQueue_->setMaxConcurrentOperationCount(1);
    }
    QWFolderSnapshotAnalytics analytics(std::move(roots), unreadable);
    analytics.setGoneMayBeRemoved(goneMayBeRemoved);
    analytics.setWatchedFolder(path_);
    analytics.analyticsWithChunkCompletedBlock([&](IndexFolderAnalyticsChunk chunk) {
        auto push = std::make_shared<IndexFolderImportDataPushObj>(std::move(chunk), recent, contentIndex_);
        push->setCompletionBlock([this] {
            std::lock_guard lock(mutex_);
            --pendingPushes_;
            wake_.notify_all();
        });
        {
            std::lock_guard lock(mutex_);
            ++pendingPushes_;
        }
        importQueue_->addOperation(push);
    });
    waitForPushes();
    return analytics.heldGone();
}

// Until every push has run, or at once on a cancel, which also cancels them.
void QWIndexFolderSyncer::waitForPushes()
{
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return pendingPushes_ == 0 || isCancelled(); });
        if (pendingPushes_ == 0)
            return;
    }
    importQueue_->cancelAllOperations();
    importQueue_->waitUntilAllOperationsAreFinished();
}

// The folder was taken out of the library: its documents go to the trash,
// to be deleted at the next start. Only the folder itself and what lies
// below it, never a sibling whose name begins like it; and never what
// another live folder still holds: the folder that contains this one, or a
// folder nested inside it.
void QWIndexFolderSyncer::markDocumentsAsGone()
{
    {
        std::lock_guard lock(mutex_);
        if (!markOnStop_)
            return;
    }
    const QString below = path_.endsWith(QLatin1Char('/')) ? path_ : path_ + QLatin1Char('/');
    QWCoreDataAction::saveDataWithBlockInBackgroundAndWait([&](ManagedObjectContext &context) {
        DataBaseEngine &engine = DataBaseEngine::dataBaseEngine();
        QStringList nested;
        for (const ManagedObjectPtr &object : engine.queryRecordByName(QStringLiteral("DBIndexFolder"),
                 Predicate::parse(QStringLiteral("isTrash == NO && path != %@"), {path_}), std::nullopt, &context)) {
            const QString other = object->valueForKey(QStringLiteral("path")).toString();
            if (platform::paths::isInsideFolder(path_, other))
                return;
            if (platform::paths::isInsideFolder(other, path_))
                nested.append(other);
        }
        const auto documents = engine.queryRecordByName(QStringLiteral("DBFileInfo"),
            Predicate::parse(QStringLiteral("isIndex == YES && (path == %@ || path BEGINSWITH %@)"), {path_, below}),
            std::nullopt, &context);
        for (const ManagedObjectPtr &object : documents) {
            auto *document = dynamic_cast<DBFileInfo *>(object.get());
            const auto heldElsewhere
                = [&](const QString &folder) { return platform::paths::isInsideFolder(document->path(), folder); };
            if (document && std::none_of(nested.begin(), nested.end(), heldElsewhere)) {
                document->setIsTrash(true);
                document->setIsNeedDelete(true);
            }
        }
    });
}

/*
 * Keeps the side bar's index-folder rows in step with the database and the disk. The notifications
 * registered in registerIndexFolderObservers add and remove folders and report when a sync starts,
 * when its sub-folder snapshot is ready and when it ends; each handler finds the folder's row
 * through candidateFolderNodes and updates its busy flag, count badge, children or the shown
 * documents. A folder is synced and listened to only when it is present on disk and no other
 * listed top folder contains it. File-system callbacks reach a shared SideBarFolderListener and
 * come back through forwardFolderEvent, which refreshes missing marks and syncs the owning folder.
 * listenedPaths_ records each registered path so it can be unregistered later.
 */
#include "database/DataBaseEngine.h"

#include "controls/FileManagerReveal.h"
#include "database/LibraryNotices.h"
#include "indexfolder/FSEventsListener.h"
#include "indexfolder/FolderMount.h"
#include "indexfolder/QWFileNode.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "logger/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/objectstore/Predicate.h"
#include "sidebar/SideBarDataSource.h"

#include <algorithm>

using platform::objectstore::ManagedObjectPtr;

namespace {

// Gives an empty string for a null node or for one whose data is not a DBIndexFolder, so such
// nodes sort first in topMostFolderNodes.
QString folderPathOf(const QWNode *node)
{
    auto folder = node ? node->dataRecord<DBIndexFolder>() : nullptr;
    return folder ? folder->path() : QString();
}

// The sync request for one item a caller reports changed.
QVariantMap fileAction(const char *type, bool isFolder, const QString &from, const QString &to = {})
{
    // ToPath is added only when a destination is passed: ("Rename", true, "/a/x", "/a/y") gives
    // four keys, while ("New", false, "/a/x") gives three.
    QVariantMap action {
        {QStringLiteral("ActionType"), QString::fromUtf8(type)},
        {QStringLiteral("IsFolder"), isFolder},
        {QStringLiteral("FromPath"), from},
    };
    if (!to.isEmpty())
        action.insert(QStringLiteral("ToPath"), to);
    return action;
}

} // namespace

// Hands the file-system listener's callbacks for the watched folders to the
// side bar, as sync requests of the folder that owns the path. Lives as long
// as the listener holds it; forgets the side bar when that goes first.
class SideBarFolderListener : public FSEventListenerDelegate {
public:
    explicit SideBarFolderListener(SideBarDataSource *owner)
        : owner_(owner)
    {
    }
    // Clears the owner so that send drops every later callback, even while the listener still
    // holds this object.
    void detach() { owner_ = nullptr; }

    void fileWasAdded(const QString &path) override { send(path, fileAction("New", false, path)); }
    void fileWasRemoved(const QString &path) override { send(path, fileAction("Remove", false, path)); }
    void fileWasRenamed(const QString &from, const QString &to) override
    {
        // The owning folder is looked up by the old path.
        send(from, fileAction("Rename", false, from, to));
    }
    void fileWasModified(const QString &path) override { send(path, fileAction("Modified", false, path)); }
    void directoryWasAdded(const QString &path) override { send(path, fileAction("New", true, path)); }
    void directoryWasRemoved(const QString &path) override { send(path, fileAction("Remove", true, path)); }
    void directoryWasRenamed(const QString &from, const QString &to) override
    {
        send(from, fileAction("Rename", true, from, to));
    }
    void directoryWasChange(const QString &path) override
    {
        // Unlike fileAction, this carries the path under Folder, with no IsFolder or FromPath.
        send(path,
            {{QStringLiteral("ActionType"), QStringLiteral("FolderWasChange")}, {QStringLiteral("Folder"), path}});
    }

private:
    void send(const QString &path, const QVariantMap &action)
    {
        if (owner_)
            owner_->forwardFolderEvent(path, action);
    }

    // A QPointer reads null once the side bar is destroyed, so callbacks stop even if detach was
    // never called.
    QPointer<SideBarDataSource> owner_;
};

void SideBarDataSource::registerIndexFolderObservers()
{
    // The listener is shared so that FSEventsListener can hold it too. It must exist before
    // listenTo or detachFolderListener runs.
    folderListener_ = std::make_shared<SideBarFolderListener>(this);
    auto &center = platform::NotificationCenter::defaultCenter();
    center.observe(
        this, QStringLiteral("AddIndexFolder"), [this](const platform::Notification &note) { onAddIndexFolder(note); });
    center.observe(this, QStringLiteral("RemoveIndexFolder"),
        [this](const platform::Notification &note) { onRemoveIndexFolder(note.object.toString()); });
    center.observe(this, IndexFolderSyncStart,
        [this](const platform::Notification &note) { onIndexFolderSyncStart(note.object); });
    center.observe(this, IndexFolderSyncNodeGeneratorFinished,
        [this](const platform::Notification &note) { onIndexFolderSyncNodeGeneratorFinished(note.object.toMap()); });
    center.observe(this, IndexFolderSyncFinished,
        [this](const platform::Notification &note) { onIndexFolderSyncFinished(note.object); });
}

void SideBarDataSource::onAddIndexFolder(const platform::Notification &notification)
{
    newIndexFolderByDicInfo(notification.object.toMap());
}

// Detaches first so events raised while paths are removed are dropped. It then unregisters every
// path that listenTo recorded.
void SideBarDataSource::detachFolderListener()
{
    folderListener_->detach();
    for (const QString &path : std::as_const(listenedPaths_))
        FSEventsListener::instance().removeListener(folderListener_, path);
    listenedPaths_.clear();
}

void SideBarDataSource::forwardFolderEvent(const QString &path, const QVariantMap &action)
{
    // Marks are refreshed even when no listed folder contains the path, so a folder that vanished
    // is flagged anyway.
    updateMissingMarks(path);
    if (auto folder = indexFolderByPath(path))
        QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder, action);
}

// A listed folder deleted or moved away, or whose disk was unmounted, shows
// its missing mark as soon as the change of the folder that held it, or of
// itself, is heard of; one that comes back loses it as soon, the change
// being synced as any other.
void SideBarDataSource::updateMissingMarks(const QString &changed)
{
    // Only folders inside the changed path are rechecked. For example, a change of /Volumes
    // rechecks /Volumes/Disk/Papers, while a change of /Users/a leaves it alone.
    for (QWNode *node : candidateFolderNodes()) {
        const auto folder = node->dataRecord<DBIndexFolder>();
        if (!folder || !platform::paths::isInsideFolder(folder->path(), changed))
            continue;
        const bool missing = !FolderMount::isPresent(*folder);
        // The mark is set only when it actually differs.
        if (node->boolShowWarning() != missing)
            node->setBoolShowWarning(missing);
    }
}

std::vector<QWNode *> SideBarDataSource::candidateFolderNodes() const
{
    std::vector<QWNode *> nodes;
    // Takes only the direct index-folder children of the three sections, iCloud included, so
    // sub-folder rows are never candidates.
    for (QWNode *section : {indexFolderNode_.get(), sourceFolderNode_.get(), iCloudNode_.get()}) {
        for (const QWNodePtr &child : section->children()) {
            if (child->nodeType() == QWNodeTypeIndexFolder)
                nodes.push_back(child.get());
        }
    }
    return nodes;
}

// The folders no other listed folder contains, by path.
std::vector<QWNode *> SideBarDataSource::topMostFolderNodes(std::vector<QWNode *> nodes) const
{
    // With plain string order, a path sorts before every path that has it as a prefix, so the
    // front node is always a top folder. For example, /a, /a/b and /c give /a and then /c.
    std::stable_sort(
        nodes.begin(), nodes.end(), [](QWNode *a, QWNode *b) { return folderPathOf(a) < folderPathOf(b); });
    std::vector<QWNode *> tops;
    while (!nodes.empty()) {
        QWNode *taken = nodes.front();
        const QString path = folderPathOf(taken);
        // The loop ends only because a path counts as inside itself, so taken and any duplicate of
        // its path are erased on each pass.
        std::erase_if(nodes, [&](QWNode *node) { return platform::paths::isInsideFolder(folderPathOf(node), path); });
        tops.push_back(taken);
    }
    return tops;
}

QWNode *SideBarDataSource::newIndexFolderByDicInfo(const QVariantMap &info)
{
    const QVariant pathValue = info.value(QStringLiteral("Path"));
    const QUrl url = pathValue.toUrl();
    // The path may arrive as a file URL or as plain text. A URL that is not a local file is read
    // as text.
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathValue.toString();
    const QString type = info.value(QStringLiteral("Type")).toString();
    // A missing database context is also refused, with the same log line.
    if (path.isEmpty() || type.isEmpty() || !DataBaseEngine::dataBaseEngine().context()) {
        LogMessage(QStringLiteral("SideBar"), 0, QStringLiteral("an index folder without path or type was not added"));
        return nullptr;
    }
    std::shared_ptr<DBIndexFolder> folder;
    // The record is inserted and filled before the watch list is rebuilt below, which reads every
    // folder back from the store.
    QWCoreDataAction::saveDataWithBlock([&](platform::objectstore::ManagedObjectContext &context) {
        folder = recordCast<DBIndexFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setType(type);
        folder->setTitle(info.value(QStringLiteral("Title")).toString());
        folder->setPath(path);
    });
    QStringList watchPaths;
    QWCoreDataAction::lookupWithBlock([&](platform::objectstore::ManagedObjectContext &context) {
        // Every folder not in the trash that has a path is passed to reloadWatchPaths, not only
        // the new one.
        for (const ManagedObjectPtr &object :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBIndexFolder"),
                platform::objectstore::predicateWithFormat(QStringLiteral("isTrash == NO")), std::nullopt, &context)) {
            const QString watched = recordCast<DBIndexFolder>(object)->path();
            if (!watched.isEmpty())
                watchPaths.append(watched);
        }
    });
    FSEventsListener::instance().reloadWatchPaths(watchPaths);

    auto node = QWNode::create(folder->title(), QWNodeTypeIndexFolder);
    node->setData(ManagedObjectPtr(folder));
    dressNode(*node);
    // Type "Folder" goes under indexFolderNode_, "iCloud" under iCloudNode_, and any other type
    // under sourceFolderNode_.
    QWNode *section = type == QLatin1String("Folder") ? indexFolderNode_.get()
        : type == QLatin1String("iCloud")             ? iCloudNode_.get()
                                                      : sourceFolderNode_.get();
    section->addChild(node);
    updateRootNodeStatus();
    expandNode(indexFolderNode_.get());
    expandNode(sourceFolderNode_.get());
    // This may only mark the row or do nothing, when the folder is missing or lies inside another
    // listed folder.
    syncIndexFolderByNode(folder);
    return node.get();
}

void SideBarDataSource::refreashAllIndexFolder()
{
    std::vector<QWNode *> nodes;
    // iCloud rows are kept out of the top-folder pruning below and are all synced.
    for (QWNode *section : {indexFolderNode_.get(), sourceFolderNode_.get()}) {
        for (const QWNodePtr &child : section->children()) {
            if (child->nodeType() == QWNodeTypeIndexFolder)
                nodes.push_back(child.get());
        }
    }
    if (nodes.empty())
        return;
    std::vector<QWNode *> kept;
    for (QWNode *node : topMostFolderNodes(nodes)) {
        // A folder missing at start is listened to for its return.
        if (!node->boolShowWarning())
            kept.push_back(node);
        else
            listenTo(folderPathOf(node));
    }
    for (const QWNodePtr &child : iCloudNode_->children())
        kept.push_back(child.get());
    // Each folder still passes syncIndexFolderByNode's own presence and nesting checks.
    for (QWNode *node : kept)
        syncIndexFolderByNode(node->dataRecord<DBIndexFolder>());
}

void SideBarDataSource::syncIndexFolderByNode(const std::shared_ptr<DBIndexFolder> &folder)
{
    if (!folder)
        return;
    const QString path = folder->path();
    QWNode *own = nodeByIndexFolder(folder.get());
    // A folder that is not present gets its warning mark and is neither listened to nor synced.
    if (!FolderMount::isPresent(*folder)) {
        if (own)
            own->setBoolShowWarning(true);
        return;
    }
    // A folder inside another top folder is left to that folder's listener. For example, /a/b is
    // skipped while /a is listed. Excluding own keeps a top folder from skipping itself.
    if (indexFolderNode_->childCount() > 0 || sourceFolderNode_->childCount() > 0) {
        for (QWNode *top : topMostFolderNodes(candidateFolderNodes())) {
            if (top != own && platform::paths::isInsideFolder(path, folderPathOf(top)))
                return;
        }
    }
    listenTo(path);
    // TopLevel replaces the per-item actions that the listener sends.
    QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
        folder, {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
}

void SideBarDataSource::listenTo(const QString &path)
{
    // Empty and already-listened paths are ignored, so each path is added to FSEventsListener
    // once.
    if (path.isEmpty() || listenedPaths_.contains(path))
        return;
    FSEventsListener::instance().addListener(folderListener_, path);
    listenedPaths_.append(path);
}

QWNode *SideBarDataSource::nodeByIndexFolder(const DBIndexFolder *folder) const
{
    if (!folder)
        return nullptr;
    const auto id = folder->objectID();
    for (QWNode *node : candidateFolderNodes()) {
        auto record = node->dataRecord<DBIndexFolder>();
        // Matches by pointer, or by a non-null objectID, so another instance of the same record
        // still finds its row.
        if (record.get() == folder || (!id.isNull() && record && record->objectID() == id))
            return node;
    }
    return nullptr;
}

std::shared_ptr<DBIndexFolder> SideBarDataSource::indexFolderByPath(const QString &path) const
{
    // Returns the first candidate in section order whose path contains `path`. With nested folders
    // listed, that can be either the inner or the outer one.
    for (QWNode *node : candidateFolderNodes()) {
        if (platform::paths::isInsideFolder(path, folderPathOf(node)))
            return node->dataRecord<DBIndexFolder>();
    }
    return nullptr;
}

void SideBarDataSource::onRemoveIndexFolder(const QString &path)
{
    std::vector<QWNode *> matches;
    for (QWNode *node : candidateFolderNodes()) {
        // Only exact path matches count; an empty path matches nothing.
        if (!path.isEmpty() && folderPathOf(node) == path)
            matches.push_back(node);
    }
    if (matches.empty())
        return;
    // A removed row that was selected, or held the selected one, leaves the
    // selection to Documents rather than to nothing.
    bool selectionRemoved = false;
    // Walks up from the selected row, so a selected sub-folder row of a removed folder counts too.
    for (const QWNode *shown = selectedNode(); shown && !selectionRemoved; shown = shown->parent())
        selectionRemoved = std::find(matches.begin(), matches.end(), shown) != matches.end();
    for (QWNode *node : matches) {
        // The node may be the last owner of its record.
        const QWNodePtr held = node->shared_from_this();
        const auto folder = node->dataRecord<DBIndexFolder>();
        node->removeFromParentNode();
        // The record is read before the row is detached, and it is kept alive by held until the
        // manager has stopped it.
        QWIndexFolderManager::IndexFolderManager().stopIndexFolder(folder);
    }
    // Only a path that listenTo registered is unregistered. A nested folder that was never
    // listened to leaves the listener untouched.
    if (listenedPaths_.removeAll(path) > 0)
        FSEventsListener::instance().removeListener(folderListener_, path);
    updateRootNodeStatus();
    if (selectionRemoved)
        selectNode(documentsNode());
    else if (QWNode *shown = selectedNode())
        // Its documents may have counted the folder's, which went with it.
        emit shownDocumentsChanged(shown);
    platform::NotificationCenter::defaultCenter().post(librarynotice::kRefreshItemCountNotification);
}

void SideBarDataSource::onIndexFolderSyncStart(const QVariant &object)
{
    if (QWNode *node = nodeByIndexFolder(object.value<std::shared_ptr<DBIndexFolder>>().get())) {
        node->setIsBusy(true);
        // The badge is cleared until the snapshot reports a count.
        node->setRightNumber(0);
    }
}

void SideBarDataSource::onIndexFolderSyncNodeGeneratorFinished(const QVariantMap &info)
{
    const auto folder = info.value(QStringLiteral("IndexFolder")).value<std::shared_ptr<DBIndexFolder>>();
    QWNode *node = nodeByIndexFolder(folder.get());
    if (!node)
        return;
    const auto fileNode = info.value(QStringLiteral("FileNode")).value<std::shared_ptr<const QWFileNode>>();
    // The iCloud "Photo Stream" row never gets sub-folders. Neither does a folder whose report
    // carries no file node; its old sub-rows are cleared.
    const bool photoStream = node->parent() == iCloudNode_.get() && node->title() == QLatin1String("Photo Stream");
    if (photoStream || !fileNode) {
        node->setChildren({});
        return;
    }
    rebuildSubFolders(*node, *fileNode);
    // The badge counts only the files directly in the snapshot's top node.
    node->setRightNumber(qint64(fileNode->fileNodes().size()));
}

// Builds the whole sub-tree apart from the view, without recursion (a
// snapshot may nest deeply), and hands it over in one replacement.
void SideBarDataSource::rebuildSubFolders(QWNode &node, const QWFileNode &fileNode)
{
    // Each sub-row is created from its folder's path, and its badge counts that folder's own
    // files.
    auto makeNode = [this](const QWFileNode &folder) {
        auto sub = QWNode::createWithSubIndexFolder(folder.path());
        sub->setRightNumber(qint64(folder.fileNodes().size()));
        dressNode(*sub);
        return sub;
    };
    std::vector<QWNodePtr> top;
    // Rows are attached to parents that are not yet in the tree. Parents are popped last-first,
    // but each parent's children are appended in source order, so sibling order is kept.
    std::vector<std::pair<QWNode *, const QWFileNode *>> pending;
    for (const auto &folder : fileNode.folderNodes()) {
        top.push_back(makeNode(*folder));
        pending.emplace_back(top.back().get(), folder.get());
    }
    while (!pending.empty()) {
        const auto [parent, source] = pending.back();
        pending.pop_back();
        for (const auto &folder : source->folderNodes()) {
            auto sub = makeNode(*folder);
            parent->addChild(sub);
            pending.emplace_back(sub.get(), folder.get());
        }
    }
    node.setChildren(std::move(top));
}

void SideBarDataSource::onIndexFolderSyncFinished(const QVariant &object)
{
    QWNode *node = nodeByIndexFolder(object.value<std::shared_ptr<DBIndexFolder>>().get());
    if (node)
        node->setIsBusy(false);
    // The folder's own node, and the nodes that list every document or every
    // batch, show what the sync inserted: the one shown is shown again.
    QWNode *shown = selectedNode();
    // While a tag popover is open, the shown list is not refreshed. An unset callback counts as
    // closed.
    const bool popoverOpen = tagPopoversOpen_ && tagPopoversOpen_();
    if (shown && !popoverOpen && (shown == node || shown == documentsNode_.get() || shown == recentNode_.get()))
        emit shownDocumentsChanged(shown);
    platform::NotificationCenter::defaultCenter().post(
        librarynotice::kRefreshItemCountNotification, QStringLiteral("IndexFolder"));
}

void SideBarDataSource::revealNode(const QWNode *node)
{
    if (!node)
        return;
    QString folder;
    // Only index-folder rows and sub-folder rows can be revealed; sub-folder rows are read through
    // dataString.
    if (node->nodeType() == QWNodeTypeIndexFolder)
        folder = folderPathOf(node);
    else if (node->nodeType() == QWNodeTypeSubIndexFolder)
        folder = node->dataString();
    else
        return;
    // Told later, when the side bar may be gone.
    revealInFileManagerOrTell({folder}, [guard = QPointer<SideBarDataSource>(this)](const QString &message) {
        if (guard)
            emit guard->noticeRequested(message);
    });
}

/*
 * Watches the index folders through one file-system event stream and tells registered listeners
 * which folders changed. The single instance lives in a static pointer that the first instance()
 * call creates and destroy() frees; the static watchesWholeTree and deliverPendingChanges never
 * create it. reloadWatchPaths replaces the stream, whose batches reach handleEvents; handleEvents
 * reduces them to folders and routes each one through listenerByPath to the listeners registered
 * on a folder that holds it.
 */
#include "indexfolder/FSEventsListener.h"

#include "database/DBHelper.h"
#include "import/QWFileFormatManager.h"
#include "logger/Logger.h"
#include "platform/fileinfo/FolderHandle.h"
#include "platform/foundation/Paths.h"

#include <QSet>

using namespace platform::fsevents;
using platform::paths::isInsideFolder;

namespace {

std::unique_ptr<FSEventsListener> &sharedListener()
{
    static std::unique_ptr<FSEventsListener> listener;
    return listener;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For example, "/w/a.pdf" gives "/w", while "/a" and a path with no slash both give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A change of a folder's list of hidden names is a change of what the folder shows.
bool isHiddenList(const QString &path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is compared.
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1)
        == QLatin1String(platform::fileinfo::kHiddenListName);
}

} // namespace

FSEventsListener &FSEventsListener::instance()
{
    std::unique_ptr<FSEventsListener> &listener = sharedListener();
    if (!listener)
        listener.reset(new FSEventsListener());
    return *listener;
}

void FSEventsListener::destroy()
{
    sharedListener().reset();
}

// Read only here, so a later change of the library folder is not seen by this instance.
FSEventsListener::FSEventsListener()
    : libraryPath_(DBHelper::libraryFolder())
{
}

FSEventsListener::~FSEventsListener() = default;

void FSEventsListener::reloadWatchPaths(const QStringList &paths)
{
    // The old stream is dropped before anything else, so an empty list leaves nothing watched.
    mFileStream_.reset();
    if (paths.isEmpty())
        return;
    StreamOptions options;
    options.excludedFolders = {libraryPath_};
    mFileStream_ = std::make_unique<EventStream>(
        paths, [this](const std::vector<Event> &events) { handleEvents(events); }, options);
    QString error;
    if (!mFileStream_->start(&error)) {
        LogMessage(QStringLiteral("FSEvents"), 0, QStringLiteral("cannot watch the index folders: %@"), error);
        // After a failed start no stream remains, so waitForWatches and watchesWholeTree both
        // report true.
        mFileStream_.reset();
    }
}

bool FSEventsListener::waitForWatches(std::chrono::milliseconds timeout) const
{
    return !mFileStream_ || mFileStream_->waitForWatches(timeout);
}

bool FSEventsListener::watchesWholeTree(const QString &path)
{
    const std::unique_ptr<FSEventsListener> &listener = sharedListener();
    return !listener || !listener->mFileStream_ || listener->mFileStream_->watchesWholeTree(path);
}

void FSEventsListener::deliverPendingChanges()
{
    const std::unique_ptr<FSEventsListener> &listener = sharedListener();
    if (listener && listener->mFileStream_)
        listener->mFileStream_->deliverNow();
}

QString FSEventsListener::formatPath(const QString &path)
{
    // Strips one trailing slash: "/w/sub/" becomes "/w/sub", and "/" becomes an empty key.
    return path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

void FSEventsListener::addListener(const ListenerPtr &listener, const QString &path)
{
    const QString key = formatPath(path);
    auto it = mListeners_.find(key);
    if (it == mListeners_.end()) {
        mListeners_.insert(key, {listener});
        // keyOrder_ keeps the order in which keys were first registered, and listeners are called
        // in that order.
        keyOrder_.append(key);
        return;
    }
    if (std::find(it->begin(), it->end(), listener) == it->end())
        it->push_back(listener);
}

void FSEventsListener::removeListener(const ListenerPtr &listener, const QString &path)
{
    const auto it = mListeners_.find(formatPath(path));
    // The key stays registered even when its list becomes empty; it then contributes no listener.
    if (it != mListeners_.end())
        it->erase(std::remove(it->begin(), it->end(), listener), it->end());
}

// A folder holds a path when the path is the folder or lies below it:
// "/Reports2" is not inside "/Reports".
std::vector<FSEventsListener::ListenerPtr> FSEventsListener::listenerByPath(const QString &path) const
{
    std::vector<ListenerPtr> found;
    // A listener registered on two folders that both hold the path is returned twice and so is
    // told twice.
    for (const QString &key : keyOrder_)
        if (isInsideFolder(path, key))
            for (const ListenerPtr &listener : mListeners_.value(key))
                found.push_back(listener);
    return found;
}

template<typename Call> void FSEventsListener::forward(const QString &path, Call &&call)
{
    // Iterates a collected copy, so listeners added or removed during the calls do not change this
    // delivery.
    for (const ListenerPtr &listener : listenerByPath(path))
        call(*listener);
}

void FSEventsListener::fileWasAdded(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.fileWasAdded(path); });
}

void FSEventsListener::fileWasRemoved(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.fileWasRemoved(path); });
}

void FSEventsListener::fileWasRenamed(const QString &from, const QString &to)
{
    // A rename is routed by its old path only.
    forward(from, [&](FSEventListenerDelegate &listener) { listener.fileWasRenamed(from, to); });
}

void FSEventsListener::fileWasModified(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.fileWasModified(path); });
}

void FSEventsListener::directoryWasAdded(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.directoryWasAdded(path); });
}

void FSEventsListener::directoryWasRemoved(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.directoryWasRemoved(path); });
}

void FSEventsListener::directoryWasRenamed(const QString &from, const QString &to)
{
    forward(from, [&](FSEventListenerDelegate &listener) { listener.directoryWasRenamed(from, to); });
}

void FSEventsListener::directoryWasChange(const QString &path)
{
    forward(path, [&](FSEventListenerDelegate &listener) { listener.directoryWasChange(path); });
}

// Every changed folder of the batch is told once: the folder holding a
// changed item, or the folder itself when its whole tree must be looked at
// again (events lost, a root gone, a folder just watched).
void FSEventsListener::handleEvents(const std::vector<Event> &events)
{
    const QWFileFormatManager &kinds = QWFileFormatManager::fileFormatManager();
    QStringList changed;
    QSet<QString> seen;
    for (const Event &event : events) {
        // Changes inside the library folder are ignored; this check runs only when that folder is
        // known.
        if (!libraryPath_.isEmpty() && isInsideFolder(event.path, libraryPath_))
            continue;
        // A file event counts only for a supported format or the hidden-names list, unless its
        // subtree must be rescanned.
        if ((event.flags & kItemIsFile) && !(event.flags & kMustScanSubDirs) && !isHiddenList(event.path)
            && !kinds.checkFileIsSupportByFilePath(event.path))
            continue;
        const QString folder = (event.flags & kMustScanSubDirs) ? event.path : parentOf(event.path);
        // Each folder is kept once, in first-seen order: "/w/a.pdf" and "/w/b.pdf" yield one
        // change of "/w", while a rescan event on "/w/sub" reports "/w/sub" itself.
        if (!seen.contains(folder)) {
            seen.insert(folder);
            changed.append(folder);
        }
    }
    for (const QString &folder : std::as_const(changed))
        directoryWasChange(folder);
}

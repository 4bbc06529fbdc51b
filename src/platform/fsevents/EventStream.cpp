#include "platform/fsevents/EventStream.h"

#include "platform/fileinfo/FolderHandle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace platform::fsevents {

using fileinfo::FolderHandle;
using fileinfo::FolderHandlePtr;

namespace {

const QString kLogTag = QStringLiteral("FSEvents");
// How long the first change after a quiet spell waits for its companions.
constexpr std::chrono::milliseconds kSettle {10};

// A file being written is reported once, when it is closed.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

QByteArray withoutTrailingSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == '/');
}

QString decoded(const QByteArray &path)
{
    return QFile::decodeName(path);
}

bool isFolderAt(const QByteArray &path)
{
    struct stat status { };
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<dev_t> deviceAt(const QByteArray &path)
{
    struct stat status { };
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return status.st_dev;
}

// The nearest folder above `path` that exists: where a gone root may come back.
QByteArray nearestExistingAncestor(QByteArray path)
{
    while (path.size() > 1) {
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
        if (isFolderAt(path))
            return path;
    }
    return QByteArray("/");
}

// Added to whatever watch the folder already has, never narrowing it.
constexpr quint32 kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// The smallest per-user watch limit that applies here: the system's, or
// that of the user namespace the process runs in.
QString watchLimitText()
{
    qint64 limit = -1;
    for (const char *file : {"/proc/sys/fs/inotify/max_user_watches", "/proc/sys/user/max_inotify_watches"}) {
        QFile source(QString::fromLatin1(file));
        bool ok = false;
        const qint64 value = source.open(QIODevice::ReadOnly) ? source.readAll().trimmed().toLongLong(&ok) : -1;
        if (ok && (limit < 0 || value < limit))
            limit = value;
    }
    return limit < 0 ? QStringLiteral("unknown") : QString::number(limit);
}

quint32 flagsOfEvent(quint32 mask)
{
    quint32 flags = (mask & IN_ISDIR) ? kItemIsDir : kItemIsFile;
    if (mask & IN_CREATE)
        flags |= kItemCreated;
    if (mask & IN_DELETE)
        flags |= kItemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
        flags |= kItemRenamed;
    if (mask & IN_CLOSE_WRITE)
        flags |= kItemModified;
    if (mask & IN_ATTRIB)
        flags |= kItemInodeMetaMod;
    return flags;
}

} // namespace

struct EventStream::State : std::enable_shared_from_this<EventStream::State> {
    QList<QByteArray> roots;
    QList<QByteArray> excluded;
    EventHandler handler;
    StreamOptions options;
    int fd = -1;
    std::atomic<bool> stopped {false};
    dispatch::QueuePtr walker;

    // Shared with the walker.
    mutable std::mutex mutex;
    mutable std::condition_variable walksDone;
    QHash<int, QByteArray> folderOfWatch;
    int pendingWalks = 0;
    QSet<QByteArray> limitedRoots;

    // Main thread only.
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> flushTimer;
    QElapsedTimer lastFlush;
    std::unique_ptr<QTimer> limitTimer;
    // Roots gone from their paths, and the watches on the folders above
    // them through which their return is heard of.
    QSet<QByteArray> absentRoots;
    QHash<int, QByteArray> ancestorOfWatch;
    // The device each root at its path was last found on.
    QHash<QByteArray, dev_t> rootDevice;
    int mountsFd = -1;
    std::unique_ptr<QSocketNotifier> mountsNotifier;
    QHash<QByteArray, quint32> batch;
    std::vector<QByteArray> batchOrder;

    ~State()
    {
        if (mountsFd >= 0)
            ::close(mountsFd);
        if (fd >= 0)
            ::close(fd);
    }

    bool isExcluded(const QByteArray &path) const
    {
        return std::any_of(
            excluded.begin(), excluded.end(), [&](const QByteArray &folder) { return isInside(path, folder); });
    }

    QByteArray rootOf(const QByteArray &path) const
    {
        for (const QByteArray &root : roots)
            if (isInside(path, root))
                return root;
        return {};
    }

    // ------------------------------------------------------------ walker

    // Runs `work` on the walker; waitForWatches() waits for it.
    void queueOnWalker(std::function<void(State &)> work)
    {
        {
            std::lock_guard lock(mutex);
            ++pendingWalks;
        }
        dispatch::async(walker, [self = shared_from_this(), work = std::move(work)] {
            if (!self->stopped)
                work(*self);
            std::lock_guard lock(self->mutex);
            if (--self->pendingWalks == 0)
                self->walksDone.notify_all();
        });
    }

    void queueWalk(const QByteArray &folder, bool reportWhenPlaced, quint32 flags = kMustScanSubDirs | kItemIsDir)
    {
        queueOnWalker([folder, reportWhenPlaced, flags](State &self) {
            if (self.walk(folder) && reportWhenPlaced)
                self.reportOnMain(folder, flags);
        });
    }

    // Folders moved while events were lost still carry their old paths, and
    // folders made meanwhile are unwatched: the table is taken again from
    // the tree as it is now, and the roots are reported once it is.
    void queueRebuild()
    {
        queueOnWalker([](State &self) {
            QHash<int, QByteArray> fresh;
            bool whole = true;
            for (const QByteArray &root : std::as_const(self.roots))
                whole = self.walk(root, &fresh) && whole;
            self.takeWatchTable(fresh, whole);
            for (const QByteArray &root : std::as_const(self.roots))
                self.reportOnMain(root, kMustScanSubDirs | kItemIsDir);
        });
    }

    // A whole walk met every watch still in the tree: the others watch
    // folders moved out of it. A walk cut short only corrects what it met.
    void takeWatchTable(const QHash<int, QByteArray> &fresh, bool whole)
    {
        std::lock_guard lock(mutex);
        if (!whole) {
            folderOfWatch.insert(fresh);
            return;
        }
        for (auto it = folderOfWatch.constBegin(); it != folderOfWatch.constEnd(); ++it)
            if (!fresh.contains(it.key()))
                ::inotify_rm_watch(fd, it.key());
        folderOfWatch = fresh;
    }

    struct PendingFolder {
        FolderHandlePtr parent;
        QByteArray name;
        QByteArray path;
    };

    // Places a watch on the folder and every folder below it, depth first
    // and without recursion so that no depth of tree exhausts the stack, and
    // records them in the table, or in `fresh` when one is given. False when
    // the walk was cut short by the watch limit or a stop.
    bool walk(const QByteArray &start, QHash<int, QByteArray> *fresh = nullptr)
    {
        if (isExcluded(start)) {
            log(kLogTag, LogNotice,
                QStringLiteral("not watching %1: it lies in an excluded folder").arg(decoded(start)));
            return true;
        }
        QString error;
        FolderHandlePtr top = FolderHandle::open(start, &error);
        if (!top) {
            log(kLogTag, LogNotice, QStringLiteral("cannot watch %1: %2").arg(decoded(start), error));
            return true;
        }
        std::vector<PendingFolder> pending;
        if (!watchFolder(top, start, pending, fresh))
            return false;
        while (!pending.empty()) {
            if (stopped)
                return false;
            PendingFolder next = std::move(pending.back());
            pending.pop_back();
            FolderHandlePtr handle = FolderHandle::openChild(next.parent, next.name);
            next.parent.reset();
            if (handle && !watchFolder(handle, next.path, pending, fresh))
                return false;
        }
        return true;
    }

    bool watchFolder(const FolderHandlePtr &handle, const QByteArray &path, std::vector<PendingFolder> &pending,
        QHash<int, QByteArray> *fresh)
    {
        const int wd = ::inotify_add_watch(fd, handle->procPath().constData(), kWatchMask);
        if (wd < 0) {
            if (errno == ENOSPC) {
                limitReached(rootOf(path));
                return false;
            }
            log(kLogTag, LogNotice,
                QStringLiteral("cannot watch %1: %2").arg(decoded(path), QString::fromLocal8Bit(std::strerror(errno))));
            return true;
        }
        if (!recordWatch(wd, path, fresh))
            return true;
        queueSubFolders(handle, path, pending);
        return true;
    }

    // The same folder reached by a second path (a bind mount of an ancestor)
    // is watched once and not walked again: false for it.
    bool recordWatch(int wd, const QByteArray &path, QHash<int, QByteArray> *fresh)
    {
        std::unique_lock lock(mutex, std::defer_lock);
        if (!fresh)
            lock.lock();
        QHash<int, QByteArray> &table = fresh ? *fresh : folderOfWatch;
        const auto known = table.constFind(wd);
        if (known != table.constEnd() && *known != path)
            return false;
        table.insert(wd, path);
        return true;
    }

    void queueSubFolders(const FolderHandlePtr &handle, const QByteArray &path, std::vector<PendingFolder> &pending)
    {
        std::vector<FolderHandle::Entry> entries;
        if (!handle->entries(entries))
            return;
        const QSet<QByteArray> hidden = handle->hiddenNames();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->name.startsWith('.') || hidden.contains(it->name) || !isFolderEntry(*handle, *it))
                continue;
            if (!fileinfo::nameRoundTrips(it->name)) {
                log(kLogTag, LogNotice,
                    QStringLiteral("not watching a folder in %1 whose name is not valid text").arg(decoded(path)));
                continue;
            }
            const QByteArray child = path + '/' + it->name;
            if (!isExcluded(child))
                pending.push_back({handle, it->name, child});
        }
    }

    static bool isFolderEntry(const FolderHandle &folder, const FolderHandle::Entry &entry)
    {
        if (entry.type != DT_UNKNOWN)
            return entry.type == DT_DIR;
        struct stat status { };
        return folder.statEntry(entry.name, status) && S_ISDIR(status.st_mode);
    }

    void limitReached(const QByteArray &root)
    {
        {
            std::lock_guard lock(mutex);
            if (limitedRoots.contains(root))
                return;
            limitedRoots.insert(root);
        }
        log(kLogTag, LogError,
            QStringLiteral("cannot watch every folder of %1: the limit of %2 watches per user is reached; "
                           "changes there are looked for every %3 seconds")
                .arg(decoded(root), watchLimitText(), QString::number(options.unwatchedRootInterval.count() / 1000)));
        std::weak_ptr<State> weak = weak_from_this();
        dispatch::async(dispatch::mainQueue(), [weak] {
            if (const auto self = weak.lock(); self && !self->stopped)
                self->startLimitTimer();
        });
    }

    void reportOnMain(const QByteArray &path, quint32 flags)
    {
        std::weak_ptr<State> weak = weak_from_this();
        dispatch::async(dispatch::mainQueue(), [weak, path, flags] {
            if (const auto self = weak.lock(); self && !self->stopped)
                self->add(path, flags);
        });
    }

    // ------------------------------------------------------------ main thread

    void startLimitTimer()
    {
        if (limitTimer)
            return;
        limitTimer = std::make_unique<QTimer>();
        limitTimer->setInterval(int(options.unwatchedRootInterval.count()));
        QObject::connect(limitTimer.get(), &QTimer::timeout, [this] {
            QSet<QByteArray> limited;
            {
                std::lock_guard lock(mutex);
                limited = limitedRoots;
            }
            for (const QByteArray &root : std::as_const(limited))
                add(root, kMustScanSubDirs | kItemIsDir);
        });
        limitTimer->start();
    }

    void add(const QByteArray &path, quint32 flags)
    {
        auto it = batch.find(path);
        if (it == batch.end()) {
            batch.insert(path, flags);
            batchOrder.push_back(path);
        } else {
            *it |= flags;
        }
        if (!flushTimer->isActive())
            flushTimer->start(int(delayBeforeFlush().count()));
    }

    // A change after a quiet spell goes out once the rest of its operation
    // (the two halves of a rename, a save's write and rename) has come in;
    // changes after it wait until the latency has passed since the last
    // batch, so that a burst still makes one batch per latency.
    std::chrono::milliseconds delayBeforeFlush() const
    {
        const std::chrono::milliseconds sinceLast(lastFlush.isValid() ? lastFlush.elapsed() : options.latency.count());
        return std::max(kSettle, options.latency - sinceLast);
    }

    void flush()
    {
        lastFlush.start();
        std::vector<Event> events;
        events.reserve(batchOrder.size());
        for (const QByteArray &path : batchOrder)
            events.push_back({decoded(path), batch.value(path)});
        batch.clear();
        batchOrder.clear();
        if (!events.empty() && handler)
            handler(events);
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                handle(*event);
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    void handle(const inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed();
            return;
        }
        if (ancestorOfWatch.contains(event.wd))
            ancestorChanged(event);
        QByteArray folder;
        {
            std::lock_guard lock(mutex);
            folder = folderOfWatch.value(event.wd);
            if (event.mask & IN_IGNORED)
                folderOfWatch.remove(event.wd);
        }
        if (folder.isEmpty())
            return;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
            if (roots.contains(folder) && !(event.mask & IN_IGNORED))
                rootChanged(folder);
            return;
        }
        if (event.len == 0)
            return;
        handleNamed(event, folder + '/' + QByteArray(event.name));
    }

    void handleNamed(const inotify_event &event, const QByteArray &path)
    {
        const bool isFolder = event.mask & IN_ISDIR;
        if (isExcluded(path) || (!isFolder && (event.mask & IN_CREATE)))
            return;
        if (isFolder && (event.mask & IN_MOVED_FROM))
            forgetWatchesBelow(path);
        if (isFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !QByteArray(event.name).startsWith('.'))
            queueWalk(path, true);
        // Folders the list no longer hides were never watched.
        if (!isFolder && qstrcmp(event.name, fileinfo::kHiddenListName) == 0)
            queueWalk(path.left(path.lastIndexOf('/')), false);
        add(path, flagsOfEvent(event.mask));
    }

    // A folder moved away takes its watches along; they are dropped here and
    // placed again under the new name when it lands inside a root.
    void forgetWatchesBelow(const QByteArray &path)
    {
        std::lock_guard lock(mutex);
        for (auto it = folderOfWatch.begin(); it != folderOfWatch.end();) {
            if (isInside(it.value(), path)) {
                ::inotify_rm_watch(fd, it.key());
                it = folderOfWatch.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A root moved away takes its watches along, which would tell of its
    // new place under its old path: they are dropped. Whatever is at the
    // path now is watched afresh, or else the root's return is awaited.
    void rootChanged(const QByteArray &root)
    {
        add(root, kRootChanged | kMustScanSubDirs | kItemIsDir);
        forgetWatchesBelow(root);
        if (rememberDevice(root)) {
            queueWalk(root, true, kRootChanged | kMustScanSubDirs | kItemIsDir);
            return;
        }
        absentRoots.insert(root);
        lookForAbsentRoots();
    }

    // False when no folder is at the root's path.
    bool rememberDevice(const QByteArray &root)
    {
        const std::optional<dev_t> device = deviceAt(root);
        if (device)
            rootDevice.insert(root, *device);
        else
            rootDevice.remove(root);
        return device.has_value();
    }

    // A disk mounted over a root, or unmounted from under it, puts another
    // folder at its path without any event in the folders watched there:
    // the root is then on another device.
    void lookForRemountedRoots()
    {
        for (const QByteArray &root : std::as_const(roots)) {
            if (absentRoots.contains(root))
                continue;
            const std::optional<dev_t> device = deviceAt(root);
            const auto known = rootDevice.constFind(root);
            if (!device || known == rootDevice.constEnd() || *known != *device)
                rootChanged(root);
        }
    }

    // A folder made or moved in above a gone root, or that folder itself
    // gone: the root may be back, or its nearest folder has changed.
    void ancestorChanged(const inotify_event &event)
    {
        if (event.mask & IN_IGNORED)
            ancestorOfWatch.remove(event.wd);
        const bool folderArrived = (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO));
        if (folderArrived || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
            lookForAbsentRoots();
    }

    // A root back at its path is watched again and reported as changed;
    // above each root still gone the nearest existing folder is watched.
    void lookForAbsentRoots()
    {
        QSet<QByteArray> ancestors;
        for (auto it = absentRoots.begin(); it != absentRoots.end();) {
            if (rememberDevice(*it)) {
                queueWalk(*it, true, kRootChanged | kMustScanSubDirs | kItemIsDir);
                it = absentRoots.erase(it);
                continue;
            }
            ancestors.insert(nearestExistingAncestor(*it));
            ++it;
        }
        for (const QByteArray &ancestor : std::as_const(ancestors)) {
            const int wd = ::inotify_add_watch(fd, ancestor.constData(), kAncestorMask);
            if (wd >= 0)
                ancestorOfWatch.insert(wd, ancestor);
        }
        std::lock_guard lock(mutex);
        for (auto it = ancestorOfWatch.begin(); it != ancestorOfWatch.end();) {
            if (ancestors.contains(it.value())) {
                ++it;
                continue;
            }
            if (!folderOfWatch.contains(it.key()))
                ::inotify_rm_watch(fd, it.key());
            it = ancestorOfWatch.erase(it);
        }
    }

    // A disk mounted again brings its folders back without any event in
    // the folders above them.
    void watchMounts()
    {
        mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (mountsFd < 0)
            return;
        mountsNotifier = std::make_unique<QSocketNotifier>(mountsFd, QSocketNotifier::Exception);
        QObject::connect(mountsNotifier.get(), &QSocketNotifier::activated, [this] {
            if (!absentRoots.isEmpty())
                lookForAbsentRoots();
            lookForRemountedRoots();
        });
    }

    // Events were lost: every root may have changed.
    void overflowed()
    {
        log(kLogTag, LogNotice, QStringLiteral("the event queue overflowed; every watched folder is looked at again"));
        for (const QByteArray &root : std::as_const(roots))
            add(root, kMustScanSubDirs | kItemIsDir);
        queueRebuild();
    }
};

EventStream::EventStream(QStringList roots, EventHandler handler, StreamOptions options)
    : state_(std::make_shared<State>())
{
    for (const QString &root : roots)
        state_->roots.append(withoutTrailingSlash(QFile::encodeName(root)));
    for (const QString &folder : options.excludedFolders)
        if (!folder.isEmpty())
            state_->excluded.append(withoutTrailingSlash(QFile::encodeName(folder)));
    state_->handler = std::move(handler);
    state_->options = std::move(options);
}

EventStream::~EventStream()
{
    state_->stopped = true;
    if (state_->walker)
        dispatch::sync(state_->walker, [] {});
    state_->notifier.reset();
    state_->mountsNotifier.reset();
    state_->flushTimer.reset();
    state_->limitTimer.reset();
}

bool EventStream::start(QString *error)
{
    State &state = *state_;
    if (state.fd >= 0)
        return true;
    state.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    state.walker = dispatch::createSerialQueue(QStringLiteral("paperloft.fsevents.watches"));
    state.flushTimer = std::make_unique<QTimer>();
    state.flushTimer->setSingleShot(true);
    QObject::connect(state.flushTimer.get(), &QTimer::timeout, [&state] { state.flush(); });
    state.notifier = std::make_unique<QSocketNotifier>(state.fd, QSocketNotifier::Read);
    QObject::connect(state.notifier.get(), &QSocketNotifier::activated, [&state] { state.readEvents(); });
    state.watchMounts();
    for (const QByteArray &root : std::as_const(state.roots)) {
        if (state.rememberDevice(root))
            state.queueWalk(root, false);
        else
            state.absentRoots.insert(root);
    }
    if (!state.absentRoots.isEmpty())
        state.lookForAbsentRoots();
    return true;
}

void EventStream::deliverNow()
{
    State &state = *state_;
    if (state.fd < 0)
        return;
    state.readEvents();
    if (state.batchOrder.empty())
        return;
    state.flushTimer->stop();
    state.flush();
}

bool EventStream::waitForWatches(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->walksDone.wait_for(lock, timeout, [&] { return state_->pendingWalks == 0; });
}

int EventStream::watchCount() const
{
    std::lock_guard lock(state_->mutex);
    return int(state_->folderOfWatch.size());
}

bool EventStream::watchesWholeTree(const QString &root) const
{
    std::lock_guard lock(state_->mutex);
    return !state_->limitedRoots.contains(withoutTrailingSlash(QFile::encodeName(root)));
}

} // namespace platform::fsevents

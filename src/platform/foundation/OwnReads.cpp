/*
 * Keeps one process-wide registry of reads under way, keyed by increasing id, and a set of closed
 * folders, all under one mutex. A Read registers in its constructor and unregisters in its
 * destructor; closeFolder marks the folder closed, calls off reads below it and waits on a
 * condition each unregistration signals.
 */
#include "platform/foundation/OwnReads.h"

#include "platform/foundation/Paths.h"

#include <QSet>

#include <condition_variable>
#include <map>
#include <mutex>

namespace platform::ownreads {
namespace {

struct Registered {
    QString path;
    std::function<void()> callOff;
};

class Registry {
public:
    static Registry &shared()
    {
        static Registry registry;
        return registry;
    }

    // 0 when the path lies in a closed folder.
    quint64 add(const QString &path, std::function<void()> callOff)
    {
        std::lock_guard lock(mutex_);
        for (const QString &folder : std::as_const(closed_)) {
            if (paths::isInsideFolder(path, folder))
                return 0;
        }
        // The counter is pre-incremented, so ids start at 1 and 0 stays free to mean refused.
        reads_.emplace(++lastId_, Registered {path, std::move(callOff)});
        return lastId_;
    }

    void remove(quint64 id)
    {
        {
            std::lock_guard lock(mutex_);
            reads_.erase(id);
        }
        ended_.notify_all();
    }

    bool close(const QString &folder, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        // Inserted before the call-offs and the wait, so a read starting meanwhile is already
        // refused.
        closed_.insert(folder);
        // Called off under the lock: a read cannot end, and take what its
        // call-off uses along, meanwhile.
        for (const auto &[id, read] : reads_) {
            if (read.callOff && paths::isInsideFolder(read.path, folder))
                read.callOff();
        }
        // The predicate is rechecked on each remove's notify; false when reads below the folder
        // remain at timeout. The folder stays closed either way.
        return ended_.wait_for(lock, timeout, [&] { return !anyBelow(folder); });
    }

    void reopen(const QString &folder)
    {
        std::lock_guard lock(mutex_);
        closed_.remove(folder);
    }

private:
    bool anyBelow(const QString &folder) const
    {
        for (const auto &[id, read] : reads_) {
            if (paths::isInsideFolder(read.path, folder))
                return true;
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<quint64, Registered> reads_;
    QSet<QString> closed_;
    quint64 lastId_ = 0;
};

} // namespace

Read::Read(const QString &path, std::function<void()> callOff)
{
    // An empty path keeps id 0 and allowed_ true: nothing is registered, nothing removed later.
    if (path.isEmpty())
        return;
    id_ = Registry::shared().add(path, std::move(callOff));
    allowed_ = id_ != 0;
}

Read::~Read()
{
    if (id_ != 0)
        Registry::shared().remove(id_);
}

bool closeFolder(const QString &folder, std::chrono::milliseconds timeout)
{
    return Registry::shared().close(folder, timeout);
}

void reopenFolder(const QString &folder)
{
    Registry::shared().reopen(folder);
}

} // namespace platform::ownreads

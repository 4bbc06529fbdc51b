/*
 * Implements the per-thread poll loop. Sockets and timers live in id-keyed maps that only the
 * loop's thread touches. Blocks queued by perform() from any thread sit in a mutex-guarded deque,
 * and a write to an eventfd wakes the poll. Each runOnce first runs the queued blocks of its mode.
 * If there are none, it polls the wake descriptor and the mode's sockets until the earliest timer
 * or the caller's limit, then runs socket handlers, due timers and newly queued blocks.
 */
#include "http/RunLoop.h"

#include <QSemaphore>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

const QString RunLoop::defaultMode = QStringLiteral("DefaultRunLoopMode");

RunLoop &RunLoop::current()
{
    // thread_local gives each thread its own loop, built on that thread's first call and destroyed
    // when the thread exits.
    thread_local RunLoop loop;
    return loop;
}

RunLoop::RunLoop()
    : thread_(std::this_thread::get_id())
    , wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

RunLoop::~RunLoop()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

RunLoop::SourceId RunLoop::addSocket(int fd, short events, const QString &mode, SocketHandler handler)
{
    // Sockets and timers draw from one counter, so removeSource can erase an id from both maps.
    // Ids start at 1, and runOnce uses id 0 for the wake descriptor.
    const SourceId id = nextId_++;
    sockets_.emplace(id, Socket {fd, events, mode, std::move(handler)});
    return id;
}

void RunLoop::setSocketEvents(SourceId id, short events)
{
    auto found = sockets_.find(id);
    if (found != sockets_.end())
        found->second.events = events;
}

RunLoop::SourceId RunLoop::addTimer(double seconds, bool repeats, const QString &mode, Block handler)
{
    const SourceId id = nextId_++;
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    timers_.emplace(
        id, Timer {std::chrono::steady_clock::now() + interval, interval, repeats, mode, std::move(handler)});
    return id;
}

void RunLoop::removeSource(SourceId id)
{
    sockets_.erase(id);
    timers_.erase(id);
}

void RunLoop::perform(const QString &mode, Block block)
{
    {
        std::lock_guard lock(performedMutex_);
        performed_.push_back({mode, std::move(block)});
    }
    wakeUp();
}

void RunLoop::wakeUp()
{
    const quint64 one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

bool RunLoop::runPerformed(const QString &mode)
{
    std::deque<Performed> ready;
    {
        std::lock_guard lock(performedMutex_);
        // Blocks of other modes stay queued in order for a run in their mode. Matching blocks are
        // moved out under the lock and run after it is released, so a block may call perform again
        // without deadlock.
        for (auto it = performed_.begin(); it != performed_.end();) {
            if (it->mode == mode) {
                ready.push_back(std::move(*it));
                it = performed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &item : ready)
        item.block();
    return !ready.empty();
}

bool RunLoop::runDueTimers(const QString &mode)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<SourceId> due;
    for (const auto &[id, timer] : timers_)
        if (timer.mode == mode && timer.due <= now)
            due.push_back(id);
    for (SourceId id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end())
            continue; // removed by an earlier handler
        Block handler = found->second.handler;
        // A repeating timer is rescheduled from now, not from its old due time, so a late run
        // fires it once instead of in a burst.
        if (found->second.repeats)
            found->second.due = now + found->second.interval;
        else
            timers_.erase(found);
        handler();
    }
    return !due.empty();
}

void RunLoop::runOnce(const QString &mode, double seconds)
{
    if (runPerformed(mode))
        return;
    auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::min(seconds, 1e6)));
    for (const auto &[id, timer] : timers_)
        if (timer.mode == mode && timer.due < deadline)
            deadline = timer.due;
    std::vector<pollfd> fds {{wakeFd_, POLLIN, 0}};
    std::vector<SourceId> ids {0};
    for (const auto &[id, socket] : sockets_)
        if (socket.mode == mode && socket.events != 0) {
            fds.push_back({socket.fd, socket.events, 0});
            ids.push_back(id);
        }
    const auto wait
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Adding 1 rounds up the millisecond truncation so poll does not wake just before a timer is
    // due: 2.4 ms left casts to 2 and waits 3. A deadline already past polls without waiting.
    const int timeout = int(std::clamp<qint64>(wait.count() + 1, 0, 1000000));
    if (::poll(fds.data(), fds.size(), timeout) > 0) {
        if (fds[0].revents) {
            quint64 count = 0;
            // Draining the counter to zero lets the next poll block again.
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto found = sockets_.find(ids[i]);
            if (found == sockets_.end())
                continue; // removed by an earlier handler
            // The handler is copied first so it outlives its entry if it removes its own socket.
            SocketHandler handler = found->second.handler;
            handler(fds[i].revents);
        }
    }
    // Timers and blocks queued by the socket handlers are served in the same pass.
    runDueTimers(mode);
    runPerformed(mode);
}

RequestThread &RequestThread::shared()
{
    static RequestThread thread;
    return thread;
}

RequestThread::RequestThread()
{
    QSemaphore started;
    // The constructor waits on the semaphore until loop_ is set, so runLoop() and perform never
    // see a null loop.
    thread_ = std::thread([this, &started] {
        loop_ = &RunLoop::current();
        started.release();
        while (!stopping_)
            loop_->runOnce(RunLoop::defaultMode, 1e10);
    });
    started.acquire();
}

RequestThread::~RequestThread()
{
    // The flag is set by a block on the loop's own thread, so only that thread reads or writes it.
    // The block ends the wait, and the loop's while test then exits before join.
    loop_->perform(RunLoop::defaultMode, [this] { stopping_ = true; });
    thread_.join();
}

#include "platform/foundation/DispatchSource.h"

#include <QHash>

#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::dispatch {

struct ReadinessSource::State : std::enable_shared_from_this<ReadinessSource::State> {
    QueuePtr queue;
    int watched = -1; // our own duplicate, so one descriptor can have a read and a write source
    Readiness kind;
    Handler handler;
    Block cancelHandler;
    quint64 id = 0;
    mutable std::mutex mutex;
    bool suspended = true;
    bool armed = false;
    bool cancelled = false;

    void armLocked();
    void deliver();
    bool isReady() const;
    size_t pendingBytes() const;
};

namespace {

// The one thread that waits on every source's descriptor. Sources are
// registered one-shot and re-armed after their handler ran, so a readiness
// is delivered once however long the queue takes to run it.
class ReadinessLoop {
public:
    static ReadinessLoop &shared()
    {
        static ReadinessLoop *loop = new ReadinessLoop; // lives for the process, like the queues
        return *loop;
    }

    quint64 add(const std::shared_ptr<ReadinessSource::State> &state)
    {
        std::lock_guard lock(mutex_);
        const quint64 id = ++lastId_;
        sources_.insert(id, state);
        epoll_event event {};
        event.data.u64 = id;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, state->watched, &event);
        return id;
    }

    void arm(const ReadinessSource::State &state)
    {
        epoll_event event {};
        event.events = (state.kind == Readiness::Read ? EPOLLIN | EPOLLRDHUP : EPOLLOUT) | EPOLLONESHOT;
        event.data.u64 = state.id;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, state.watched, &event);
    }

    void remove(quint64 id, int watched)
    {
        std::lock_guard lock(mutex_);
        sources_.remove(id);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, watched, nullptr);
    }

private:
    ReadinessLoop()
        : epoll_(::epoll_create1(EPOLL_CLOEXEC))
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        epoll_event events[64];
        for (;;) {
            const int count = ::epoll_wait(epoll_, events, 64, -1);
            for (int index = 0; index < count; ++index) {
                std::shared_ptr<ReadinessSource::State> state;
                {
                    std::lock_guard lock(mutex_);
                    state = sources_.value(events[index].data.u64).lock();
                }
                if (state)
                    state->queue->async([state] { state->deliver(); });
            }
        }
    }

    int epoll_;
    std::mutex mutex_;
    quint64 lastId_ = 0;
    QHash<quint64, std::weak_ptr<ReadinessSource::State>> sources_;
};

} // namespace

void ReadinessSource::State::armLocked()
{
    if (armed || suspended || cancelled)
        return;
    armed = true;
    ReadinessLoop::shared().arm(*this);
}

bool ReadinessSource::State::isReady() const
{
    pollfd entry {watched, static_cast<short>(kind == Readiness::Read ? POLLIN | POLLRDHUP : POLLOUT), 0};
    return ::poll(&entry, 1, 0) == 1 && entry.revents != 0;
}

size_t ReadinessSource::State::pendingBytes() const
{
    if (kind == Readiness::Write)
        return 0;
    int pending = 0;
    // A listening socket has no byte count: it counts as one connection.
    if (::ioctl(watched, FIONREAD, &pending) != 0)
        return 1;
    return static_cast<size_t>(pending);
}

void ReadinessSource::State::deliver()
{
    Handler current;
    {
        std::lock_guard lock(mutex);
        armed = false;
        if (suspended || cancelled)
            return;
        current = handler;
    }
    // A readiness seen by the loop may be gone by the time the queue runs
    // (the owner read the bytes meanwhile): only a present one is delivered.
    if (isReady())
        current(pendingBytes());
    std::lock_guard lock(mutex);
    armLocked();
}

ReadinessSource::ReadinessSource(
    const QueuePtr &queue, int descriptor, Readiness kind, Handler handler, Block cancelHandler)
    : state_(std::make_shared<State>())
{
    state_->queue = queue;
    state_->watched = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    state_->kind = kind;
    state_->handler = std::move(handler);
    state_->cancelHandler = std::move(cancelHandler);
    state_->id = ReadinessLoop::shared().add(state_);
}

ReadinessSource::~ReadinessSource()
{
    cancel();
}

void ReadinessSource::resume()
{
    std::lock_guard lock(state_->mutex);
    state_->suspended = false;
    state_->armLocked();
}

void ReadinessSource::suspend()
{
    std::lock_guard lock(state_->mutex);
    state_->suspended = true;
}

bool ReadinessSource::isSuspended() const
{
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

void ReadinessSource::cancel()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
    }
    ReadinessLoop::shared().remove(state_->id, state_->watched);
    ::close(state_->watched);
    Block cancelHandler;
    {
        std::lock_guard lock(state_->mutex);
        cancelHandler = std::move(state_->cancelHandler);
        state_->handler = nullptr;
    }
    if (cancelHandler)
        state_->queue->async(std::move(cancelHandler));
}

struct OneShotTimer::State {
    QueuePtr queue;
    Block block;
    std::mutex mutex;
    quint64 generation = 0;
    bool cancelled = false;
};

OneShotTimer::OneShotTimer(const QueuePtr &queue, Block block)
    : state_(std::make_shared<State>())
{
    state_->queue = queue;
    state_->block = std::move(block);
}

OneShotTimer::~OneShotTimer()
{
    cancel();
}

namespace {

// Runs a block at once on the thread that hands it over: for the timers'
// own thread, whose blocks only look whether a timer still wants its turn.
class CallingThread final : public Queue {
public:
    CallingThread()
        : Queue(QStringLiteral("timer-thread"))
    {
    }
    void async(Block block) override { block(); }
    void sync(Block block) override { block(); }
    bool isSerial() const override { return true; }
};

} // namespace

void OneShotTimer::arm(std::chrono::milliseconds delay)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        generation = ++state_->generation;
    }
    // The pending deadline holds the timer weakly and not its queue: a timer
    // cancelled or gone gives its queue and block back at once, not at the
    // deadline.
    static const QueuePtr timerThread = std::make_shared<CallingThread>();
    // Whether this arming is still the one that counts.
    const auto isDue = [](const std::shared_ptr<State> &state, quint64 generation) {
        std::lock_guard lock(state->mutex);
        return !state->cancelled && state->generation == generation;
    };
    std::weak_ptr<State> weak = state_;
    after(delay, timerThread, [weak, generation, isDue] {
        const std::shared_ptr<State> due = weak.lock();
        if (!due || !isDue(due, generation))
            return;
        due->queue->async([weak, generation, isDue] {
            const std::shared_ptr<State> state = weak.lock();
            if (state && isDue(state, generation))
                state->block();
        });
    });
}

void OneShotTimer::cancel()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

} // namespace platform::dispatch

#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Tied.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform::dispatch {

namespace {

thread_local Queue *runningQueue = nullptr;

// Our own pool, larger than the core count: serial queues and blocks that
// wait on other queues must not starve each other as they could in a pool
// sized for computation alone.
QThreadPool &workerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives for the process, like the system's own queues
        p->setMaxThreadCount(std::max(64, QThread::idealThreadCount() * 8));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// The tasks handed to the pool and not yet ended: what the program's end
// waits for, rather than for the pool's idle threads to end one by one too.
struct PoolWork {
    std::mutex mutex;
    std::condition_variable ended;
    size_t running = 0;

    void add()
    {
        std::lock_guard lock(mutex);
        ++running;
    }
    void remove()
    {
        std::lock_guard lock(mutex);
        if (--running == 0)
            ended.notify_all();
    }
};

PoolWork &poolWork()
{
    static auto *work = new PoolWork; // lives for the process, like the pool
    return *work;
}

void startOnPool(std::function<void()> task, int priority = 0)
{
    PoolWork &work = poolWork();
    work.add();
    workerPool().start(
        [task = std::move(task), &work] {
            task();
            work.remove();
        },
        priority);
}

int poolPriority(Priority priority)
{
    switch (priority) {
    case Priority::High:
        return 2;
    case Priority::Default:
        return 1;
    case Priority::Low:
        return 0;
    case Priority::Background:
        return -1;
    }
    return 0;
}

// Runs a block and signals a waiting caller when it is done.
class Completion {
public:
    void finish()
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        condition_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
};

// Queues the block and blocks the caller until it has run.
void asyncAndWait(Queue &queue, const Block &block)
{
    Completion completion;
    queue.async([&] {
        block();
        completion.finish();
    });
    completion.wait();
}

// Wakes the main thread once per queued block. The blocks themselves stay in
// the main queue's own list under a mutex, so nothing but this wake-up passes
// through Qt's event queue.
class MainQueueWaker : public QObject {
    Q_OBJECT
public:
    explicit MainQueueWaker(std::function<void()> runNext)
        : runNext_(std::move(runNext))
    {
    }
    Q_INVOKABLE void wake() { runNext_(); }

private:
    std::function<void()> runNext_;
};

class MainQueue final : public Queue {
public:
    MainQueue()
        : Queue(QStringLiteral("com.apple.main-thread"))
    {
    }

    // Blocks queued before the application object exists wait for it.
    void async(Block block) override
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(block));
        }
        if (MainQueueWaker *waker = ensureWaker())
            QMetaObject::invokeMethod(waker, "wake", Qt::QueuedConnection);
    }

    void sync(Block block) override
    {
        if (isMainThread())
            runAsCurrent(block);
        else
            asyncAndWait(*this, block);
    }

    bool isSerial() const override { return true; }

private:
    // One block per wake-up, so a block that spins a nested event loop still
    // lets the blocks queued meanwhile run.
    void runNext()
    {
        Block block;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return;
            block = std::move(pending_.front());
            pending_.pop_front();
        }
        runAsCurrent(block);
    }

public:
    // Made on the main thread when the application object is created (see
    // below), so the main thread never reads an object another thread built.
    MainQueueWaker *ensureWaker()
    {
        std::lock_guard lock(mutex_);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        if (!waker_) {
            waker_ = std::make_unique<MainQueueWaker>([this] { runNext(); });
            waker_->moveToThread(app->thread());
            for (size_t i = 0; i < pending_.size(); ++i)
                QMetaObject::invokeMethod(waker_.get(), "wake", Qt::QueuedConnection);
        }
        return waker_.get();
    }

private:
    std::mutex mutex_;
    std::deque<Block> pending_;
    std::unique_ptr<MainQueueWaker> waker_;
};

class GlobalQueue final : public Queue {
public:
    explicit GlobalQueue(Priority priority)
        : Queue(QStringLiteral("global-%1").arg(int(priority)))
        , priority_(poolPriority(priority))
    {
    }

    void async(Block block) override
    {
        auto self = std::static_pointer_cast<GlobalQueue>(shared_from_this());
        startOnPool([self, block = std::move(block)] { self->runAsCurrent(block); }, priority_);
    }

    // A concurrent queue may run the block right here, on the caller's thread.
    void sync(Block block) override { runAsCurrent(block); }
    bool isSerial() const override { return false; }

private:
    int priority_;
};

class SerialQueue final : public Queue {
public:
    explicit SerialQueue(const QString &label)
        : Queue(label)
    {
    }

    void async(Block block) override
    {
        bool startDrain = false;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(block));
            if (!draining_) {
                draining_ = true;
                startDrain = true;
            }
        }
        if (startDrain) {
            auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
            startOnPool([self] { self->drain(); });
        }
    }

    void sync(Block block) override
    {
        if (runningQueue == this)
            block();
        else
            asyncAndWait(*this, block);
    }

    bool isSerial() const override { return true; }

private:
    void drain()
    {
        for (;;) {
            Block block;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    draining_ = false;
                    return;
                }
                block = std::move(pending_.front());
                pending_.pop_front();
            }
            runAsCurrent(block);
        }
    }

    std::mutex mutex_;
    std::deque<Block> pending_;
    bool draining_ = false;
};

// One thread that keeps every pending delayed block and timer in deadline
// order and hands each to its queue when it falls due.
class TimerThread {
public:
    using Clock = std::chrono::steady_clock;

    static TimerThread &shared()
    {
        static TimerThread *thread = new TimerThread; // never stopped: timers may be made until exit
        return *thread;
    }

    void schedule(Clock::time_point when, Block block)
    {
        std::lock_guard lock(mutex_);
        entries_.emplace(std::make_pair(when, sequence_++), std::move(block));
        condition_.notify_one();
    }

private:
    TimerThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                condition_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            if (Clock::now() < first->first.first) {
                condition_.wait_until(lock, first->first.first);
                continue;
            }
            Block block = std::move(first->second);
            entries_.erase(first);
            lock.unlock();
            block();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::map<std::pair<Clock::time_point, quint64>, Block> entries_;
    quint64 sequence_ = 0;
};

} // namespace

void Queue::setSpecific(const void *key, const QVariant &value)
{
    std::lock_guard lock(specificsMutex_);
    if (value.isValid())
        specifics_.insert(key, value);
    else
        specifics_.remove(key);
}

QVariant Queue::specific(const void *key) const
{
    std::lock_guard lock(specificsMutex_);
    return specifics_.value(key);
}

void Queue::runAsCurrent(const Block &block)
{
    Queue *previous = runningQueue;
    runningQueue = this;
    block();
    runningQueue = previous;
}

QueuePtr mainQueue()
{
    static QueuePtr queue = std::make_shared<MainQueue>();
    return queue;
}

static void prepareMainQueue()
{
    std::static_pointer_cast<MainQueue>(mainQueue())->ensureWaker();
}
Q_COREAPP_STARTUP_FUNCTION(prepareMainQueue)

QueuePtr globalQueue(Priority priority)
{
    static const QueuePtr queues[]
        = {std::make_shared<GlobalQueue>(Priority::High), std::make_shared<GlobalQueue>(Priority::Default),
            std::make_shared<GlobalQueue>(Priority::Low), std::make_shared<GlobalQueue>(Priority::Background)};
    return queues[int(priority)];
}

QueuePtr createSerialQueue(const QString &label)
{
    return std::make_shared<SerialQueue>(label);
}

QueuePtr currentQueue()
{
    if (runningQueue)
        return runningQueue->shared_from_this();
    return isMainThread() ? mainQueue() : nullptr;
}

QVariant getSpecific(const void *key)
{
    const QueuePtr queue = currentQueue();
    return queue ? queue->specific(key) : QVariant();
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void after(std::chrono::milliseconds delay, const QueuePtr &queue, Block block)
{
    TimerThread::shared().schedule(TimerThread::Clock::now() + delay,
        [queue, block = std::move(block)]() mutable { queue->async(std::move(block)); });
}

namespace {

bool livesOnMainThread(const QObject *object)
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && object->thread() == app->thread();
}

} // namespace

void async(QObject *context, Block block)
{
    if (!context)
        return;
    if (livesOnMainThread(context))
        mainQueue()->async(tied(context, std::move(block)));
    else
        QMetaObject::invokeMethod(context, std::move(block), Qt::QueuedConnection);
}

void after(std::chrono::milliseconds delay, QObject *context, Block block)
{
    if (!context)
        return;
    if (livesOnMainThread(context)) {
        after(delay, mainQueue(), tied(context, std::move(block)));
        return;
    }
    // The timer is started on the object's thread, and goes with the object.
    async(context, [context, delay, block = std::move(block)] { QTimer::singleShot(delay, context, block); });
}

void apply(size_t iterations, const std::function<void(size_t)> &block)
{
    if (iterations == 0)
        return;
    // Every taker claims the next iteration until none is left, so the work
    // ends even when no pool thread gets to start.
    struct Shared {
        std::atomic<size_t> next {0};
        std::atomic<size_t> done {0};
        Completion finished;
    };
    const auto shared = std::make_shared<Shared>();
    const auto take = [shared, iterations, &block] {
        for (size_t i; (i = shared->next.fetch_add(1)) < iterations;) {
            block(i);
            if (shared->done.fetch_add(1) + 1 == iterations)
                shared->finished.finish();
        }
    };
    const size_t helpers = std::min<size_t>(iterations, size_t(QThread::idealThreadCount())) - 1;
    for (size_t i = 0; i < helpers; ++i)
        startOnPool(take, poolPriority(Priority::High));
    take();
    shared->finished.wait();
}

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    QueuePtr queue;
    std::chrono::milliseconds interval;
    Block block;
    std::atomic<bool> cancelled {false};

    void arm(TimerThread::Clock::time_point when)
    {
        std::weak_ptr<State> weak = shared_from_this();
        TimerThread::shared().schedule(when, [weak, when] {
            auto self = weak.lock();
            if (!self || self->cancelled)
                return;
            self->queue->async([weak] {
                auto state = weak.lock();
                if (state && !state->cancelled)
                    state->block();
            });
            self->arm(when + std::max(self->interval, std::chrono::milliseconds(1)));
        });
    }
};

Timer::Timer(const QueuePtr &queue, std::chrono::milliseconds start, std::chrono::milliseconds interval, Block block)
    : state_(std::make_shared<State>())
{
    state_->queue = queue;
    state_->interval = interval;
    state_->block = std::move(block);
    state_->arm(TimerThread::Clock::now() + start);
}

Timer::~Timer()
{
    cancel();
}

void Timer::cancel()
{
    state_->cancelled = true;
}

bool Timer::isCancelled() const
{
    return state_->cancelled;
}

void drainMainQueue()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// The pool's own wait would also wake each idle thread and wait for it to
// end: after a session of work, dozens of them, which on a busy machine took
// longer than the rest of the program's end.
bool waitForWorkers(std::chrono::milliseconds timeout)
{
    PoolWork &work = poolWork();
    std::unique_lock lock(work.mutex);
    return work.ended.wait_for(lock, timeout, [&work] { return work.running == 0; });
}

} // namespace platform::dispatch

#include "Dispatch.moc"

#pragma once

#include <QString>
#include <QVariant>

#include <QHash>
#include <chrono>

#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Queues of blocks in the manner of the system's dispatch library: the main
// queue is the Qt event loop of the main thread; global queues run blocks
// concurrently on a shared pool; serial queues run one block at a time in
// the order they were added.
namespace platform::dispatch {

using Block = std::function<void()>;

class Queue;
using QueuePtr = std::shared_ptr<Queue>;

enum class Priority { High, Default, Low, Background };

// A place to run blocks. Keys attached with setSpecific are visible through
// getSpecific() while a block of this queue runs.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;
    virtual void async(Block block) = 0;
    // Runs the block and returns when it has finished. Called from a block of
    // this same queue it runs at once instead of dead-locking.
    virtual void sync(Block block) = 0;
    virtual bool isSerial() const = 0;
    QString label() const { return label_; }

    void setSpecific(const void *key, const QVariant &value);
    QVariant specific(const void *key) const;

protected:
    explicit Queue(QString label)
        : label_(std::move(label))
    {
    }
    // Runs `block` with this queue marked as the current one on this thread.
    void runAsCurrent(const Block &block);

private:
    QString label_;
    mutable std::mutex specificsMutex_;
    QHash<const void *, QVariant> specifics_;
};

QueuePtr mainQueue();
QueuePtr globalQueue(Priority priority = Priority::Default);
QueuePtr createSerialQueue(const QString &label);

// The queue whose block is running on this thread, or null.
QueuePtr currentQueue();
// The value for `key` of the current queue (dispatch_get_specific).
QVariant getSpecific(const void *key);
bool isMainThread();

inline void async(const QueuePtr &queue, Block block)
{
    queue->async(std::move(block));
}
inline void sync(const QueuePtr &queue, Block block)
{
    queue->sync(std::move(block));
}
void after(std::chrono::milliseconds delay, const QueuePtr &queue, Block block);

// Blocks tied to an object: the block runs on `context`'s thread and is
// dropped, unrun, when `context` is destroyed before it would run, so a late
// block never touches an object that is gone. For an object of the main
// thread the block joins the main queue, in order with the blocks queued
// there; another thread needs its event loop running. A null context runs
// nothing. `context` must be alive when the block is queued.
void async(QObject *context, Block block);
void after(std::chrono::milliseconds delay, QObject *context, Block block);
// Runs `block(i)` for i in 0..iterations-1 concurrently on the shared pool,
// the calling thread taking part, and returns when all have run. The
// iterations must not wait on the caller's queue.
void apply(size_t iterations, const std::function<void(size_t)> &block);

// A repeating timer whose block runs on a queue; stops when cancelled or
// destroyed. The first firing comes after `start` (zero fires at once).
class Timer {
public:
    Timer(const QueuePtr &queue, std::chrono::milliseconds start, std::chrono::milliseconds interval, Block block);
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Waits until every block queued so far on the main queue has run; for tests
// and for shutdown. Must be called on the main thread.
void drainMainQueue();
// Waits up to `timeout` for the blocks running or queued on the global and
// private queues to end: true when they all did. For the process's end,
// whose static objects those blocks may still be using.
bool waitForWorkers(std::chrono::milliseconds timeout);

} // namespace platform::dispatch

#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One unit of work for an OperationQueue. Subclasses override main() and
// check isCancelled() between their steps.
//
// An operation whose work goes on elsewhere after start() returns (a network
// exchange served by another thread) answers YES to isConcurrent(), overrides
// start() and calls markFinished() once it is really done.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    // Queue priorities: among ready operations the higher runs first.
    enum Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    virtual ~Operation() = default;

    virtual void cancel();
    virtual bool isCancelled() const { return cancelled_; }
    virtual bool isConcurrent() const { return false; }
    bool isExecuting() const;
    bool isFinished() const;
    // Runs on the operation's thread after main() (also after a cancelled start).
    void setCompletionBlock(std::function<void()> block);
    void waitUntilFinished();

    void setQueuePriority(int priority);
    int queuePriority() const;
    // The operation becomes ready only once every dependency has finished.
    void addDependency(const std::shared_ptr<Operation> &operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    bool isReady() const;

    // Runs the operation on the calling thread: main() and the completion
    // block, then finished. Concurrent operations replace it.
    virtual void start();

protected:
    virtual void main() = 0;
    // Waits up to `duration` and returns early once the operation is
    // cancelled, so that a pause never holds up a queue being torn down.
    // Answers whether it was cancelled.
    bool waitUnlessCancelled(std::chrono::milliseconds duration);
    void setExecuting();
    // Ends the operation: completion block, waiters and queues told.
    void markFinished();

private:
    friend class OperationQueue;
    // Called once when the operation finishes (at once when it already has).
    void whenFinished(std::function<void()> observer);

    std::atomic<bool> cancelled_ {false};
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    std::condition_variable cancelledCondition_;
    bool executing_ = false;
    bool finished_ = false;
    int priority_ = Normal;
    std::function<void()> completion_;
    std::vector<std::weak_ptr<Operation>> dependencies_;
    std::vector<std::function<void()>> finishObservers_;
};

// An operation made of one block.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block)
        : block_(std::move(block))
    {
    }

protected:
    void main() override { block_(); }

private:
    std::function<void()> block_;
};

// Runs operations in the order added (among ready ones, higher queue priority
// first), at most `maxConcurrentOperationCount` at once (-1: as many as the
// machine suits), each started on a worker thread.
class OperationQueue {
public:
    explicit OperationQueue(QString name = QString());
    ~OperationQueue(); // cancels what is waiting and waits for what runs

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    void addOperation(std::shared_ptr<Operation> operation);
    void addOperationWithBlock(std::function<void()> block);
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Operations waiting or running.
    std::vector<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

private:
    // Kept apart from the queue so a worker finishing late never touches a
    // destroyed queue.
    struct State;
    static void startWhatCan(const std::shared_ptr<State> &state, std::unique_lock<std::mutex> &lock);
    static std::shared_ptr<Operation> takeNextReady(State &state);
    static void runOne(const std::shared_ptr<State> &state, const std::shared_ptr<Operation> &operation);

    std::shared_ptr<State> state_;
};

} // namespace platform

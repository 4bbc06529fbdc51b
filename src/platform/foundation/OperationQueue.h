#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One unit of work for an OperationQueue. Subclasses override main() and
// check isCancelled() between their steps.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const;
    bool isFinished() const;
    // Runs on the operation's thread after main() (also after a cancelled start).
    void setCompletionBlock(std::function<void()> block);
    void waitUntilFinished();

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    void run();

    std::atomic<bool> cancelled_ {false};
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool executing_ = false;
    bool finished_ = false;
    std::function<void()> completion_;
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

// Runs operations in the order added, at most `maxConcurrentOperationCount`
// at once (-1: as many as the machine suits), each on a worker thread.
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
    static void runOne(const std::shared_ptr<State> &state, const std::shared_ptr<Operation> &operation);

    std::shared_ptr<State> state_;
};

} // namespace platform

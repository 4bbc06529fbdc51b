#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/Dispatch.h"

#include <QThread>

#include <algorithm>

namespace platform {

void Operation::run()
{
    {
        std::lock_guard lock(mutex_);
        executing_ = true;
    }
    if (!isCancelled())
        main();
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        completion = std::move(completion_);
    }
    if (completion)
        completion();
    std::lock_guard lock(mutex_);
    executing_ = false;
    finished_ = true;
    finishedCondition_.notify_all();
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_; });
}

struct OperationQueue::State {
    QString name;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    int maxConcurrent = -1;
    bool suspended = false;

    int limit() const { return maxConcurrent > 0 ? maxConcurrent : std::max(2, QThread::idealThreadCount()); }
};

OperationQueue::OperationQueue(QString name)
    : state_(std::make_shared<State>())
{
    state_->name = std::move(name);
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    {
        std::lock_guard lock(state_->mutex);
        state_->suspended = false;
        state_->waiting.clear();
    }
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::unique_lock lock(state_->mutex);
    state_->maxConcurrent = count;
    startWhatCan(state_, lock);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    std::unique_lock lock(state_->mutex);
    state_->waiting.push_back(std::move(operation));
    startWhatCan(state_, lock);
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(state_->mutex);
    for (const auto &operation : state_->waiting)
        operation->cancel();
    for (const auto &operation : state_->running)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(
        lock, [this] { return state_->running.empty() && (state_->waiting.empty() || state_->suspended); });
}

void OperationQueue::setSuspended(bool suspended)
{
    std::unique_lock lock(state_->mutex);
    state_->suspended = suspended;
    if (!suspended)
        startWhatCan(state_, lock);
    state_->idle.notify_all();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> all(state_->running);
    all.insert(all.end(), state_->waiting.begin(), state_->waiting.end());
    return all;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(state_->mutex);
    return int(state_->running.size() + state_->waiting.size());
}

void OperationQueue::startWhatCan(const std::shared_ptr<State> &state, std::unique_lock<std::mutex> &)
{
    while (!state->suspended && !state->waiting.empty() && int(state->running.size()) < state->limit()) {
        std::shared_ptr<Operation> operation = std::move(state->waiting.front());
        state->waiting.pop_front();
        state->running.push_back(operation);
        dispatch::globalQueue()->async([state, operation] { runOne(state, operation); });
    }
}

void OperationQueue::runOne(const std::shared_ptr<State> &state, const std::shared_ptr<Operation> &operation)
{
    operation->run();
    std::unique_lock lock(state->mutex);
    std::erase(state->running, operation);
    startWhatCan(state, lock);
    state->idle.notify_all();
}

} // namespace platform

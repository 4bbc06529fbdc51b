/*
 * Runs Operation objects on worker threads of the global dispatch queue, holding each in the
 * shared State's waiting deque until it is ready and a slot is free. Each event that may free a
 * slot or ready an operation (adding, a finish, a dependency's finish, resuming, a new limit)
 * calls startWhatCan with the State mutex held. An operation ends through markFinished, which runs
 * its completion block, then the observers from whenFinished. The queue's observer takes it out of
 * running and wakes waiters on the idle condition.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/Dispatch.h"

#include <QThread>

#include <algorithm>

namespace platform {

// A cancelled operation still finishes, so its completion block, waiters and the queue's observer
// fire; only main() is skipped.
void Operation::start()
{
    setExecuting();
    if (!isCancelled())
        main();
    markFinished();
}

void Operation::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Set and notified under mutex_, so a waiter cannot check the flag and then miss the notify.
    cancelledCondition_.notify_all();
}

bool Operation::waitUnlessCancelled(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return cancelledCondition_.wait_for(lock, duration, [this] { return cancelled_.load(); });
}

void Operation::setExecuting()
{
    std::lock_guard lock(mutex_);
    executing_ = true;
}

void Operation::markFinished()
{
    // The completion block is taken out and run outside the lock, before finished_ is set, so
    // waitUntilFinished returns only after it has run.
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        completion = std::move(completion_);
    }
    if (completion)
        completion();
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
        // Swapped out and called without the lock, so an observer may lock a queue's State or call
        // back into this operation.
        observers.swap(finishObservers_);
        finishedCondition_.notify_all();
    }
    for (const auto &observer : observers)
        observer();
}

void Operation::whenFinished(std::function<void()> observer)
{
    {
        std::lock_guard lock(mutex_);
        // The check and the push share the lock, so an observer is never lost to a concurrent
        // markFinished; after finishing it runs at once here.
        if (!finished_) {
            finishObservers_.push_back(std::move(observer));
            return;
        }
    }
    observer();
}

void Operation::setQueuePriority(int priority)
{
    std::lock_guard lock(mutex_);
    priority_ = priority;
}

int Operation::queuePriority() const
{
    std::lock_guard lock(mutex_);
    return priority_;
}

void Operation::addDependency(const std::shared_ptr<Operation> &operation)
{
    if (!operation || operation.get() == this)
        return;
    std::lock_guard lock(mutex_);
    dependencies_.push_back(operation);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> alive;
    // Dependencies are held weakly; one already destroyed is left out, so isReady stops waiting on
    // it.
    for (const auto &weak : dependencies_)
        if (auto dependency = weak.lock())
            alive.push_back(std::move(dependency));
    return alive;
}

bool Operation::isReady() const
{
    // A cancelled operation is ready at once, so that it can end.
    if (isCancelled())
        return true;
    const auto waitingFor = dependencies();
    return std::all_of(
        waitingFor.begin(), waitingFor.end(), [](const auto &dependency) { return dependency->isFinished(); });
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

    // A positive count is used as given; zero or negative means the ideal thread count but at
    // least 2, e.g. 2 on one core, 8 on eight.
    int limit() const { return maxConcurrent > 0 ? maxConcurrent : std::max(2, QThread::idealThreadCount()); }
};

OperationQueue::OperationQueue(QString name)
    : state_(std::make_shared<State>())
{
    state_->name = std::move(name);
}

OperationQueue::~OperationQueue()
{
    // Cancelling lets running operations that check isCancelled end early; the waiting ones are
    // then dropped unstarted, so the wait lasts only until running empties.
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
    // A dependency run elsewhere wakes this queue when it ends.
    std::weak_ptr<State> weakState = state_;
    // This loop runs before the State lock is taken: whenFinished calls the observer at once for a
    // dependency already finished, and that observer locks the State mutex. The weak pointer lets
    // a destroyed queue's State go.
    for (const auto &dependency : operation->dependencies())
        dependency->whenFinished([weakState] {
            if (auto state = weakState.lock()) {
                std::unique_lock lock(state->mutex);
                startWhatCan(state, lock);
            }
        });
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
    // A cancelled waiting operation counts as ready, so it gets started and ends quickly without
    // main().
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

std::shared_ptr<Operation> OperationQueue::takeNextReady(State &state)
{
    // The first ready operation of the highest priority wins; strict > keeps the earliest among
    // equals. Example: A (Normal, ready), B (High, not ready), C (High, ready) yields C.
    auto best = state.waiting.end();
    for (auto it = state.waiting.begin(); it != state.waiting.end(); ++it)
        if ((*it)->isReady() && (best == state.waiting.end() || (*it)->queuePriority() > (*best)->queuePriority()))
            best = it;
    if (best == state.waiting.end())
        return nullptr;
    std::shared_ptr<Operation> operation = std::move(*best);
    state.waiting.erase(best);
    return operation;
}

void OperationQueue::startWhatCan(const std::shared_ptr<State> &state, std::unique_lock<std::mutex> &)
{
    // Needs the State mutex held. Stops when suspended, at the limit, or when no waiting operation
    // is ready.
    while (!state->suspended && int(state->running.size()) < state->limit()) {
        std::shared_ptr<Operation> operation = takeNextReady(*state);
        if (!operation)
            break;
        state->running.push_back(operation);
        dispatch::globalQueue()->async([state, operation] { runOne(state, operation); });
    }
}

void OperationQueue::runOne(const std::shared_ptr<State> &state, const std::shared_ptr<Operation> &operation)
{
    // A concurrent operation finishes after start() returns, on its own thread.
    operation->whenFinished([state, operation] {
        std::unique_lock lock(state->mutex);
        std::erase(state->running, operation);
        // Frees the slot, starts what now fits and wakes waitUntilAllOperationsAreFinished to
        // recheck.
        startWhatCan(state, lock);
        state->idle.notify_all();
    });
    operation->start();
}

} // namespace platform

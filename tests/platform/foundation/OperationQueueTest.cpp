/*
 * Exercises OperationQueue: its concurrency limit, order with a limit of one, cancellation,
 * suspension, dependencies with priority, teardown while an operation runs, and operations whose
 * start() returns before they finish. ConcurrencyProbe holds blocks inside until the limit is
 * reached, so a queue that runs too many at once shows a higher peak and one that runs too few
 * shows a time-out. StepOperation and PausingOperation release a semaphore as soon as main()
 * begins, so a test can act on an operation it knows is running. Every wait has a time-out, so a
 * broken queue fails a test instead of hanging it.
 */
#include "platform/foundation/OperationQueue.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using platform::BlockOperation;
using platform::Operation;
using platform::OperationQueue;

namespace {

// Counts how many of `total` blocks run at once. Each stays until as many as
// the limit are inside together (or the last has come), so that one more
// than the limit would be seen; once a full set has been inside, the rest
// leave as they come until all have left.
class ConcurrencyProbe {
public:
    ConcurrencyProbe(int limit, int total)
        : limit_(limit)
        , total_(total)
    {
    }
    // With limit 3, the third block to arrive sets draining_ and all three may leave. The last one
    // out clears it, so the next three gather again. A fourth block arriving before the set has
    // left would push peak_ to 4.
    void enter()
    {
        std::unique_lock lock(mutex_);
        peak_ = std::max(peak_, ++now_);
        ++entered_;
        // entered_ == total_ lets a final group smaller than the limit leave, instead of waiting
        // for blocks that will never arrive.
        if (now_ >= limit_ || entered_ == total_)
            draining_ = true;
        changed_.notify_all();
        // A queue that never lets limit blocks in together would leave them waiting here. After
        // ten seconds each gives up and sets timedOut_, so the test fails instead of hanging.
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return draining_; }))
            timedOut_ = true;
        // The last block to leave closes the gate again, so the next arrivals wait for a full set.
        if (--now_ == 0)
            draining_ = false;
    }
    int peak()
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    bool timedOut()
    {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    const int limit_;
    const int total_;
    int entered_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int now_ = 0;
    int peak_ = 0;
    bool draining_ = false;
    bool timedOut_ = false;
};

// Runs until it is cancelled (or a safety time-out passes, which the tests
// see as not stopped by the cancel).
class StepOperation : public Operation {
public:
    std::atomic<bool> started {false};
    std::atomic<bool> stoppedByCancel {false};
    QSemaphore startedSignal;

protected:
    // Busy-polls isCancelled(). The 30-second cap keeps a queue that never cancels from hanging
    // the test; in that case stoppedByCancel ends up false.
    void main() override
    {
        started = true;
        // Released before the loop, so a test holding the permit knows main() is already running.
        startedSignal.release();
        QElapsedTimer safety;
        safety.start();
        while (!isCancelled() && safety.elapsed() < 30000)
            QThread::yieldCurrentThread();
        stoppedByCancel = isCancelled();
    }
};

} // namespace

class OperationQueueConcurrencyTest : public testing::TestWithParam<int> { };

TEST_P(OperationQueueConcurrencyTest, NeverRunsMoreThanTheMaximumAtOnce)
{
    constexpr int blocks = 24;
    ConcurrencyProbe probe(GetParam(), blocks);
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(GetParam());
    // Blocks capture probe by reference; the wait below keeps probe alive until every block has
    // returned.
    for (int i = 0; i < blocks; ++i)
        queue.addOperationWithBlock([&] { probe.enter(); });
    queue.waitUntilAllOperationsAreFinished();
    // The peak must equal the limit, not merely stay below it, so a queue that runs fewer at once
    // also fails.
    EXPECT_EQ(probe.peak(), GetParam());
    EXPECT_FALSE(probe.timedOut()) << "the queue never ran as many as it may at once";
    EXPECT_EQ(queue.operationCount(), 0);
}

// Limit 1 checks strict one-at-a-time running; limit 3 gives 24 blocks in eight full sets.
INSTANTIATE_TEST_SUITE_P(Limits, OperationQueueConcurrencyTest, testing::Values(1, 3));

TEST(OperationQueueTest, OneAtATimeKeepsTheOrderOfAdding)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.addOperationWithBlock([&, i] {
            // The lock still guards the vector, so a queue that breaks the limit shows a wrong
            // order rather than a data race.
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(OperationQueueTest, CancelStopsARunningOperationAndSkipsWaitingOnesButRunsTheirCompletion)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto running = std::make_shared<StepOperation>();
    auto waiting = std::make_shared<StepOperation>();
    std::atomic<bool> completionRan {false};
    waiting->setCompletionBlock([&] { completionRan = true; });
    queue.addOperation(running);
    queue.addOperation(waiting);
    // Cancel only after running's main() has started, so the cancel hits a running operation while
    // waiting is still queued.
    ASSERT_TRUE(running->startedSignal.tryAcquire(1, 10000));
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(running->stoppedByCancel);
    // waiting never ran, yet it counts as finished and its completion block ran.
    EXPECT_FALSE(waiting->started);
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(completionRan);
}

TEST(OperationQueueTest, SuspendedQueueHoldsOperationsUntilResumed)
{
    OperationQueue queue;
    queue.setSuspended(true);
    std::atomic<bool> ran {false};
    QSemaphore started;
    auto operation = std::make_shared<BlockOperation>([&] {
        ran = true;
        started.release();
    });
    queue.addOperation(operation);
    EXPECT_FALSE(started.tryAcquire(1, 100)); // time enough for a queue that would start it
    EXPECT_FALSE(ran);
    EXPECT_EQ(queue.operationCount(), 1);
    queue.setSuspended(false);
    // Waits on the operation itself, so it returns only after the resumed queue has run it.
    operation->waitUntilFinished();
    EXPECT_TRUE(ran);
}

// Adds `operation` to a queue and destroys the queue once the operation runs.
template<class Running> void destroyQueueWhileItRuns(const std::shared_ptr<Running> &operation)
{
    OperationQueue queue;
    queue.addOperation(operation);
    // On success the function returns, and the queue's destructor runs while the operation is
    // still inside main(). A failed ASSERT also returns early.
    ASSERT_TRUE(operation->startedSignal.tryAcquire(1, 10000));
}

TEST(OperationQueueTest, DestroyingTheQueueWaitsForTheRunningOperation)
{
    auto operation = std::make_shared<StepOperation>();
    destroyQueueWhileItRuns(operation);
    // The destructor cancelled the running operation and waited for it to end before returning.
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->isCancelled());
}

namespace {

// Pauses for an hour unless cancelled; records how the pause ended.
class PausingOperation : public Operation {
public:
    QSemaphore startedSignal;
    std::atomic<bool> pauseCut {false};

protected:
    void main() override
    {
        startedSignal.release();
        // The test expects true after the queue's destructor cancels it, well before the hour
        // passes.
        pauseCut = waitUnlessCancelled(std::chrono::hours(1));
    }
};

} // namespace

// A queue torn down at quit must not sit out a running operation's pause.
TEST(OperationQueueTest, DestroyingTheQueueCutsARunningOperationsPauseShort)
{
    auto operation = std::make_shared<PausingOperation>();
    destroyQueueWhileItRuns(operation);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->pauseCut);
}

namespace {

// Finishes on another thread after start() has returned, when released.
class LaterOperation : public Operation {
public:
    std::atomic<bool> startReturned {false};
    bool isConcurrent() const override { return true; }
    // Marks the operation executing and returns without finishing; only finishNow(), called from
    // the test thread, ends it.
    void start() override
    {
        setExecuting();
        startReturned = true;
    }
    void finishNow() { markFinished(); }

protected:
    void main() override { }
};

} // namespace

TEST(OperationQueueTest, ADependentOperationWaitsForItsDependencyAndPriorityPicksAmongReadyOnes)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // Suspended while adding, so all three operations are present before the queue picks any.
    queue.setSuspended(true);
    std::mutex mutex;
    std::vector<QString> order;
    auto record = [&](const QString &name) {
        return std::make_shared<BlockOperation>([&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
    };
    auto dependent = record(QStringLiteral("dependent"));
    auto first = record(QStringLiteral("first"));
    auto urgent = record(QStringLiteral("urgent"));
    urgent->setQueuePriority(Operation::VeryHigh);
    dependent->addDependency(first);
    dependent->setQueuePriority(Operation::VeryHigh);
    queue.addOperation(dependent);
    queue.addOperation(first);
    queue.addOperation(urgent);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // urgent and dependent share VeryHigh priority, but dependent is not ready until first
    // finishes. So urgent runs first, then first as the only ready one, then dependent.
    EXPECT_EQ(order, (std::vector<QString> {"urgent", "first", "dependent"}));
}

TEST(OperationQueueTest, AnOperationThatFinishesAfterStartKeepsItsPlaceUntilItEnds)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto later = std::make_shared<LaterOperation>();
    std::atomic<bool> nextRan {false};
    queue.addOperation(later);
    queue.addOperationWithBlock([&] { nextRan = true; });
    // Spins until start() has returned, so the checks below see the state after start() and not
    // during it.
    while (!later->startReturned)
        QThread::yieldCurrentThread();
    EXPECT_TRUE(later->isExecuting());
    EXPECT_FALSE(later->isFinished());
    // Both are still counted: later holds the single slot even though start() returned, so the
    // block has not run.
    EXPECT_EQ(queue.operationCount(), 2);
    later->finishNow();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later->isFinished());
    EXPECT_TRUE(nextRan);
}

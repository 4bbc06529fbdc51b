#include "platform/foundation/OperationQueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using platform::BlockOperation;
using platform::Operation;
using platform::OperationQueue;

namespace {

// Counts how many of its kind run at once.
struct ConcurrencyProbe {
    std::atomic<int> now {0};
    std::atomic<int> peak {0};
    void enter()
    {
        const int current = ++now;
        int seen = peak.load();
        while (current > seen && !peak.compare_exchange_weak(seen, current)) { }
        QThread::msleep(5);
        --now;
    }
};

class StepOperation : public Operation {
public:
    std::atomic<int> steps {0};
    std::atomic<bool> started {false};

protected:
    void main() override
    {
        started = true;
        for (int i = 0; i < 1000 && !isCancelled(); ++i) {
            ++steps;
            QThread::msleep(1);
        }
    }
};

} // namespace

class OperationQueueConcurrencyTest : public testing::TestWithParam<int> { };

TEST_P(OperationQueueConcurrencyTest, NeverRunsMoreThanTheMaximumAtOnce)
{
    ConcurrencyProbe probe;
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(GetParam());
    for (int i = 0; i < 24; ++i)
        queue.addOperationWithBlock([&] { probe.enter(); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LE(probe.peak.load(), GetParam());
    EXPECT_EQ(queue.operationCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, OperationQueueConcurrencyTest, testing::Values(1, 3));

TEST(OperationQueueTest, OneAtATimeKeepsTheOrderOfAdding)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.addOperationWithBlock([&, i] {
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
    while (!running->started)
        QThread::msleep(1);
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LT(running->steps.load(), 1000);
    EXPECT_FALSE(waiting->started);
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(completionRan);
}

TEST(OperationQueueTest, SuspendedQueueHoldsOperationsUntilResumed)
{
    OperationQueue queue;
    queue.setSuspended(true);
    std::atomic<bool> ran {false};
    auto operation = std::make_shared<BlockOperation>([&] { ran = true; });
    queue.addOperation(operation);
    QThread::msleep(20);
    EXPECT_FALSE(ran);
    EXPECT_EQ(queue.operationCount(), 1);
    queue.setSuspended(false);
    operation->waitUntilFinished();
    EXPECT_TRUE(ran);
}

TEST(OperationQueueTest, DestroyingTheQueueWaitsForTheRunningOperation)
{
    auto operation = std::make_shared<StepOperation>();
    {
        OperationQueue queue;
        queue.addOperation(operation);
        while (!operation->started)
            QThread::msleep(1);
    }
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->isCancelled());
}

#include "platform/foundation/DispatchSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// A timer fires once on its queue, at the deadline of its last arming.
TEST(OneShotTimerTest, FiresOnceOnItsQueueAtItsLastDeadline)
{
    const QueuePtr queue = createSerialQueue(QStringLiteral("timer"));
    std::atomic<int> firings {0};
    std::promise<QueuePtr> ranOn;
    OneShotTimer timer(queue, [&] {
        if (firings++ == 0)
            ranOn.set_value(currentQueue());
    });
    timer.arm(1h);
    timer.arm(10ms);
    auto fired = ranOn.get_future();
    ASSERT_EQ(fired.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(fired.get(), queue);
    // A block queued after the firing has run shows nothing else came.
    queue->sync([] {});
    EXPECT_EQ(firings.load(), 1);
}

// A timer that goes before its deadline lets go of its queue and its block
// at once, not at the deadline: a flood of connections that each armed a
// time-out must not keep their queues for its length.
TEST(OneShotTimerTest, ATimerGoneBeforeItsDeadlineLetsGoOfItsQueueAtOnce)
{
    QueuePtr queue = createSerialQueue(QStringLiteral("timer"));
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<Queue> weakQueue = queue;
    const std::weak_ptr<int> weakHeld = held;
    auto timer = std::make_unique<OneShotTimer>(queue, [held] { ++*held; });
    held.reset();
    queue.reset();
    timer->arm(1h);
    timer->arm(2h);
    timer.reset();
    EXPECT_TRUE(weakQueue.expired());
    EXPECT_TRUE(weakHeld.expired());
}

} // namespace

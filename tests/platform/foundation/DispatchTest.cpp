/*
 * Exercises the dispatch layer: serial queues, the concurrent global queue, the main queue,
 * delayed blocks, repeating timers, queue-specific values, waiting for workers, and blocks tied to
 * a QObject's life and thread. Blocks that must run on the main thread only run while its events
 * are processed, so those tests pump the loop with pumpUntil. Tests that involve another thread
 * use EventThread and semaphores with timeouts instead. The tied-block tests run once for each
 * form, queued at once or after a delay, through one parameterised suite.
 */
#include "platform/foundation/Dispatch.h"

#include "EventThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// Pumps the main event loop until `done` holds or five seconds pass.
template<typename Predicate> bool pumpUntil(Predicate done)
{
    // done is checked before each pass and once more at the end, so a predicate that turns true in
    // the last pass still counts as success. Each pass handles up to 10 ms of events and then
    // sleeps 1 ms so the loop does not spin.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

} // namespace

TEST(DispatchTest, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = createSerialQueue(QStringLiteral("order"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside {0};
    std::atomic<bool> overlapped {false};
    // The 200 blocks are queued without waiting. i is captured by value and the rest by reference,
    // which stays valid because the sync below drains the queue before the locals go out of scope.
    for (int i = 0; i < 200; ++i)
        queue->async([&, i] {
            // fetch_add returns the count from before this block entered. Anything but 0 means
            // another block of the same queue was running at the same time.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            inside.fetch_sub(1);
        });
    // On a serial queue an empty sync block finishes only after everything queued before it, so it
    // acts as a barrier before order is read.
    queue->sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchTest, SyncFromInsideItsOwnSerialQueueDoesNotDeadlock)
{
    auto queue = createSerialQueue(QStringLiteral("reentrant"));
    bool innerRan = false;
    // The inner sync targets the queue that is already running the outer block. If it waited for
    // that queue to be free, it would wait on itself forever.
    queue->sync([&] { queue->sync([&] { innerRan = true; }); });
    EXPECT_TRUE(innerRan);
}

TEST(DispatchTest, MainQueueRunsOnTheMainThreadAfterPendingEvents)
{
    std::atomic<bool> ranOnMain {false};
    std::atomic<bool> done {false};
    // The hop through the global queue makes the mainQueue()->async call come from a background
    // thread, so ranOnMain shows that the block was moved to the main thread.
    globalQueue()->async([&] {
        mainQueue()->async([&] {
            ranOnMain = isMainThread();
            done = true;
        });
    });
    // The main-queue block only runs while this thread processes events, which pumpUntil does.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchTest, SyncOntoMainQueueFromBackgroundWaitsForTheBlock)
{
    std::atomic<bool> finished {false};
    int value = 0;
    globalQueue()->async([&] {
        // This sync holds the worker until the main thread has run the block. value is read only
        // after finished is set, and finished is set only after sync returns.
        mainQueue()->sync([&] { value = 42; });
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_EQ(value, 42);
}

TEST(DispatchTest, QueueSpecificValuesAreSeenOnlyInsideTheirQueue)
{
    // The key is the address of this static, so it is unique and lives for the whole run.
    static const char key = 0;
    auto queue = createSerialQueue(QStringLiteral("specific"));
    queue->setSpecific(&key, QStringLiteral("index"));
    QVariant inside;
    queue->sync([&] { inside = getSpecific(&key); });
    EXPECT_EQ(inside.toString(), QStringLiteral("index"));
    // Outside any queue the key yields an invalid QVariant, and the same happens on a second queue
    // that never set it.
    EXPECT_FALSE(getSpecific(&key).isValid());
    QVariant onOtherQueue;
    createSerialQueue(QStringLiteral("other"))->sync([&] { onOtherQueue = getSpecific(&key); });
    EXPECT_FALSE(onOtherQueue.isValid());
}

TEST(DispatchTest, AfterRunsLaterAndInDeadlineOrder)
{
    auto queue = createSerialQueue(QStringLiteral("after"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> count {0};
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            order.push_back(n);
            ++count;
        };
    };
    // The blocks are queued out of deadline order: the 60 ms one first and the 20 ms one second.
    // The expected order 1, 2, 3 shows they run by deadline, not by when they were queued.
    after(60ms, queue, record(3));
    after(20ms, queue, record(1));
    after(40ms, queue, record(2));
    ASSERT_TRUE(pumpUntil([&] { return count.load() == 3; }));
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
}

TEST(DispatchTest, TimerRepeatsUntilCancelledAndNeverAfter)
{
    std::atomic<int> ticks {0};
    auto queue = createSerialQueue(QStringLiteral("timer"));
    {
        // The timer fires at once and then every 5 ms; the object ends with the scope, after
        // cancel.
        Timer timer(queue, 0ms, 5ms, [&] { ++ticks; });
        ASSERT_TRUE(pumpUntil([&] { return ticks.load() >= 3; }));
        timer.cancel();
        EXPECT_TRUE(timer.isCancelled());
    }
    // Any firing already queued runs before the count at cancel is taken.
    queue->sync([] {});
    const int atCancel = ticks.load();
    // A live timer of the same period on the same queue measures the time in
    // which the cancelled one would have fired several times.
    std::atomic<int> witnessTicks {0};
    Timer witness(queue, 0ms, 5ms, [&] { ++witnessTicks; });
    // Eight ticks of the witness at the same period give the cancelled timer time to fire several
    // more times if it were still going.
    ASSERT_TRUE(pumpUntil([&] { return witnessTicks.load() >= 8; }));
    witness.cancel();
    queue->sync([] {});
    EXPECT_LE(ticks.load(), atCancel + 1); // at most one firing was already on its way
}

TEST(DispatchTest, GlobalQueueRunsBlocksConcurrently)
{
    std::atomic<int> waiting {0};
    std::atomic<bool> bothInside {false};
    std::atomic<int> done {0};
    // Each block waits up to three seconds for the other to arrive. Both arriving means two
    // workers ran at once, while a timeout leaves bothInside false without hanging the test.
    for (int i = 0; i < 2; ++i)
        globalQueue()->async([&] {
            ++waiting;
            QElapsedTimer timer;
            timer.start();
            while (waiting.load() < 2 && timer.elapsed() < 3000)
                QThread::usleep(100);
            if (waiting.load() == 2)
                bothInside = true;
            ++done;
        });
    ASSERT_TRUE(pumpUntil([&] { return done.load() == 2; }));
    EXPECT_TRUE(bothInside);
}

// The threads of this process now.
int threadCount()
{
    // Each entry under /proc/self/task is one thread of this process.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The program's end waits for the blocks still running or queued, on the
// global and on private queues; the pool's threads, idle once they are done,
// are not woken and waited for one by one as well.
TEST(DispatchTest, WaitingForTheWorkersWaitsForTheirBlocksAndLeavesTheIdleThreads)
{
    constexpr int kBlocks = 4;
    QSemaphore inside;
    QSemaphore release;
    std::atomic<int> done {0};
    // Block 0 goes to this serial queue and holds its worker on release, so the extra block queued
    // on it afterwards waits behind it.
    const QueuePtr serial = createSerialQueue(QStringLiteral("waited for"));
    for (int i = 0; i < kBlocks; ++i) {
        const QueuePtr queue = i == 0 ? serial : globalQueue();
        queue->async([&] {
            inside.release();
            release.acquire();
            ++done;
        });
    }
    serial->async([&] { ++done; });
    // Waits until all four blocks are inside and holding their workers, so the thread count below
    // includes them.
    inside.acquire(kBlocks);
    const int threadsAtWork = threadCount();
    // With a zero timeout, waitForWorkers must report false at once while blocks are still
    // running.
    EXPECT_FALSE(waitForWorkers(0ms)) << "the blocks are still running";

    release.release(kBlocks);
    // done must then be 5: the four held blocks plus the one queued behind the serial block.
    ASSERT_TRUE(waitForWorkers(1min));
    EXPECT_EQ(done.load(), kBlocks + 1) << "the block queued behind another ran too";
    // A thread count at least as high as while the blocks were working shows that the idle pool
    // threads were not ended.
    EXPECT_GE(threadCount(), threadsAtWork) << "the idle threads were left as they were";
}

namespace {

// One way of queueing a block tied to an object: at once or after a delay.
struct TiedForm {
    const char *name;
    std::function<void(QObject *, Block)> queue;
};

// Both forms take the same context and block, so each tied test runs once per form and carries the
// form's name as its suffix.
const TiedForm tiedForms[] = {
    {"async", [](QObject *context, Block block) { async(context, std::move(block)); }},
    {"after", [](QObject *context, Block block) { after(5ms, context, std::move(block)); }},
};

// Lets googletest print a parameter by its name rather than by its bytes.
void PrintTo(const TiedForm &form, std::ostream *out)
{
    *out << form.name;
}

class TiedBlockTest : public testing::TestWithParam<TiedForm> {
protected:
    void queue(QObject *context, Block block) { GetParam().queue(context, std::move(block)); }
};

QThread *mainThread()
{
    // The application object's thread is the main thread.
    return QCoreApplication::instance()->thread();
}

} // namespace

// A block queued the same way to a live object runs after the dropped one
// would have, so its running shows the dropped one had its chance.
TEST_P(TiedBlockTest, IsDroppedWhenItsMainThreadObjectDiesFirst)
{
    auto context = std::make_unique<QObject>();
    QObject live;
    bool ran = false;
    bool witnessed = false;
    queue(context.get(), [&] { ran = true; });
    // The object is deleted before any event is pumped, so the block queued to it is still pending
    // when its context dies.
    context.reset();
    queue(&live, [&] { witnessed = true; });
    ASSERT_TRUE(pumpUntil([&] { return witnessed; }));
    EXPECT_FALSE(ran);
}

TEST_P(TiedBlockTest, IsDroppedWhenItsObjectDiesFirstOnItsOwnThread)
{
    EventThread worker;
    // context is made on the main thread and moved to the worker. It is owned by no smart pointer,
    // because the first worker task deletes it.
    auto *context = new QObject;
    context->moveToThread(worker.thread());
    QObject live;
    live.moveToThread(worker.thread());
    std::atomic<bool> ran {false};
    QSemaphore gate;
    QSemaphore witnessed;
    worker.queue([&] {
        gate.acquire(); // holds the thread until the block is queued behind this
        delete context;
    });
    // This block is queued while the worker is still held at gate, so it lands behind the task
    // that deletes context.
    queue(context, [&] { ran = true; });
    gate.release();
    queue(&live, [&] { witnessed.release(); });
    ASSERT_TRUE(witnessed.tryAcquire(1, 10000));
    EXPECT_FALSE(ran.load());
    // live has to go back to the main thread before its destructor runs there. moveToThread must
    // be called on the thread the object lives on, which is why this runs on the worker.
    ASSERT_TRUE(worker.run([&] { live.moveToThread(mainThread()); }));
}

TEST_P(TiedBlockTest, RunsOnItsObjectsThreadWhenQueuedFromAnother)
{
    QObject onMain;
    std::atomic<QThread *> ranOn {nullptr};
    // The block is queued from a global-queue thread, so running on mainThread shows it went to
    // the object's thread and not to the caller's.
    globalQueue()->async([&] { queue(&onMain, [&] { ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(pumpUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), mainThread());

    EventThread worker;
    QObject onWorker;
    onWorker.moveToThread(worker.thread());
    QSemaphore ran;
    std::atomic<QThread *> workerRanOn {nullptr};
    // The block is queued from the main thread to an object living on the worker, so it must run
    // on the worker's thread.
    queue(&onWorker, [&] {
        workerRanOn = QThread::currentThread();
        ran.release();
    });
    ASSERT_TRUE(ran.tryAcquire(1, 10000));
    EXPECT_EQ(workerRanOn.load(), worker.thread());
    ASSERT_TRUE(worker.run([&] { onWorker.moveToThread(mainThread()); }));
}

TEST_P(TiedBlockTest, WithoutAnObjectRunsNothing)
{
    // With a null context the block must be discarded. The witness queued after it runs while ran
    // stays false, which shows this.
    QObject *none = nullptr;
    QObject live;
    bool ran = false;
    bool witnessed = false;
    queue(none, [&] { ran = true; });
    queue(&live, [&] { witnessed = true; });
    ASSERT_TRUE(pumpUntil([&] { return witnessed; }));
    EXPECT_FALSE(ran);
}

// The name function turns each form's name into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Forms, TiedBlockTest, testing::ValuesIn(tiedForms),
    [](const testing::TestParamInfo<TiedForm> &info) { return std::string(info.param.name); });

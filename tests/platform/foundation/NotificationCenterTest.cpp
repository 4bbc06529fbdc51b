/*
 * Tests NotificationCenter, which calls handlers registered under a name whenever that name is
 * posted, passing along an optional object. Plain observers are keyed by an owner address and a
 * token; observers made with observe are tied to a QObject, removed when it is destroyed and run
 * on that object's thread. The tests cover delivery order, every form of removal, changes to the
 * observer list made during a post, and which thread each kind of post runs its handlers on.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Dispatch.h"

#include "EventThread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using platform::Notification;
using platform::NotificationCenter;

namespace {

// Each test gets a fresh center; the address of `owner` serves only as an owner key and its value
// is never read.
class NotificationCenterTest : public testing::Test {
protected:
    NotificationCenter center;
    int owner = 0;
};

} // namespace

TEST_F(NotificationCenterTest, DeliversToObserversOfTheNameInOrderWithObject)
{
    QStringList calls;
    center.addObserver(&owner, QStringLiteral("FileImportNotification"), [&](const Notification &n) {
        calls << QStringLiteral("first:") + n.object.toMap().value(QStringLiteral("Status")).toString();
    });
    center.addObserver(
        &owner, QStringLiteral("Other"), [&](const Notification &) { calls << QStringLiteral("other"); });
    // A null owner with an empty name observes every name, so it is called for the post below
    // after the earlier-registered "first" handler, while the "Other" handler is not.
    center.addObserver(nullptr, QString(), [&](const Notification &n) { calls << QStringLiteral("all:") + n.name; });
    center.post(QStringLiteral("FileImportNotification"),
        QVariantMap {{QStringLiteral("Status"), QStringLiteral("ImportStart")}});
    EXPECT_EQ(calls, (QStringList {QStringLiteral("first:ImportStart"), QStringLiteral("all:FileImportNotification")}));
}

TEST_F(NotificationCenterTest, RemovingByOwnerTokenAndNameStopsDelivery)
{
    int a = 0, b = 0, c = 0;
    int other = 0;
    const auto token = center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) { ++a; });
    center.addObserver(&owner, QStringLiteral("M"), [&](const Notification &) { ++b; });
    center.addObserver(&other, QStringLiteral("N"), [&](const Notification &) { ++c; });
    // Removing by token drops only the handler counting `a`, so the first post of N reaches only
    // `other`'s handler and c becomes 1.
    center.removeObserver(token);
    center.post(QStringLiteral("N"));
    center.removeObserver(&owner, QStringLiteral("M"));
    center.post(QStringLiteral("M"));
    // Removing by owner alone drops all of `other`'s observers, so this last post of N calls
    // nothing and c stays 1.
    center.removeObserver(&other);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    int second = 0;
    int secondOwner = 0;
    // This handler runs first and removes the second observer in the middle of the post, so the
    // second is skipped even though it was registered when the post began.
    center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) { center.removeObserver(&secondOwner); });
    center.addObserver(&secondOwner, QStringLiteral("N"), [&](const Notification &) { ++second; });
    center.post(QStringLiteral("N"));
    EXPECT_EQ(second, 0);
}

TEST_F(NotificationCenterTest, ObserverMayRemoveItselfAndAddOthersWhileBeingCalled)
{
    int calls = 0;
    int added = 0;
    // `self` must exist before addObserver returns because the lambda captures it by reference; it
    // holds the real token by the time the post runs the handler.
    NotificationCenter::Token self = 0;
    self = center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) {
        ++calls;
        center.removeObserver(self);
        // An observer added during a post is not called by that post; on the second post the
        // removed handler is gone, so calls stays 1 and added becomes 1.
        center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) { ++added; });
    });
    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(added, 1); // added during the first post, called only by the second
}

TEST_F(NotificationCenterTest, PostIsDeliveredOnThePostingThreadAndPostOnMainQueueOnMain)
{
    std::atomic<bool> postedOnWorker {false};
    std::atomic<bool> mainDelivered {false};
    QThread *worker = nullptr;
    center.addObserver(&owner, QStringLiteral("Worker"),
        [&](const Notification &) { postedOnWorker = QThread::currentThread() == worker; });
    center.addObserver(&owner, QStringLiteral("Main"),
        [&](const Notification &) { mainDelivered = platform::dispatch::isMainThread(); });
    std::unique_ptr<QThread> thread(QThread::create([&] {
        center.post(QStringLiteral("Worker"));
        // postOnMainQueue only queues the delivery, so mainDelivered is still false after the
        // worker ends and becomes true only once processEvents runs the main thread's queue.
        center.postOnMainQueue(QStringLiteral("Main"));
    }));
    worker = thread.get();
    thread->start();
    thread->wait();
    EXPECT_TRUE(postedOnWorker);
    EXPECT_FALSE(mainDelivered);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mainDelivered);
}

// ---------------------------------------------------------------------------
// Observers tied to a QObject

TEST_F(NotificationCenterTest, TiedObserverIsRemovedWithItsObject)
{
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    center.observe(receiver.get(), QStringLiteral("N"), [&](const Notification &) { ++calls; });
    center.post(QStringLiteral("N"));
    receiver.reset();
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, TiedObserverNeedsAnObject)
{
    int calls = 0;
    // With no object, observe registers nothing and returns token 0.
    EXPECT_EQ(center.observe(nullptr, QStringLiteral("N"), [&](const Notification &) { ++calls; }), 0u);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, TiedObserverCanBeRemovedByOwnerOrToken)
{
    int calls = 0;
    QObject receiver;
    const auto token = center.observe(&receiver, QStringLiteral("N"), [&](const Notification &) { ++calls; });
    center.removeObserver(token);
    center.observe(&receiver, QStringLiteral("N"), [&](const Notification &) { ++calls; });
    center.removeObserver(&receiver);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 0);
}

// A handler that destroys another observer's object (or its own) during a
// post: the destroyed object's handler is not called, the others are.
TEST_F(NotificationCenterTest, ObjectDestroyedDuringDeliveryIsNotCalled)
{
    QStringList calls;
    auto victim = std::make_unique<QObject>();
    auto self = std::make_unique<QObject>();
    // Trace: the first post calls self, which destroys itself, then killer, which destroys victim,
    // so victim is skipped and last runs; the second post calls only killer and last.
    center.observe(self.get(), QStringLiteral("N"), [&](const Notification &) {
        calls << QStringLiteral("self");
        self.reset();
    });
    center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) {
        calls << QStringLiteral("killer");
        victim.reset();
    });
    center.observe(victim.get(), QStringLiteral("N"), [&](const Notification &) { calls << QStringLiteral("victim"); });
    center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) { calls << QStringLiteral("last"); });
    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, (QStringList {"self", "killer", "last", "killer", "last"}));
}

TEST_F(NotificationCenterTest, TiedObserverRunsOnItsObjectsThread)
{
    EventThread worker;
    QObject receiver;
    // The post returns without waiting, so the semaphore waits up to ten seconds for the handler
    // to run on the worker.
    receiver.moveToThread(worker.thread());
    QSemaphore delivered;
    std::atomic<QThread *> deliveredOn {nullptr};
    center.observe(&receiver, QStringLiteral("N"), [&](const Notification &n) {
        deliveredOn = QThread::currentThread();
        EXPECT_EQ(n.object.toInt(), 7);
        delivered.release();
    });
    center.post(QStringLiteral("N"), 7);
    ASSERT_TRUE(delivered.tryAcquire(1, 10000));
    EXPECT_EQ(deliveredOn.load(), worker.thread());
    // The receiver lives on the stack, so it is moved back before the test ends; moveToThread has
    // to be called from the receiver's current thread, which is why this runs on the worker.
    ASSERT_TRUE(worker.run([&] { receiver.moveToThread(QCoreApplication::instance()->thread()); }));
}

// A post queued to an object's thread is dropped when the object is
// destroyed before the queue reaches it.
TEST_F(NotificationCenterTest, QueuedDeliveryToADestroyedObjectIsDropped)
{
    EventThread worker;
    // Allocated with new so that it can be deleted on the worker thread, which owns it.
    auto *receiver = new QObject;
    receiver->moveToThread(worker.thread());
    std::atomic<int> calls {0};
    center.observe(receiver, QStringLiteral("N"), [&](const Notification &) { ++calls; });
    QSemaphore gate;
    QSemaphore destroyed;
    worker.queue([&] {
        // The post's queued delivery lands behind this task, so the receiver is deleted before
        // that delivery can run.
        gate.acquire(); // holds the thread until the post is queued behind this
        delete receiver;
        destroyed.release();
    });
    center.post(QStringLiteral("N"));
    gate.release();
    ASSERT_TRUE(destroyed.tryAcquire(1, 10000));
    // Running an empty task waits until every delivery queued before it has been handled, so a
    // dropped call would have shown by now.
    ASSERT_TRUE(worker.run([] {})); // everything queued before has been handled
    EXPECT_EQ(calls.load(), 0);
    // A post made after the object is gone finds no observer left to queue.
    center.post(QStringLiteral("N"));
    ASSERT_TRUE(worker.run([] {}));
    EXPECT_EQ(calls.load(), 0);
}

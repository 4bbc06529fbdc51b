#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using platform::Notification;
using platform::NotificationCenter;

namespace {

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
    center.removeObserver(token);
    center.post(QStringLiteral("N"));
    center.removeObserver(&owner, QStringLiteral("M"));
    center.post(QStringLiteral("M"));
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
    center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) { center.removeObserver(&secondOwner); });
    center.addObserver(&secondOwner, QStringLiteral("N"), [&](const Notification &) { ++second; });
    center.post(QStringLiteral("N"));
    EXPECT_EQ(second, 0);
}

TEST_F(NotificationCenterTest, ObserverMayRemoveItselfAndAddOthersWhileBeingCalled)
{
    int calls = 0;
    int added = 0;
    NotificationCenter::Token self = 0;
    self = center.addObserver(&owner, QStringLiteral("N"), [&](const Notification &) {
        ++calls;
        center.removeObserver(self);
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

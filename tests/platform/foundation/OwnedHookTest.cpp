#include "platform/foundation/OwnedHook.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

using platform::OwnedHook;

// Two windows set one hook; whichever closes first, the hook answers with
// the one still open, and with the fallback once both are gone.
TEST(OwnedHookTest, TheLatestLivingOwnerAnswersWhateverOrderTheOwnersGoIn)
{
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first window closes first" : "the later window closes first");
        OwnedHook<QString(int)> hook([](int n) { return QStringLiteral("default %1").arg(n); });
        auto first = std::make_unique<QObject>();
        auto later = std::make_unique<QObject>();
        hook.set(first.get(), [](int n) { return QStringLiteral("first %1").arg(n); });
        hook.set(later.get(), [](int n) { return QStringLiteral("later %1").arg(n); });
        EXPECT_EQ(hook(1), QStringLiteral("later 1"));
        (firstGoesFirst ? first : later).reset();
        EXPECT_EQ(hook(2), firstGoesFirst ? QStringLiteral("later 2") : QStringLiteral("first 2"));
        EXPECT_EQ(hook.ownedCount(), 1u);
        first.reset();
        later.reset();
        EXPECT_EQ(hook(3), QStringLiteral("default 3"));
        EXPECT_EQ(hook.ownedCount(), 0u) << "nothing of a destroyed owner stays";
    }
}

// Without a fallback the hook is empty once its owner goes; a setting made
// with no owner (a test's stand-in) replaces every owned one.
TEST(OwnedHookTest, EmptyWithoutALivingOwnerAndReplacedWholeByAnUnownedSetting)
{
    OwnedHook<void()> hook;
    EXPECT_FALSE(hook);
    int calls = 0;
    {
        QObject owner;
        hook.set(&owner, [&] { ++calls; });
        ASSERT_TRUE(hook);
        hook();
    }
    EXPECT_FALSE(hook);
    EXPECT_EQ(calls, 1);
    QObject owner;
    hook.set(&owner, [&] { calls += 10; });
    hook = [&] { calls += 100; };
    hook();
    EXPECT_EQ(calls, 101);
    hook = nullptr;
    EXPECT_FALSE(hook);
}

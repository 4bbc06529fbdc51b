#include "platform/foundation/Tied.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadCheck.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <type_traits>

using platform::tied;

TEST(TiedTest, CallsItsBlockWhileTheObjectLives)
{
    QObject context;
    int calls = 0;
    const auto callback = tied(&context, [&] { ++calls; });
    callback();
    callback();
    EXPECT_EQ(calls, 2);
}

TEST(TiedTest, DropsTheCallOnceTheObjectIsGone)
{
    auto context = std::make_unique<QObject>();
    bool called = false;
    const auto callback = tied(context.get(), [&] { called = true; });
    context.reset();
    callback();
    EXPECT_FALSE(called);
}

TEST(TiedTest, WithoutAnObjectCallsNothing)
{
    bool called = false;
    tied(nullptr, [&] { called = true; })();
    EXPECT_FALSE(called);
}

TEST(TiedTest, ForwardsItsArgumentsAsGiven)
{
    QObject context;
    QString text;
    int number = 0;
    int owned = 0;
    const auto callback = tied(&context, [&](const QString &word, int count, std::unique_ptr<int> value) {
        text = word;
        number = count;
        owned = *value;
    });
    callback(QStringLiteral("page"), 3, std::make_unique<int>(7));
    EXPECT_EQ(text, QStringLiteral("page"));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(owned, 7);
}

TEST(TiedTest, GivesNothingBackSinceADroppedCallHasNothingToGive)
{
    QObject context;
    bool called = false;
    const auto callback = tied(&context, [&] { return called = true; });
    static_assert(std::is_void_v<decltype(callback())>);
    callback();
    EXPECT_TRUE(called);
}

// The way a worker reaches it: the call is queued to the object's thread and
// dropped there when the object closed meanwhile.
// A worker's call reaches the object on the main thread, with the worker's
// arguments, and is dropped when the object closed meanwhile.
TEST(TiedTest, CalledFromAWorkerItIsDroppedWhenTheObjectClosedMeanwhile)
{
    auto context = std::make_unique<QObject>();
    QStringList words;
    const auto callback = platform::tiedFromWorker(context.get(), [&](const QString &word) {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        words.append(word);
    });
    platform::dispatch::globalQueue()->sync([&] { callback(QStringLiteral("first")); });
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(words, QStringList {"first"});

    platform::dispatch::globalQueue()->sync([&] { callback(QStringLiteral("late")); });
    context.reset();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(words, QStringList {"first"});
}

// Records what the thread checks report while it lives.
class WrongThreadReports {
public:
    WrongThreadReports()
        : previous_(platform::setWrongThreadHandler([this](const char *where, const char *) {
            std::lock_guard guard(lock_);
            reports_.append(QString::fromUtf8(where));
        }))
    {
    }
    ~WrongThreadReports() { platform::setWrongThreadHandler(previous_); }
    QStringList reports()
    {
        std::lock_guard guard(lock_);
        return reports_;
    }

private:
    std::mutex lock_;
    QStringList reports_;
    platform::WrongThreadHandler previous_;
};

// The checks hold in every build, not only in those with assertions: a
// tied call made on a worker, and a worker's callback made off the main
// thread, are reported.
TEST(TiedTest, ACallOrAMakingOnTheWrongThreadIsReportedInEveryBuild)
{
    WrongThreadReports reports;
    QObject context;
    const auto callback = tied(&context, [] {});
    callback();
    EXPECT_EQ(reports.reports(), QStringList()) << "its own thread is the right one";
    std::thread([&] { callback(); }).join();
    std::thread([&] { platform::tiedFromWorker(&context, [] {}); }).join();
    EXPECT_EQ(reports.reports(), (QStringList {"platform::tied", "platform::tiedFromWorker"}));
}

// In a test program the report ends the run, whichever test made the call.
TEST(TiedDeathTest, ATiedCallOnTheWrongThreadEndsATestProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QObject context;
    const auto callback = tied(&context, [] {});
    EXPECT_DEATH(std::thread([&] { callback(); }).join(), "platform::tied: called off its object's thread");
}

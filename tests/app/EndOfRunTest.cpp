#include "AppFixture.h"

#include "app/EndOfRun.h"
#include "app/QuitWaitWindow.h"
#include "support/AnalyticsHelper.h"

#include <QApplication>

#include <atomic>

namespace {

using EndOfRunTest = AppTest;

// An owner registered for one test, taken out of the gate's list with it.
class RegisteredOwner {
public:
    explicit RegisteredOwner(endofrun::Owner owner)
        : id_(endofrun::addOwner(std::move(owner)))
    {
    }
    ~RegisteredOwner() { endofrun::removeOwner(id_); }
    RegisteredOwner(const RegisteredOwner &) = delete;
    RegisteredOwner &operator=(const RegisteredOwner &) = delete;

private:
    int id_;
};

// A writer that says it is busy the first times it is asked: the gate asks
// again until it is idle rather than end the process under it.
TEST_F(EndOfRunTest, TheGateWaitsForAnOwnerThatIsNotIdle)
{
    constexpr int kBusyAnswers = 3;
    std::atomic<int> asked = 0;
    const RegisteredOwner writer(
        {QStringLiteral("a test writer"), "its file would be cut short", [&asked] { return ++asked > kBusyAnswers; }});
    // As at the end of a run: the usage events the earlier tests queued wait
    // a second each before they are made, and would hold the dispatch pool.
    AnalyticsHelper::trackingQueue().cancelAllOperations();
    const QStringList busy = endofrun::busyOwnersAfterWaiting(std::chrono::minutes(10));
    EXPECT_FALSE(busy.contains(QStringLiteral("a test writer"))) << busy.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(asked.load(), kBusyAnswers) << "the gate asked again after a busy answer";
}

// The quit's wait window while it is shown, else null.
QuitWaitWindow *shownWaitWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *wait = qobject_cast<QuitWaitWindow *>(window); wait && wait->isVisible())
            return wait;
    return nullptr;
}

// A gate that waits more than a moment shows the quit's wait window naming
// the owners it waits for; the window goes with the wait. The owner here is
// busy until it sees that window.
TEST_F(EndOfRunTest, AGateThatWaitsShowsWhatItWaitsFor)
{
    QString named;
    const RegisteredOwner writer({QStringLiteral("a test writer"), "its file would be cut short", [&named] {
                                      if (const QuitWaitWindow *wait = shownWaitWindow())
                                          named = wait->waitingFor();
                                      return !named.isEmpty();
                                  }});
    AnalyticsHelper::trackingQueue().cancelAllOperations();
    const QStringList busy = endofrun::busyOwnersAfterWaiting(std::chrono::minutes(10));
    EXPECT_FALSE(busy.contains(QStringLiteral("a test writer"))) << busy.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(named.contains(QLatin1String("a test writer"))) << named.toStdString();
    EXPECT_EQ(shownWaitWindow(), nullptr);
}

struct GateCase {
    const char *name;
    bool waitable;
    bool idle;
    bool namedBusy;
};

// What the gate answers of an owner it has stopped waiting for, or may not
// wait for.
TEST_F(EndOfRunTest, TheGateNamesTheOwnersStillBusy)
{
    const std::vector<GateCase> cases {
        {"idle", true, true, false},
        {"busy past the wait", true, false, true},
        {"busy, not worth waiting for", false, false, true},
        {"idle, not worth waiting for", false, true, false},
    };
    for (const GateCase &gate : cases) {
        SCOPED_TRACE(gate.name);
        const RegisteredOwner owner(
            {QStringLiteral("a test owner"), "for the test", [&gate] { return gate.idle; }, gate.waitable});
        const QStringList busy = endofrun::busyOwnersAfterWaiting(std::chrono::milliseconds(0));
        EXPECT_EQ(busy.contains(QStringLiteral("a test owner")), gate.namedBusy);
    }
    EXPECT_FALSE(
        endofrun::busyOwnersAfterWaiting(std::chrono::milliseconds(0)).contains(QStringLiteral("a test owner")))
        << "a removed owner is asked no more";
}

} // namespace

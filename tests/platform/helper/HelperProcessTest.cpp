/*
 * Checks how the helper client manages its helper processes. It covers time limits, kills,
 * cancellation, ending everything, a missing program and unknown requests. It also covers threads
 * sharing a pool, files that vanish mid-read, the limits and descriptors of a running helper,
 * starting helpers ahead, and cleanup when the client is destroyed. Each test builds its own
 * client with a pool size suited to it. Sleep requests keep a helper busy for a chosen time and
 * create a marker file as they begin. A second thread waits for that marker with `becomesTrue`
 * before it kills, cancels or ends.
 */
#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

using namespace platform::helper;

namespace {

const QString kTestHelper = QStringLiteral(PAPERLOFT_TEST_HELPER);

// Holds a helper busy; it creates `marker` when it starts.
HelperReply sleepFor(
    HelperClient &client, quint32 milliseconds, const RequestOptions &options = {}, const QString &marker = {})
{
    WireWriter request;
    // The wire form is type byte, duration in milliseconds, then the marker path.
    request.u8(quint8(RequestType::Sleep)).u32(milliseconds).string(marker);
    return client.request(request, options);
}

// Whether `condition` came to hold within a generous time-out.
bool becomesTrue(const std::function<bool()> &condition)
{
    // Polls for up to 30 seconds, yielding between checks, and reports false once the time is up.
    const QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

QString smallImage()
{
    return testsupport::writeFile(QStringLiteral("small.png"), helperfixtures::image({64, 48}, "png"));
}

TEST(HelperProcess, overrunningTheTimeLimitFailsAndTheNextRequestWorks)
{
    HelperClient client(kTestHelper, 1);
    // A one-minute sleep under a 200 ms limit.
    const HelperReply reply = sleepFor(client, 60000, {200, nullptr});
    EXPECT_TRUE(reply.error.contains(QLatin1String("time limit"))) << reply.error.toStdString();
    // The pool must still serve a request after the overrun.
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
}

TEST(HelperProcess, aHelperKilledMidRequestFailsThatRequestOnly)
{
    HelperClient client(kTestHelper, 1);
    // A short sleep first makes sure a helper is running, so its process id can be read.
    ASSERT_TRUE(sleepFor(client, 1).ok());
    const qint64 firstHelper = client.processIds().value(0);
    const QString asleep = testsupport::homePath() + QStringLiteral("/asleep");
    bool killed = false;
    std::thread killer([&] {
        // Kills only after the marker shows the helper is mid-sleep.
        killed = becomesTrue([&] { return QFile::exists(asleep); }) && ::kill(pid_t(firstHelper), SIGKILL) == 0;
    });
    const HelperReply reply = sleepFor(client, 60000, {90000, nullptr}, asleep);
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_TRUE(reply.error.contains(QLatin1String("signal 9"))) << reply.error.toStdString();
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
    // A new process id shows the killed helper was replaced rather than reused.
    EXPECT_NE(client.processIds().value(0), firstHelper);
}

TEST(HelperProcess, aCancelledRequestAnswersAnError)
{
    HelperClient client(kTestHelper, 1);
    std::atomic_bool cancel = false;
    const QString asleep = testsupport::homePath() + QStringLiteral("/asleep");
    std::thread canceller([&] {
        becomesTrue([&] { return QFile::exists(asleep); });
        cancel = true;
    });
    const HelperReply reply = sleepFor(client, 60000, {90000, &cancel}, asleep);
    canceller.join();
    EXPECT_TRUE(reply.error.contains(QLatin1String("cancelled"))) << reply.error.toStdString();
    EXPECT_TRUE(sleepFor(client, 1).ok());
}

// The program's end: a request under way is called off at once rather than
// waited for (its helper would sleep for a minute), and one asked later
// fails without starting a helper.
TEST(HelperProcess, endingAllCallsOffTheRequestsUnderWayAndRefusesLaterOnes)
{
    HelperClient client(kTestHelper, 2);
    const QString asleep = testsupport::homePath() + QStringLiteral("/asleep");
    HelperReply reply;
    // The sleep runs on its own thread, so this thread can call `endAll` while it is under way.
    std::thread sleeper([&] { reply = sleepFor(client, 60000, {90000, nullptr}, asleep); });
    ASSERT_TRUE(becomesTrue([&] { return QFile::exists(asleep); }));
    client.endAll();
    sleeper.join();
    EXPECT_TRUE(reply.error.contains(QLatin1String("cancelled"))) << reply.error.toStdString();
    const HelperReply later = sleepFor(client, 1);
    // After `endAll` the request fails with "ended", and the check that follows shows no helper
    // was started for it.
    EXPECT_TRUE(later.error.contains(QLatin1String("ended"))) << later.error.toStdString();
    EXPECT_TRUE(client.processIds().isEmpty());
}

TEST(HelperProcess, aMissingHelperProgramIsAnError)
{
    HelperClient client(testsupport::homePath() + QStringLiteral("/no-such-helper"), 1);
    EXPECT_TRUE(client.preview(smallImage(), {32, 32}).error.contains(QLatin1String("missing")));
}

TEST(HelperProcess, unknownRequestsAreRefused)
{
    HelperClient client(kTestHelper, 1);
    WireWriter request;
    // A type byte that the helper does not know.
    request.u8(77);
    EXPECT_FALSE(client.request(request).ok());
    // The refusal leaves the helper able to serve a known request.
    EXPECT_TRUE(sleepFor(client, 1).ok());
}

TEST(HelperProcess, parallelRequestsShareThePool)
{
    HelperClient client(kTestHelper, 3);
    const QString path = smallImage();
    std::atomic_int made = 0;
    std::vector<std::thread> callers;
    // Six threads each ask four previews, 24 in all, over a pool of three. Every one must succeed,
    // and afterwards at most three processes are listed.
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            for (int j = 0; j < 4; ++j)
                made += client.preview(path, {32, 32}).image.isNull() ? 0 : 1;
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(made.load(), 24);
    EXPECT_LE(client.processIds().size(), 3);
}

TEST(HelperProcess, aFileThatVanishesMidRequestGivesAPreviewOrAnError)
{
    HelperClient client(kTestHelper, 2);
    const QByteArray content = helperfixtures::image({2000, 1500}, "jpg");
    for (int round = 0; round < 10; ++round) {
        const QString path = testsupport::writeFile(QStringLiteral("vanishing.jpg"), content);
        std::thread remover([&] {
            // The delay grows by 3 ms a round, from 0 to 27 ms, so removal lands at different
            // stages of the read.
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
            QFile::remove(path);
        });
        const PreviewResult result = client.preview(path, {256, 256});
        remover.join();
        // Exactly one of image and error, whatever the removal interrupted.
        EXPECT_NE(result.image.isNull(), result.error.isEmpty());
    }
    EXPECT_FALSE(client.preview(smallImage(), {32, 32}).image.isNull());
}

// The lines of /proc/<pid>/limits that name `limit`, e.g. "Max core file
// size".
QString limitLine(qint64 pid, const QString &limit)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    // The limits file lays out its columns with runs of spaces. `simplified` collapses them so the
    // expected text can be written with single spaces.
    for (const QString &line : QString::fromLatin1(limits.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(limit))
            return line.simplified();
    }
    return {};
}

TEST(HelperProcess, aRunningHelperIsHeldToItsLimitsAndHoldsOnlyItsChannel)
{
    HelperClient client(kTestHelper, 1);
    ASSERT_TRUE(sleepFor(client, 1).ok());
    const qint64 helper = client.processIds().value(0);
    const QString addressSpace = QString::number(HelperProcess::kAddressSpaceLimit);
    // Both the soft and the hard address-space limit must equal `kAddressSpaceLimit`.
    EXPECT_EQ(limitLine(helper, QStringLiteral("Max address space")),
        QStringLiteral("Max address space %1 %1 bytes").arg(addressSpace));
    // Core dumps are disabled: both core file size limits are 0.
    EXPECT_EQ(limitLine(helper, QStringLiteral("Max core file size")), QStringLiteral("Max core file size 0 0 bytes"));
    // Its own descriptors (Qt's event file) aside, the channel is the only
    // socket or pipe it holds: none of ours leaked into it.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(helper));
    QStringList channels;
    // The entries are symlinks whose "socket:" and "pipe:" targets do not exist as files. QDir
    // lists such broken links only with `QDir::System`.
    for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::NoDotAndDotDot | QDir::System)) {
        // Only the last path segment is kept, since the resolved target may carry the directory in
        // front of the "socket:" or "pipe:" name.
        const QString target = descriptor.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:")) || target.startsWith(QLatin1String("pipe:")))
            channels.append(descriptor.fileName());
    }
    // Descriptor 3 must be the one and only socket or pipe.
    EXPECT_EQ(channels, QStringList {QStringLiteral("3")});
}

TEST(HelperProcess, helpersStartedAheadServeTheRequestsThatFollow)
{
    HelperClient client(kTestHelper, 3);
    client.startAhead();
    // `startAhead` does not wait for the helpers, so this polls until all three are listed.
    ASSERT_TRUE(becomesTrue([&] { return client.processIds().size() == 3; }));
    QList<qint64> started = client.processIds();
    std::vector<std::thread> callers;
    std::atomic_int answered = 0;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&] { answered += sleepFor(client, 50).ok() ? 1 : 0; });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(answered.load(), 3);
    QList<qint64> serving = client.processIds();
    std::sort(started.begin(), started.end());
    std::sort(serving.begin(), serving.end());
    // The same set of processes served all three requests, so no new helper was started for them.
    EXPECT_EQ(serving, started);
}

// While it lives, the first helper started is held back for a minute before
// it is ready, and creates `marker` to say so.
struct HeldBackStart {
    // The variable is set for the life of this object and removed when it ends. Copying is
    // disabled so the removal happens exactly once.
    const QString marker = testsupport::homePath() + QStringLiteral("/held-back");
    HeldBackStart() { qputenv("PAPERLOFT_HELPER_TEST_HELD_BACK_MARKER", QFile::encodeName(marker)); }
    ~HeldBackStart() { qunsetenv("PAPERLOFT_HELPER_TEST_HELD_BACK_MARKER"); }
    HeldBackStart(const HeldBackStart &) = delete;
    HeldBackStart &operator=(const HeldBackStart &) = delete;
};

TEST(HelperProcess, whileHelpersStartTheFirstOneReadyServesTheRequests)
{
    const HeldBackStart heldBack;
    HelperClient client(kTestHelper, 2);
    client.startAhead();
    // A request handed to the helper held back would overrun its time.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sleepFor(client, 1, {20000, nullptr}).ok());
    // The marker shows one helper really was held back while the others answered.
    EXPECT_TRUE(QFile::exists(heldBack.marker));
}

TEST(HelperProcess, aHelperThatDiesBeforeItIsReadyIsReplacedForTheRequest)
{
    const HeldBackStart heldBack;
    HelperClient client(kTestHelper, 1);
    client.startAhead();
    // Waits until the held-back helper has made its marker and is the single listed process.
    ASSERT_TRUE(becomesTrue([&] { return QFile::exists(heldBack.marker) && client.processIds().size() == 1; }));
    const qint64 heldHelper = client.processIds().value(0);
    // Killed while still held back, before it became ready.
    ASSERT_EQ(::kill(pid_t(heldHelper), SIGKILL), 0);
    EXPECT_TRUE(sleepFor(client, 1).ok());
    EXPECT_NE(client.processIds().value(0), heldHelper);
}

TEST(HelperProcess, startingAheadAMissingProgramLeavesTheErrorToTheRequest)
{
    HelperClient client(testsupport::homePath() + QStringLiteral("/no-such-helper"), 2);
    client.startAhead();
    EXPECT_TRUE(client.preview(smallImage(), {32, 32}).error.contains(QLatin1String("missing")));
    // The failed start leaves no process listed.
    EXPECT_TRUE(client.processIds().isEmpty());
}

TEST(HelperProcess, aClientDestroyedWhileStartingAheadLeavesNoHelperBehind)
{
    QList<qint64> started;
    {
        HelperClient client(kTestHelper, 4);
        client.startAhead();
        // Read right after `startAhead`, so the list may hold fewer than four helpers. The
        // client's destructor must stop whatever had started by then.
        started = client.processIds();
    }
    for (const qint64 helper : started)
        EXPECT_NE(::kill(pid_t(helper), 0), 0) << helper;
}

TEST(HelperProcess, stopsItsHelpersWhenDestroyed)
{
    qint64 helper = 0;
    {
        HelperClient client(kTestHelper, 1);
        ASSERT_TRUE(sleepFor(client, 1).ok());
        helper = client.processIds().value(0);
    }
    // Signal 0 again: a nonzero result means the helper no longer exists once its client is
    // destroyed.
    EXPECT_NE(::kill(pid_t(helper), 0), 0);
}

} // namespace

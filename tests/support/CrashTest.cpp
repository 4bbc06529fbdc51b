/*
 * Tests the crash controller by crashing child processes with gtest death tests, then reading in
 * the parent the record each crash leaves for the next start. Each crash helper first touches
 * CrashController::sharedInstance() so the handlers are in place. It then raises a signal, faults
 * or throws, and ends with _exit(0), so a crash that gets swallowed shows up as a clean exit. The
 * parent reads the record through pendingCrashReport, which the tests expect to come back empty
 * after one read, and then checks relaunch markers, the delegate and the mail message. SetUp
 * forces the fast death-test style and resets user defaults, and TearDown waits for queued
 * analytics work.
 */
#include "support/CrashController.h"

#include "platform/foundation/UserDefaults.h"
#include "support/AnalyticsHelper.h"
#include "support/Utilities.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Returns the whole file as UTF-8 text, or an empty string when it cannot be opened, so a missing
// file reads the same as an empty one.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits for the relaunched command to leave its trace.
QString waitForFile(const QString &path, const QString &expected)
{
    // Polls every 20 ms for at most 1500 attempts, about 30 seconds, because the relaunched
    // command can write after the crashed child has gone; on timeout it returns whatever the file
    // holds so the caller's comparison shows the difference.
    for (int attempt = 0; attempt < 1500 && !readFile(path).contains(expected); ++attempt)
        QThread::msleep(20);
    return readFile(path);
}

// Runs in the death-test child. If the handler lets the process survive the signal, _exit(0) ends
// it with code 0 without running destructors or atexit handlers, which is what the SIGPIPE test
// expects.
[[noreturn]] void crashWith(int number)
{
    CrashController::sharedInstance();
    raise(number);
    _exit(0);
}

[[noreturn]] void crashByNullWrite()
{
    CrashController::sharedInstance();
    // volatile keeps the compiler from dropping the store through the null pointer, so the write
    // really faults with SIGSEGV.
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    _exit(0);
}

[[noreturn]] void throwUncaught()
{
    CrashController::sharedInstance();
    // The exception escapes a thread function, so it is never caught and reaches the terminate
    // path; the test expects SIGABRT with the type and message recorded.
    std::thread([] { throw std::runtime_error("the reason"); }).join();
    _exit(0);
}

class CrashTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fast style forks without re-executing the binary, so the child shares the state this
        // fixture has set up.
        GTEST_FLAG_SET(death_test_style, "fast");
        platform::UserDefaults::resetStandardUserDefaults();
    }
    // Waits for queued analytics operations so none of them run on into the next test.
    void TearDown() override { AnalyticsHelper::trackingQueue().waitUntilAllOperationsAreFinished(); }
};

// A signal number and the name that the first line of the report must carry.
struct FatalSignal {
    int number;
    const char *name;
};

class FatalSignalTest : public CrashTest, public testing::WithParamInterface<FatalSignal> { };

TEST_P(FatalSignalTest, LeavesARecordForTheNextStart)
{
    // The child must die by the same signal it raised, so the handler records the crash and still
    // lets the signal end the process. The record starts with "Signal " plus the name and has more
    // lines than the header, one per stack frame.
    EXPECT_EXIT(crashWith(GetParam().number), testing::KilledBySignal(GetParam().number), "");
    const QString report = CrashController::pendingCrashReport();
    const QStringList lines = report.split('\n');
    EXPECT_EQ(lines.first(), QString("Signal ") + GetParam().name);
    EXPECT_GT(lines.size(), 2) << "one line per stack frame";
    // A second read comes back empty, because reading the record consumes it.
    EXPECT_TRUE(CrashController::pendingCrashReport().isEmpty()) << "the record is used once";
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
    testing::Values(FatalSignal {SIGSEGV, "SIGSEGV"}, FatalSignal {SIGBUS, "SIGBUS"}, FatalSignal {SIGILL, "SIGILL"},
        FatalSignal {SIGFPE, "SIGFPE"}, FatalSignal {SIGABRT, "SIGABRT"}, FatalSignal {SIGTRAP, "SIGTRAP"},
        FatalSignal {SIGSYS, "SIGSYS"}));

TEST_F(CrashTest, RealFaultIsRecorded)
{
    EXPECT_EXIT(crashByNullWrite(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(CrashController::pendingCrashReport().startsWith("Signal SIGSEGV\n"));
}

TEST_F(CrashTest, BrokenPipeIsNotACrash)
{
    // SIGPIPE does not count as a crash: the child survives raise, reaches _exit(0), and nothing
    // is recorded.
    EXPECT_EXIT(crashWith(SIGPIPE), testing::ExitedWithCode(0), "");
    EXPECT_TRUE(CrashController::pendingCrashReport().isEmpty());
}

TEST_F(CrashTest, UncaughtExceptionIsRecordedWithNameAndReason)
{
    EXPECT_EXIT(throwUncaught(), testing::KilledBySignal(SIGABRT), "");
    const QStringList lines = CrashController::pendingCrashReport().split('\n');
    // The first line joins "Exception", the type name and what() with single spaces.
    EXPECT_EQ(lines.first(), "Exception std::runtime_error the reason");
    EXPECT_GT(lines.size(), 2);
}

// The tag travels in the environment and the shell appends it to the trace file, so each relaunch
// that really runs adds exactly one line.
[[noreturn]] void crashWithRelaunch(const QString &trace, const char *tag)
{
    qputenv("CRASH_TAG", tag);
    CrashController::sharedInstance().setRelaunchCommand("/bin/sh", {"-c", "echo $CRASH_TAG >> '" + trace + "'"});
    raise(SIGSEGV);
    _exit(0);
}

TEST_F(CrashTest, RelaunchHappensOnceUntilAStartSucceeds)
{
    const QString trace = testsupport::homePath() + "/relaunches.txt";
    EXPECT_EXIT(crashWithRelaunch(trace, "first"), testing::KilledBySignal(SIGSEGV), "");
    // The first crash relaunches once and leaves a marker file, which stays until a start reports
    // success.
    EXPECT_EQ(waitForFile(trace, "first"), "first\n");
    EXPECT_TRUE(QFile::exists(CrashController::relaunchMarkerPath()));

    // The relaunched program crashes again before it started well: no loop.
    EXPECT_EXIT(crashWithRelaunch(trace, "second"), testing::KilledBySignal(SIGSEGV), "");
    // Reporting success removes the marker, so the third crash relaunches again; the trace then
    // holds first and third but no second.
    CrashController::launchSucceeded();
    EXPECT_FALSE(QFile::exists(CrashController::relaunchMarkerPath()));
    EXPECT_EXIT(crashWithRelaunch(trace, "third"), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(waitForFile(trace, "third"), "first\nthird\n");
}

// Answers the crash alert and records what it was shown.
class AnsweringDelegate : public CrashControllerDelegate {
public:
    explicit AnsweringDelegate(bool report)
        : report_(report)
    {
    }
    // Keeps every text it was asked about so the caller can count how often the alert appeared;
    // each call gets the same fixed answer.
    bool crashControllerShouldReport(const QString &crashText) override
    {
        shown.append(crashText);
        return report_;
    }
    QStringList shown;

private:
    bool report_;
};

// The next start, in a child process too so that this test process never
// installs the handlers: exits with 0 when the delegate saw the report once.
[[noreturn]] void reportAtNextStart(const QString &fakeFolder)
{
    // Puts the fake folder first on PATH so the fake xdg-email script is the mail program that
    // gets found.
    qputenv("PATH", QFile::encodeName(fakeFolder) + ":" + qgetenv("PATH"));
    AnsweringDelegate delegate(true);
    CrashController &controller = CrashController::sharedInstance();
    controller.setDelegate(&delegate);
    const bool reported = controller.reportPendingCrash();
    // The second call must return false and must not ask the delegate again, since the first call
    // consumed the pending record.
    const bool reportedAgain = controller.reportPendingCrash();
    const bool shownOnce = delegate.shown.size() == 1 && delegate.shown.first().startsWith("Signal SIGFPE\n");
    _exit(reported && !reportedAgain && shownOnce ? 0 : 1);
}

TEST_F(CrashTest, ReportAtTheNextStartGoesToTheDelegateAndTheMailProgram)
{
    EXPECT_EXIT(crashWith(SIGFPE), testing::KilledBySignal(SIGFPE), "");
    const QString fakeFolder = testsupport::homePath() + "/fakebin";
    const QString record = testsupport::homePath() + "/mail.args";
    // The fake program prints each argument on its own line into the record file, so the test can
    // read what the report would have mailed.
    testsupport::writeFile("fakebin/xdg-email", ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n").toUtf8());
    // Owner read and execute only; without the execute bit the script could not run.
    QFile(fakeFolder + "/xdg-email").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    testsupport::installMailHandler();

    EXPECT_EXIT(reportAtNextStart(fakeFolder), testing::ExitedWithCode(0), "");
    // Waits for a mailto: argument, since the program may finish writing after the child has
    // exited.
    const QString mail = waitForFile(record, "mailto:");
    EXPECT_TRUE(mail.contains("Crash Report")) << mail.toStdString();
    EXPECT_FALSE(mail.contains("--attach")) << "no log file, no attachment";
}

TEST_F(CrashTest, ReportMessageAttachesTheLogFileWhenItExists)
{
    // No log file exists yet, so the message has no Files entry.
    EXPECT_FALSE(CrashController::crashReportMessage().contains("Files"));
    QDir().mkpath(QFileInfo(LogFilePath()).absolutePath());
    QFile log(LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    const MailMessage message = CrashController::crashReportMessage();
    EXPECT_EQ(message.value("Files").toStringList(), QStringList {LogFilePath()});
    EXPECT_TRUE(message.value("Subject").toString().startsWith("Paperloft 2 v"));
}

TEST(CrashControllerStack, CallStackHasOneTextPerFrame)
{
    const QStringList stack = CrashController::callstackAsArray();
    ASSERT_GT(stack.size(), 2);
    // The stack is captured at this call, so its first frame names the test binary; the list holds
    // at most 128 entries.
    EXPECT_LE(stack.size(), 128);
    EXPECT_TRUE(stack.first().contains("support_tests")) << stack.first().toStdString();
}

} // namespace

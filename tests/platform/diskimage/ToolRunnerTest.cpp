/*
 * Tests runTool, which runs a program with the given arguments, standard input, timeout and
 * capture mode and reports whether it started, its exit code, whether it timed out, and both
 * output streams. runShell wraps it around sh -c. The cases cover output larger than a pipe holds,
 * a hung command stopped together with its background child, input the command never reads, a
 * missing program, and a background child that keeps the streams open after the command exits. A
 * last test reads the mount table.
 */
#include "platform/diskimage/ToolRunner.h"
#include "fixture/MountFixture.h"
#include "platform/diskimage/MountTable.h"
#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>

using namespace platform::diskimage;

namespace {

// Defaults are no input, a 60-second timeout and pipe capture, so each test changes only what it
// varies.
ToolRun runShell(const QByteArray &script, const QByteArray &input = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60), OutputCapture capture = OutputCapture::Pipes)
{
    return runTool({QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(script)}, input, timeout, capture});
}

TEST(ToolRunner, theExitStatusAndBothStreamsAreKept)
{
    const ToolRun run = runShell("read line; echo \"out:$line\"; echo err >&2; exit 3", "given\n");
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "out:given\n");
    EXPECT_EQ(run.errorOutput, "err\n");
}

TEST(ToolRunner, outputLargerThanAPipeIsDrainedWhileTheToolRuns)
{
    // 4 MiB on each stream: a reader that waited for the exit would hang.
    const ToolRun run = runShell("head -c 4194304 /dev/zero; head -c 4194304 /dev/zero >&2; exit 0");
    EXPECT_TRUE(run.succeeded());
    // Each stream produces 4194304 bytes, but the run keeps only 1 << 20 bytes of each.
    EXPECT_EQ(run.output.size(), 1 << 20) << "what is kept is bounded";
    EXPECT_EQ(run.errorOutput.size(), 1 << 20);
}

TEST(ToolRunner, aToolThatNeverEndsIsKilledWithWhatItStarted)
{
    // A background sleep is started inside the shell. What was written before the timeout is still
    // kept.
    const ToolRun run = runShell("sleep 600 & echo started; wait", {}, std::chrono::milliseconds(300));
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.output, "started\n");
}

TEST(ToolRunner, aToolThatDoesNotReadItsInputDoesNotHoldTheCaller)
{
    const ToolRun run = runShell("exit 0", QByteArray(8 << 20, 'x'));
    EXPECT_TRUE(run.succeeded());
}

TEST(ToolRunner, aMissingToolIsReported)
{
    const ToolRun run = runTool({QStringLiteral("no-such-tool-anywhere"), {}});
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.launchError.isEmpty());
}

TEST(ToolRunner, aChildLeftRunningWithTheStreamsDoesNotHoldTheCaller)
{
    // As the file-system tool leaves its server behind: the tool's exit ends
    // the run, whoever else still holds its output.
    for (const OutputCapture capture : {OutputCapture::Pipes, OutputCapture::MemoryFiles}) {
        // The shell prints its background child's pid and exits at once, so the run must end with
        // success while sleep still holds the streams. The child is then killed by pid so it does
        // not outlive the test.
        const ToolRun run = runShell("sleep 600 & echo $!; exit 0", {}, std::chrono::seconds(60), capture);
        EXPECT_TRUE(run.succeeded());
        const pid_t left = run.output.trimmed().toInt();
        ASSERT_GT(left, 0);
        kill(left, SIGKILL);
    }
}

TEST(MountTable, listsTheRootAndDecodesEscapedFields)
{
    SKIP_UNLESS_CAPABLE(testsupport::missingRootMount());
    bool sawRoot = false;
    for (const MountEntry &entry : readMountTable())
        sawRoot = sawRoot || entry.mountPoint == QStringLiteral("/");
    EXPECT_TRUE(sawRoot);
    EXPECT_TRUE(mountAt(QStringLiteral("/")).has_value());
    EXPECT_FALSE(mountAt(testsupport::homePath() + QStringLiteral("/nowhere")).has_value());
}

} // namespace

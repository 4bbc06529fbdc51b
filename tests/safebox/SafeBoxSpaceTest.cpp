/*
 * Checks the free functions in safeboxspace that turn byte counts into slider positions, size
 * labels, usage levels, and the range and stops of sizes an image can be given. The SafeBoxSpace
 * values are brace-built as capacity, bytes in use and host free space, as the expected largest
 * sizes (capacity plus host free) show. Most tests compare fixed MiB inputs with fixed outputs.
 * The last runs SafeBoxSpace::ofImage in a child process whose root has been changed, and skips
 * when that change is refused.
 */
#include "safebox/SafeBoxSpace.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One binary megabyte, 1024 × 1024 bytes. Expected labels print counts of this unit, so 100 * kMiB
// shows as "100 MB".
constexpr quint64 kMiB = 1048576;

TEST(SafeBoxSpace, sliderAndLabelsFollowTheSizes)
{
    // The slider runs in percent of 1 GiB: 100 MiB / 1024 MiB × 100 = 9.765625, within 0.005 of
    // 9.77.
    EXPECT_NEAR(safeboxspace::sliderValueOf(100 * kMiB), 9.77, 0.005);
    EXPECT_EQ(safeboxspace::sizeText(100 * kMiB), QStringLiteral("100 MB"));
    // Slider value 50 is half of 1073741824, that is 536870912 bytes, which the next line labels
    // "512 MB".
    EXPECT_EQ(safeboxspace::bytesOfSliderValue(50), quint64(1073741824 / 2));
    EXPECT_EQ(safeboxspace::sizeText(safeboxspace::bytesOfSliderValue(50)), QStringLiteral("512 MB"));
    // Usage text keeps two decimals, while sizeText prints whole megabytes.
    EXPECT_EQ(safeboxspace::usageText(80 * kMiB, 100 * kMiB), QStringLiteral("80.00 MB of 100.00 MB"));
}

// Large sizes group their thousands as counts do elsewhere.
TEST(SafeBoxSpace, sizesGroupTheirThousandsAsTheLocaleDoes)
{
    // A default-built QLocale captures the current default so it can be restored afterwards. The
    // checks are EXPECTs, not ASSERTs, so the restore runs even when one fails, and later tests do
    // not inherit en_US.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(safeboxspace::sizeText(57902 * kMiB), QStringLiteral("57,902 MB"));
    EXPECT_EQ(safeboxspace::usageText(1500 * kMiB, 57902 * kMiB), QStringLiteral("1,500.00 MB of 57,902.00 MB"));
    QLocale::setDefault(previous);
}

// usageOf clips the bytes in use to the capacity and ignores the host's free space.
TEST(SafeBoxSpace, theUsageIsWhatTheFilesTakeNeverMoreThanTheCapacity)
{
    // More free space on the disk than the SafeBox holds: no wrap round.
    EXPECT_EQ(safeboxspace::usageOf({100 * kMiB, 3 * kMiB, 5000 * kMiB}), 3 * kMiB);
    // 120 MiB in use against a 100 MiB capacity reports 100 MiB.
    EXPECT_EQ(safeboxspace::usageOf({100 * kMiB, 120 * kMiB, 0}), 100 * kMiB);
}

// levelOf gives a level from 1 to 10, in tenths of capacity: 50/100 gives 5. It never drops below
// 1, even at 5/100 or 0, never goes above 10 at 200/100, and a zero capacity gives 1 rather than a
// division by zero.
TEST(SafeBoxSpace, theLevelIsNeverEmptyNorPastFull)
{
    struct Case {
        quint64 usage;
        quint64 capacity;
        int level;
    };
    const std::vector<Case> cases = {{0, 100 * kMiB, 1}, {5 * kMiB, 100 * kMiB, 1}, {50 * kMiB, 100 * kMiB, 5},
        {100 * kMiB, 100 * kMiB, 10}, {200 * kMiB, 100 * kMiB, 10}, {0, 0, 1}};
    // The streamed usage/capacity pair names which case failed.
    for (const Case &one : cases)
        EXPECT_EQ(safeboxspace::levelOf(one.usage, one.capacity), one.level) << one.usage << "/" << one.capacity;
}

// The smallest size is the next whole MiB above the bytes in use, raised to kSmallestSize when
// that is lower. The largest is capacity plus host free space.
TEST(SafeBoxSpace, theSizesRunFromAboveWhatIsInUseToCapacityAndHostFreeSpace)
{
    struct Case {
        SafeBoxSpace space;
        quint64 smallest;
        quint64 largest;
    };
    // 80 MiB in use gives 81 MiB at the bottom; 100 + 900 gives 1000 at the top. With only half a
    // MiB free on the host, the top stays at the 100 MiB capacity.
    const std::vector<Case> cases = {
        {{100 * kMiB, 80 * kMiB, 900 * kMiB}, 81 * kMiB, 1000 * kMiB},
        // Nearly empty: never "0 MB".
        {{100 * kMiB, 4096, 900 * kMiB}, safeboxspace::kSmallestSize, 1000 * kMiB},
        {{100 * kMiB, 0, 0}, safeboxspace::kSmallestSize, 100 * kMiB},
        {{100 * kMiB, 3 * kMiB / 2, kMiB / 2}, safeboxspace::kSmallestSize, 100 * kMiB},
    };
    for (const Case &one : cases) {
        EXPECT_EQ(safeboxspace::smallestSize(one.space), one.smallest) << one.space.inUse;
        EXPECT_EQ(safeboxspace::largestSize(one.space), one.largest) << one.space.inUse;
    }
    // sizeHoldsUsage is strict. A size equal to the usage (80 against 80) does not hold it, which
    // is why the smallest size sits one MiB above what is in use.
    EXPECT_FALSE(safeboxspace::sizeHoldsUsage(60 * kMiB, 80 * kMiB));
    EXPECT_FALSE(safeboxspace::sizeHoldsUsage(80 * kMiB, 80 * kMiB));
    EXPECT_TRUE(safeboxspace::sizeHoldsUsage(120 * kMiB, 80 * kMiB));
}

// Exit status reserved for "the root could not be changed", distinct from the probes' own 0 and 1.
constexpr int kCannotChroot = 77;

// The exit status of `probe` run in a child whose root is `folder`, where no
// mount table is to be read, as in a chroot; kCannotChroot when the child
// could not change its root.
int statusInChroot(const QString &folder, int (*probe)())
{
    // The path is encoded in the parent, so the child only hands the bytes to chroot.
    const QByteArray root = QFile::encodeName(folder);
    const pid_t child = fork();
    // Every path in the child ends in _exit, so it never returns into the test runner or runs its
    // exit handlers.
    if (child == 0) {
        // A non-root process first enters a user namespace of its own, where it may call chroot.
        // Root skips this step.
        if (geteuid() != 0 && unshare(CLONE_NEWUSER) != 0)
            _exit(kCannotChroot);
        // chdir("/") moves the working directory inside the new root. Without it, relative paths
        // would still resolve outside.
        if (chroot(root.constData()) != 0 || chdir("/") != 0)
            _exit(kCannotChroot);
        // The probe's return value becomes the exit status; only its low 8 bits reach the parent.
        _exit(probe());
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1. That differs from
    // kCannotChroot, so such runs fail instead of skipping.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The slider's stops: the ends and the image's own size, with round sizes
// between, so a large disk still has stops at the sizes one names.
TEST(SafeBoxSpace, theSliderStopsAtRoundSizesBetweenTheEnds)
{
    // Integer division turns each stop into whole MiB, so the lists compare as plain numbers.
    const auto megabytes = [](const QList<quint64> &stops) {
        QList<quint64> whole;
        for (const quint64 stop : stops)
            whole.append(stop / kMiB);
        return whole;
    };
    // Capacity 123, in use 81, host free 100: the stops run from 82 (just above 81) to 223 (123 +
    // 100). They include the current 123 and round sizes such as 85, 90, 150 and 200.
    const QList<quint64> small = safeboxspace::sizeStops({123 * kMiB, 81 * kMiB, 100 * kMiB});
    EXPECT_EQ(megabytes(small), QList<quint64>({82, 85, 90, 95, 100, 123, 150, 200, 223}));
    // With 71 GiB free on the host, the range is wide enough that only the round stops keep the
    // list short.
    const QList<quint64> large = safeboxspace::sizeStops({100 * kMiB, 4096, 71ull * 1024 * kMiB});
    EXPECT_EQ(large.first(), safeboxspace::kSmallestSize);
    EXPECT_EQ(large.last(), safeboxspace::largestSize({100 * kMiB, 4096, 71ull * 1024 * kMiB}));
    EXPECT_LT(large.size(), 100) << "a small move of the pointer is a step one sees";
    // Every size a person would name must be an exact stop.
    for (const quint64 named : {10, 50, 100, 150, 500, 1000, 1500, 5000, 10000, 50000})
        EXPECT_TRUE(large.contains(named * kMiB)) << named;
    // The stops rise strictly and each is a whole number of MiB.
    for (qsizetype i = 1; i < large.size(); ++i) {
        EXPECT_LT(large[i - 1], large[i]);
        EXPECT_EQ(large[i] % kMiB, 0U) << "whole MB";
    }
    // nearestStop returns an index. Zero bytes lands on the first stop, 512 MiB on the 500 MiB
    // stop, and anything past the top clamps to the last index.
    EXPECT_EQ(safeboxspace::nearestStop(large, 0), 0);
    EXPECT_EQ(large[safeboxspace::nearestStop(large, 512 * kMiB)], 500 * kMiB);
    EXPECT_EQ(safeboxspace::nearestStop(large, large.last() * 2), large.size() - 1);
}

// Inside the changed root no mount table can be read. The test checks that the host's free space
// is still found through the image's folder.
TEST(SafeBoxSpace, theHostsFreeSpaceIsReadWhereTheMountTableDoesNotShowItsFileSystem)
{
    // Only the folder is made; the image file at /library/safebox.db need not exist for its free
    // space to be read.
    const QString root = testsupport::homePath() + QStringLiteral("/chroot");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/library")));
    // The lambda captures nothing, so it converts to the plain function pointer statusInChroot
    // takes. It exits 0 only when hostFree is above zero.
    const int status = statusInChroot(
        root, [] { return SafeBoxSpace::ofImage(QStringLiteral("/library/safebox.db")).hostFree > 0 ? 0 : 1; });
    // A refused root change skips the test rather than failing it.
    if (status == kCannotChroot)
        GTEST_SKIP() << "this process may not change its root, not even in a user namespace of its own";
    EXPECT_EQ(status, 0) << "the free space read as 0";
}

} // namespace

#include "safebox/SafeBoxSpace.h"

#include <gtest/gtest.h>

namespace {

constexpr quint64 kMiB = 1048576;

TEST(SafeBoxSpace, sliderAndLabelsFollowTheSizes)
{
    EXPECT_NEAR(safeboxspace::sliderValueOf(100 * kMiB), 9.77, 0.005);
    EXPECT_EQ(safeboxspace::sizeText(100 * kMiB), QStringLiteral("100MB"));
    EXPECT_EQ(safeboxspace::bytesOfSliderValue(50), quint64(1073741824 / 2));
    EXPECT_EQ(safeboxspace::sizeText(safeboxspace::bytesOfSliderValue(50)), QStringLiteral("512MB"));
    EXPECT_EQ(safeboxspace::usageText(80 * kMiB, 100 * kMiB), QStringLiteral("80.00 MB of 100.00 MB"));
}

TEST(SafeBoxSpace, theUsageIsWhatTheFilesTakeNeverMoreThanTheCapacity)
{
    // More free space on the disk than the SafeBox holds: no wrap round.
    EXPECT_EQ(safeboxspace::usageOf({100 * kMiB, 3 * kMiB, 5000 * kMiB}), 3 * kMiB);
    EXPECT_EQ(safeboxspace::usageOf({100 * kMiB, 120 * kMiB, 0}), 100 * kMiB);
}

TEST(SafeBoxSpace, theLevelIsNeverEmptyNorPastFull)
{
    struct Case {
        quint64 usage;
        quint64 capacity;
        int level;
    };
    const std::vector<Case> cases = {{0, 100 * kMiB, 1}, {5 * kMiB, 100 * kMiB, 1}, {50 * kMiB, 100 * kMiB, 5},
        {100 * kMiB, 100 * kMiB, 10}, {200 * kMiB, 100 * kMiB, 10}, {0, 0, 1}};
    for (const Case &one : cases)
        EXPECT_EQ(safeboxspace::levelOf(one.usage, one.capacity), one.level) << one.usage << "/" << one.capacity;
}

TEST(SafeBoxSpace, theSliderRunsFromWhatIsInUseToCapacityAndHostFreeSpace)
{
    const SafeBoxSpace space {100 * kMiB, 80 * kMiB, 900 * kMiB};
    EXPECT_DOUBLE_EQ(safeboxspace::sliderMinimum(space), safeboxspace::sliderValueOf(80 * kMiB));
    EXPECT_DOUBLE_EQ(safeboxspace::sliderMaximum(space), safeboxspace::sliderValueOf(1000 * kMiB));
    EXPECT_FALSE(safeboxspace::sizeHoldsUsage(60 * kMiB, 80 * kMiB));
    EXPECT_FALSE(safeboxspace::sizeHoldsUsage(80 * kMiB, 80 * kMiB));
    EXPECT_TRUE(safeboxspace::sizeHoldsUsage(120 * kMiB, 80 * kMiB));
}

} // namespace

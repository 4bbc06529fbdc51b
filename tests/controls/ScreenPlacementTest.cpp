/*
 * Checks two placement helpers. keptWithin moves a frame into an area by the smallest shift and
 * cuts it to the area when it is larger. belowOrAboveLine opens a list just under an anchor and
 * moves it above the line, or to the left, when it would leave the screen.
 */
#include "controls/ScreenPlacement.h"

#include <gtest/gtest.h>

using namespace screenplacement;

namespace {

const QRect kScreen(0, 0, 1600, 1000);

TEST(ScreenPlacement, AFrameIsMovedTheLeastIntoTheArea)
{
    struct Case {
        const char *name;
        QRect frame;
        QRect kept;
    };
    // For "past the right edge", 1500 + 300 = 1800 overshoots 1600 by 200, so x becomes 1300 and
    // the size stays.
    const Case cases[] = {
        {"inside: unmoved", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"over the top", {100, -50, 300, 200}, {100, 0, 300, 200}},
        {"past the right edge", {1500, 100, 300, 200}, {1300, 100, 300, 200}},
        {"past the bottom right corner", {1500, 900, 300, 200}, {1300, 800, 300, 200}},
        {"larger than the screen: cut", {-10, -10, 2000, 1200}, {0, 0, 1600, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptWithin(c.frame, kScreen), c.kept);
    }
    // An empty area leaves the frame exactly where it was.
    EXPECT_EQ(keptWithin(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));
}

TEST(ScreenPlacement, AListOpensBelowItsLineElseAboveIt)
{
    const QSize list(144, 124);
    struct Case {
        const char *name;
        QPoint anchor;
        QRect frame;
    };
    const Case cases[] = {
        {"room below", {200, 300}, {200, 300, 144, 124}},
        {"at the bottom edge: above the line", {200, 950}, {200, 950 - 16 - 124, 144, 124}},
        {"at the right edge: moved left", {1550, 300}, {1600 - 144, 300, 144, 124}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1550 + 144 = 1694 passes the right edge, so x becomes 1600 - 144 = 1456 while y stays.
        EXPECT_EQ(belowOrAboveLine(c.anchor, 16, list, kScreen), c.frame);
    }
}

} // namespace

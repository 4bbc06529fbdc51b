/*
 * Checks how a window frame is converted between a bottom-up stored string and a top-down
 * rectangle on a 1600 by 1000 screen. Flipping is checked alone first. Then restoredFrame is run
 * on stored strings that fit, are too small, are empty, are unreadable or lie off-screen. Last,
 * storedFrame followed by restoredFrame is checked as a round trip.
 */
#include "app/WindowGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest calls this when a QRect comparison fails, so the message shows x, y, width and
// height.
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

// A primary screen of 1600 by 1000 with a 30-point panel at the top.
const QRect kScreen(0, 0, 1600, 1000);
// The usable area starts below the panel: y is 30 and the height is 1000 - 30 = 970.
const QList<QRect> kAvailable {QRect(0, 30, 1600, 970)};

TEST(WindowGeometryTest, FlippingCountsYFromTheOtherEdgeBothWays)
{
    const QRectF bottomUp(50, 50, 800, 600);
    // With height 1000 the top-down y is 1000 - 50 - 600 = 350, and flipping again gives 50 back.
    const QRectF topDown = WindowGeometry::flipped(bottomUp, 1000);
    EXPECT_EQ(topDown, QRectF(50, 350, 800, 600));
    EXPECT_EQ(WindowGeometry::flipped(topDown, 1000), bottomUp);
}

struct FrameCase {
    const char *name;
    const char *stored;
    QRect expected;
};

TEST(WindowGeometryTest, StoredFramesOpenWhereTheyWereOrCentred)
{
    // The smallest size, 1000 by 680, centred on the whole screen rather than the usable area: x =
    // (1600 - 1000) / 2 = 300 and y = (1000 - 680) / 2 = 160.
    const QRect centred(300, 160, 1000, 680);
    const std::vector<FrameCase> cases {
        {"a frame that fits", "{{100, 100}, {1200, 800}}", QRect(100, 100, 1200, 800)},
        // Raised to the smallest size where it was stored: its bottom-left corner stays.
        {"too small", "{{50, 50}, {800, 600}}", QRect(50, 1000 - 50 - 680, 1000, 680)},
        {"nothing stored", "", centred},
        {"garbage", "not a rectangle", centred},
        {"an empty rectangle", "{{10, 10}, {0, 0}}", centred},
        {"the zero frame of a run without window", "{{0, 0}, {0, 0}}", centred},
        {"off-screen to the right", "{{5000, 100}, {1000, 680}}", centred},
        {"below the screen", "{{100, -2000}, {1000, 680}}", centred},
        {"not a number", "{{nan, 100}, {1000, 680}}", centred},
        {"absurdly large", "{{0, 0}, {1e300, 1e300}}", centred},
    };
    for (const FrameCase &frame : cases) {
        SCOPED_TRACE(frame.name);
        EXPECT_EQ(
            WindowGeometry::restoredFrame(QString::fromLatin1(frame.stored), kScreen, kAvailable), frame.expected);
    }
}

TEST(WindowGeometryTest, AStoredFrameReadsBackAsTheSameFrame)
{
    const QRect frame(120, 80, 1100, 720);
    const QString stored = WindowGeometry::storedFrame(frame, kScreen);
    // Stored bottom-up, y becomes 1000 - 80 - 720 = 200.
    EXPECT_EQ(stored, QStringLiteral("{{120, 200}, {1100, 720}}"));
    EXPECT_EQ(WindowGeometry::restoredFrame(stored, kScreen, kAvailable), frame);
}

} // namespace

/*
 * Checks the geometry helpers that lay out a side bar row: how far each part moves for a scroller,
 * and where the badge, title, icon, warning, triangle button, spinner and right button land in a
 * row frame. Most tests run a table of cases through one helper, with SCOPED_TRACE naming the
 * failing row. The expected rects are worked out from kFrame. The scroller shifts in the first
 * table return as offsets in the later badge, title, warning and control expectations.
 */
#include "sidebar/SideBarCellGeometry.h"

#include <gtest/gtest.h>

using namespace sidebar;

namespace {

// A row 200 wide and 26 high at (10, 40); its right edge is 210.
const QRectF kFrame(10, 40, 200, 26);

// Builds a scroller that is present (first field true, unlike the none case below) with the given
// flags. Its default width of 15 is the width every shift expectation is based on.
SideBarScroller scrollerOf(bool taller, bool overlay, double width = 15)
{
    return SideBarScroller {true, taller, overlay, width};
}

} // namespace

TEST(SideBarCellGeometry, ScrollerRuleMovesEachPartAsTheTableSays)
{
    // With a taller list and no overlay, every part moves left by the whole width of 15. With
    // neither flag, nothing moves. The overlay cases give each part its own offset.
    struct Case {
        SideBarCellPart part;
        bool taller;
        bool overlay;
        double shift;
    };
    // Scroller 15 wide.
    const Case cases[] = {
        {SideBarCellPart::TitleLimit, true, false, -15},
        {SideBarCellPart::TitleLimit, true, true, -3},
        {SideBarCellPart::TitleLimit, false, false, 0},
        {SideBarCellPart::TitleLimit, false, true, 8},
        {SideBarCellPart::Control, true, false, -15},
        {SideBarCellPart::Control, true, true, -3},
        {SideBarCellPart::Control, false, false, 0},
        {SideBarCellPart::Control, false, true, 4},
        {SideBarCellPart::Warning, true, false, -15},
        {SideBarCellPart::Warning, true, true, -7},
        {SideBarCellPart::Warning, false, false, 0},
        {SideBarCellPart::Warning, false, true, 0},
        {SideBarCellPart::Badge, true, false, -15},
        {SideBarCellPart::Badge, true, true, 1},
        {SideBarCellPart::Badge, false, false, 0},
        {SideBarCellPart::Badge, false, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            testing::Message() << "part " << int(c.part) << " taller " << c.taller << " overlay " << c.overlay);
        EXPECT_DOUBLE_EQ(scrollerShift(c.part, scrollerOf(c.taller, c.overlay)), c.shift);
    }
}

TEST(SideBarCellGeometry, NothingMovesWithoutAScroller)
{
    // The first field is false, so every part stays at 0 even with both flags set and a width
    // given.
    const SideBarScroller none {false, true, true, 15};
    for (SideBarCellPart part :
        {SideBarCellPart::TitleLimit, SideBarCellPart::Control, SideBarCellPart::Warning, SideBarCellPart::Badge})
        EXPECT_DOUBLE_EQ(scrollerShift(part, none), 0);
}

TEST(SideBarCellGeometry, BadgesKeepAMinimumWidthAndGrowWithTheirText)
{
    // Measured widths of 7 and 12 give the same 20-wide badge, so a narrower text is held at 12
    // wide. A width of 28.4 exceeds that, and the badge grows to 36.
    struct Case {
        double measured;
        QRectF badge;
        double textX;
    };
    // Text widths as a count of 7 (one digit) and of 1234 (four) measure.
    const Case cases[] = {
        // 7: 12 + 8 wide, right edge 210 - 4.
        {7, QRectF(186, 45, 20, 16), 190},
        {12, QRectF(186, 45, 20, 16), 190},
        // 1234: 28.4 + 8 wide, both rounded.
        {28.4, QRectF(170, 45, 36, 16), 173.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.measured);
        // The badge y of 45 centres 16 high in 26: 40 + (26 - 16) / 2. The right edge is 206 for
        // every width, so x is 206 minus the width: 186 for 20, 170 for 36.
        EXPECT_EQ(badgeRect(kFrame, c.measured, {}), c.badge);
        // The text is right aligned 4 in from the badge's right edge: 206 - 4 - 12 = 190, and 206
        // - 4 - 28.4 = 173.6.
        const QRectF text = badgeTextRect(kFrame, c.measured, 14, {});
        EXPECT_DOUBLE_EQ(text.x(), c.textX);
        EXPECT_DOUBLE_EQ(text.width(), badgeTextWidth(c.measured));
        // Text 14 high is centred on the row middle, 40 + 13, then lifted by 1, giving 45.
        EXPECT_DOUBLE_EQ(text.y(), 40 + 13 - 7 - 1);
    }
}

TEST(SideBarCellGeometry, BadgeFollowsTheScroller)
{
    // These are the Badge rows of the shift table: taller without overlay moves 15 left, and
    // overlay without taller moves 8 right.
    EXPECT_EQ(badgeRect(kFrame, 7, scrollerOf(true, false)).x(), 186 - 15);
    EXPECT_EQ(badgeRect(kFrame, 7, scrollerOf(false, true)).x(), 186 + 8);
}

TEST(SideBarCellGeometry, TitleRoomLeavesIconAndBadgeSpace)
{
    struct Case {
        const char *what;
        bool image;
        qint64 number;
        double measured;
        SideBarScroller scroller;
        QRectF title;
    };
    // The title starts at 32 when there is an icon, 22 past the frame's x of 10. With a nonzero
    // count it ends 2 before the badge limit. Scrollers move that limit by the TitleLimit shifts:
    // 171 - 34 = 137 for a taller list, 194 - 34 = 160 for an overlay.
    const Case cases[] = {
        {"plain row", false, 0, 0, {}, QRectF(10, 40, 200, 26)},
        {"icon", true, 0, 0, {}, QRectF(32, 40, 178, 26)},
        // Count 0 needs no badge room.
        {"icon, count 0", true, 0, 7, {}, QRectF(32, 40, 178, 26)},
        // Count 7: limit 210 - 20 - 4 = 186, width 186 - (2 + 32).
        {"icon, count 7", true, 7, 7, {}, QRectF(32, 40, 152, 26)},
        // Count 1234: limit 210 - 36.4 - 4.
        {"icon, count 1234", true, 1234, 28.4, {}, QRectF(32, 40, 135.6, 26)},
        {"count 7, taller list", true, 7, 7, scrollerOf(true, false), QRectF(32, 40, 137, 26)},
        {"count 7, overlay fits", true, 7, 7, scrollerOf(false, true), QRectF(32, 40, 160, 26)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // For count 1234 the limit uses the unrounded 36.4, although badgeRect rounds that badge
        // to 36, so the width comes out as 135.6.
        const QRectF title = titleRect(kFrame, c.image, c.number, c.measured, c.scroller);
        EXPECT_DOUBLE_EQ(title.x(), c.title.x());
        EXPECT_DOUBLE_EQ(title.y(), c.title.y());
        // Width is compared within 1e-9 because 135.6 comes from floating subtraction and need not
        // equal the literal exactly.
        EXPECT_NEAR(title.width(), c.title.width(), 1e-9);
        EXPECT_DOUBLE_EQ(title.height(), c.title.height());
    }
}

TEST(SideBarCellGeometry, TitleRoomNeverGoesNegative)
{
    // With the frame at x 0, the icon alone pushes the title start to 22, past the 20-wide frame
    // before any badge room is taken, and the width is expected to stop at 0.
    EXPECT_EQ(titleRect(QRectF(0, 0, 20, 26), true, 99999, 40, {}).width(), 0);
}

TEST(SideBarCellGeometry, TitleTextStandsLevelWithTheIcon)
{
    // Half of 11 rounds to 6, then 1 down, where the icon's middle is.
    EXPECT_EQ(titleTextRect(QRectF(32, 40, 100, 26), 15), QRectF(32, 40 + 6 + 1, 100, 15));
    // With a height of 14.9 the spare room is 11.1, half of it 5.55, which still rounds to 6, so y
    // stays at 47.
    EXPECT_EQ(titleTextRect(QRectF(32, 40, 100, 26), 14.9).y(), 40 + 6 + 1);
    // The text centre, 47 + 7.5 = 54.5, must lie within half a pixel of the icon centre, 46 + 8 =
    // 54, for the same row.
    EXPECT_NEAR(
        titleTextRect(QRectF(32, 40, 100, 26), 15).center().y(), iconRect(QRectF(10, 40, 200, 26)).center().y(), 0.5);
}

TEST(SideBarCellGeometry, SmallImagesPlacedAroundTheRowMiddle)
{
    struct Case {
        const char *what;
        QRectF rect;
        QRectF expected;
    };
    // The 30-high header row puts the icon 2 lower than a 26-high row, and the 25-high row lands
    // where the 26-high one does. The warning moves 7 left, to 192, for a taller list with
    // overlay, matching the Warning row of the shift table. The triangle sits left of the frame's
    // x of 10.
    const Case cases[] = {
        // Lower edge at y + ceil(42 / 2) + 1.
        {"icon", iconRect(kFrame), QRectF(13, 46, 16, 16)},
        {"icon, header row", iconRect(QRectF(10, 40, 200, 30)), QRectF(13, 48, 16, 16)},
        {"icon, odd height", iconRect(QRectF(10, 40, 200, 25)), QRectF(13, 46, 16, 16)},
        // Lower edge at y + ceil(42 / 2).
        {"warning", warningRect(kFrame, QSizeF(12, 12), {}), QRectF(199, 49, 12, 12)},
        {"warning, taller", warningRect(kFrame, QSizeF(12, 12), scrollerOf(true, true)), QRectF(192, 49, 12, 12)},
        {"triangle", triangleButtonRect(kFrame), QRectF(1, 48, 10, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.rect, c.expected);
    }
}

TEST(SideBarCellGeometry, RowControlsSitAtTheRightEdge)
{
    // With no scroller, the spinner and right button stand at fixed places from the 210 right
    // edge. Scrollers move them by the Control shifts: 194 - 15 = 179 and 198 + 4 = 202.
    EXPECT_EQ(spinnerOrigin(kFrame, {}), QPointF(194, 45));
    EXPECT_EQ(rightButtonOrigin(kFrame, {}), QPointF(198, 48));
    EXPECT_EQ(spinnerOrigin(kFrame, scrollerOf(true, false)), QPointF(179, 45));
    EXPECT_EQ(rightButtonOrigin(kFrame, scrollerOf(false, true)), QPointF(202, 48));
}

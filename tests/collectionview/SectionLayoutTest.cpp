/*
 * Tests of the layout arithmetic beneath the collection view. They check the grid rectangles,
 * column counts and section heights of SizedLayout, and the collectiongeometry helpers for the
 * header track, the collection frame and the rubber band. The fast row-range search in
 * sectionlayout is checked against a linear scan over random metrics. Rectangles run upwards
 * inside a section, so the first row has the largest y.
 */
#include "collectionview/SectionLayout.h"
#include "collectionfixture/TableCollection.h"
#include "collectionview/CollectionGeometry.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A single grid placement: the layout width, the side of a square item, the item index, the
// section height to place it in, and the rectangle expected.
struct GridCase {
    const char *name;
    double width;
    double itemSide;
    qint64 index;
    double sectionHeight;
    QRectF expected;
};

// In a 500-point width the columns start at x 26 and 142, 116 points apart, and the rows start at
// y 230, 120 and 10 of a 335-point section. Narrower widths give one column: at x 10, then at 0
// once the tile no longer fits with its margins.
TEST(SectionLayout, GridRectanglesFollowTheirTable)
{
    const GridCase cases[] = {
        {"room for one column only", 120, 100, 0, 335, QRectF(10, 230, 100, 100)},
        {"as wide as one tile: the tile fills the view", 100, 100, 0, 335, QRectF(0, 230, 100, 100)},
        {"far narrower than one tile keeps its left edge in view", 60, 100, 0, 335, QRectF(0, 230, 100, 100)},
        {"four columns, second row", 500, 100, 5, 335, QRectF(142, 120, 100, 100)},
        {"first item at the top", 500, 100, 0, 335, QRectF(26, 230, 100, 100)},
        {"ninth item on the third row", 500, 100, 8, 335, QRectF(26, 10, 100, 100)},
    };
    for (const GridCase &c : cases) {
        SizedLayout layout({c.itemSide, c.itemSide}, 0);
        layout.setLayoutWidth(c.width);
        EXPECT_EQ(layout.itemRectOfIndex(c.index, c.sectionHeight), c.expected) << c.name;
    }
}

TEST(SectionLayout, GridColumnsAndHeights)
{
    SizedLayout layout({100, 100}, 0);
    layout.setLayoutWidth(500);
    // Four 100-point columns fit across a width of 500.
    EXPECT_EQ(layout.itemViewColWithContainerHeight(0), 4);
    // Each row of items adds 110 points. 9 items make 3 rows, 335 points; 8 items make 2 rows, 225
    // points. Zero to four items all give the one-row height of 115, so an empty section is still
    // as tall as a section with one row.
    const std::pair<qint64, double> heights[] = {{9, 335}, {8, 225}, {4, 115}, {0, 115}, {1, 115}};
    for (const auto &[count, height] : heights)
        EXPECT_EQ(layout.contentHeightWithItemCount(count), height) << count << " items";
    layout.setLayoutWidth(0);
    EXPECT_EQ(layout.itemViewColWithContainerHeight(0), 1) << "no width is still one column";
    layout.setAutoWSpacing(false);
    layout.setLayoutWidth(500);
    // Without automatic spacing, column 1 starts at 10 + 2 * 10 + 100 = 130 instead of the 142
    // that stretched spacing gives.
    EXPECT_EQ(layout.itemRectOfIndex(1, 335).x(), 10 + 2 * 10 + 100);
}

TEST(SectionLayout, DegenerateSizesGiveOneColumnWithoutDividingByZero)
{
    // Item width -10 against spacing 10 divides by zero; wider negative
    // widths give a negative quotient.
    for (const QSizeF size : {QSizeF(-10, 0), QSizeF(-20, -10)}) {
        SizedLayout layout(size, 0);
        layout.setLayoutWidth(500);
        EXPECT_EQ(layout.itemViewColWithContainerHeight(0), 1);
        EXPECT_TRUE(std::isfinite(layout.contentHeightWithItemCount(10)));
        // Whatever the sizes, the items found in a rectangle can never exceed the 10 items that
        // the section holds.
        EXPECT_TRUE(layout.itemIndexesInRect(QRectF(0, 0, 500, 500), 10, 100).size() <= 10);
    }
}

TEST(SectionLayout, HeaderSitsAtTheTopOfTheVisiblePartOfItsSection)
{
    // The section spans y 100..400. The track is the visible part of the section in the section's
    // own coordinates, so visible 250..650 becomes 150..300.
    const QRectF section(0, 100, 500, 300);
    struct Case {
        QRectF visible;
        QRectF track;
        double headerY;
    } cases[] = {
        {QRectF(0, 250, 500, 400), QRectF(0, 150, 500, 150), 274},
        {QRectF(0, 150, 500, 200), QRectF(0, 50, 500, 200), 224},
        {QRectF(0, 0, 500, 110), QRectF(0, 0, 500, 10), 0},
    };
    for (const Case &c : cases) {
        const QRectF track = collectiongeometry::headerTrackRect(section, c.visible, 500);
        EXPECT_EQ(track, c.track);
        EXPECT_EQ(collectiongeometry::pinnedHeaderOrigin(track, 26).y(), c.headerY);
    }
}

TEST(SectionLayout, CollectionFrameIsNeverShorterThanTheScrolledArea)
{
    // Zero, negative or NaN content gives an empty frame. Content shorter than 600 takes the
    // viewport's size at y 0. Content of 700 sits at y 700 - 600 = 100.
    EXPECT_EQ(collectiongeometry::collectionFrame(0, 800, 600), QRectF());
    EXPECT_EQ(collectiongeometry::collectionFrame(-5, 800, 600), QRectF());
    EXPECT_EQ(collectiongeometry::collectionFrame(std::nan(""), 800, 600), QRectF());
    EXPECT_EQ(collectiongeometry::collectionFrame(500, 800, 600), QRectF(0, 0, 800, 600));
    EXPECT_EQ(collectiongeometry::collectionFrame(700, 800, 600), QRectF(0, 100, 800, 700));
}

TEST(SectionLayout, RubberBandIsNormalisedToWholeNumbers)
{
    using collectiongeometry::normalizedBand;
    // The corner keeps its fractional origin while width and height are cut down to whole numbers:
    // 100 - 40.7 = 59.3 becomes 59, and 69.8 becomes 69, so fractions are dropped rather than
    // rounded to nearest.
    EXPECT_EQ(normalizedBand({100, 100}, {40.7, 30.2}), QRectF(40.7, 30.2, 59, 69)) << "left and down";
    EXPECT_EQ(normalizedBand({100, 100}, {150, 30.5}), QRectF(100, 30.5, 50, 69)) << "right and down";
    EXPECT_EQ(normalizedBand({100, 100}, {60.5, 150}), QRectF(60.5, 100, 39, 50)) << "left and up";
    EXPECT_EQ(normalizedBand({100, 100}, {150, 100}).height(), 0) << "a flat band stays flat";
}

// A random layout: the arithmetic answers must equal those of a scan from
// item 0 that stops at the first row wholly below the rectangle.
TEST(SectionLayout, FastRangesAgreeWithTheLinearScanOverRandomLayouts)
{
    // The fixed seed makes each of the 3000 rounds reproducible, and the round number is printed
    // when one of them fails.
    QRandomGenerator random(17);
    for (int round = 0; round < 3000; ++round) {
        sectionlayout::Metrics m;
        m.itemWidth = random.bounded(1, 300);
        m.itemHeight = random.bounded(1, 300);
        m.wSpacing = random.bounded(0, 20);
        // bounded's upper limit is exclusive, and the lower limit of -itemHeight + 1 keeps item
        // height plus row spacing at 1 or more, so rows never overlap or run backwards.
        m.hSpacing = random.bounded(-int(m.itemHeight) + 1, 20);
        m.marginMinX = random.bounded(0, 20);
        m.marginMaxX = random.bounded(0, 20);
        m.marginMinY = random.bounded(0, 20);
        m.marginMaxY = random.bounded(0, 30);
        m.headerHeight = random.bounded(2) ? 26 : 0;
        m.layoutWidth = random.bounded(0, 2000);
        m.autoWSpacing = random.bounded(2);
        // One round in four uses the list layout; the rest use the grid.
        const bool list = random.bounded(4) == 0;
        const qint64 count = random.bounded(0, 400);
        const double height
            = list ? sectionlayout::listContentHeight(m, count) : sectionlayout::gridContentHeight(m, count);
        const auto rectOf = [&](qint64 i) {
            return list ? sectionlayout::listItemRect(m, i, height) : sectionlayout::gridItemRect(m, i, height);
        };
        const sectionlayout::Rows rows = list ? sectionlayout::listRows(m, height) : sectionlayout::gridRows(m, height);
        // The rectangle may start left of or below the section, or stretch past it, and its origin
        // is never a whole number.
        const QRectF rect(random.bounded(-100, 2000) + 0.5, random.bounded(-200, int(height) + 200) + 0.25,
            random.bounded(0, 800), random.bounded(0, 900));
        ASSERT_EQ(
            sectionlayout::itemsInRect(rows, count, rect, rectOf), sectionlayout::scanItemsInRect(count, rect, rectOf))
            << "round " << round;
        const QPointF point(random.bounded(-50, 2000), random.bounded(-50, int(height) + 50));
        ASSERT_EQ(sectionlayout::itemAtPoint(rows, count, point, rectOf),
            sectionlayout::scanItemAtPoint(count, point, rectOf))
            << "round " << round;
    }
}

} // namespace

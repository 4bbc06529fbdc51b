#include "search/SmartFolderGeometry.h"

#include <gtest/gtest.h>

using namespace smartgeometry;

namespace {

// Rows stack from the top of a y-up list: row 0 highest, one point in.
TEST(SmartFolderGeometryTest, RowsStackFromTheTop)
{
    EXPECT_EQ(listHeight(1), 32);
    EXPECT_EQ(listHeight(3), 92);
    EXPECT_EQ(rowRect(0, 3, 580), QRectF(1, 61, 578, 30));
    EXPECT_EQ(rowRect(2, 3, 580), QRectF(1, 1, 578, 30));
    EXPECT_EQ(newRowRect(580), QRectF(1, 0, 578, 30));
}

TEST(SmartFolderGeometryTest, ButtonsKeepToTheRowsRightEnd)
{
    const RowControlFrames frames = rowControlFrames(smartrules::DateEditor, 578);
    EXPECT_EQ(frames.field, QRectF(10, 2, 126, 26));
    EXPECT_EQ(frames.operation, QRectF(141, 2, 115, 26));
    EXPECT_EQ(frames.remove, QRectF(531, 7, 16, 16));
    EXPECT_EQ(frames.add, QRectF(556, 7, 16, 16));
    EXPECT_EQ(frames.other2, QRectF(346, 2, 65, 26));
    EXPECT_TRUE(rowControlFrames(smartrules::TextEditor, 578).other.isEmpty());
}

// The sheet is laid out for one row: it grows for every row past it and
// never shrinks below it.
TEST(SmartFolderGeometryTest, SheetFollowsTheListPastOneRow)
{
    const struct {
        qreal height, delta;
        bool follows;
    } cases[] = {{62, 30, true}, {32, 0, false}, {32, -30, true}, {2, -30, false}, {92, 60, true}, {62, -30, true}};
    for (const auto &c : cases)
        EXPECT_EQ(sheetFollowsListChange(c.height, c.delta), c.follows) << c.height << " " << c.delta;
    // y up: the origin moves down by the change, so the top edge stays.
    const QRectF grown = sheetFrameAfterListChange(QRectF(100, 400, 600, 152), 60);
    EXPECT_EQ(grown, QRectF(100, 340, 600, 212));
    EXPECT_EQ(grown.bottom(), QRectF(100, 400, 600, 152).bottom());
    EXPECT_EQ(listFrameInSheet(212, 92), QRectF(10, 52, 580, 92));
}

TEST(SmartFolderGeometryTest, SheetHeightStopsAtTheScreen)
{
    EXPECT_EQ(sheetHeightWithin(32, 0), kOneRowSheetHeight);
    EXPECT_EQ(sheetHeightWithin(92, 1000), kOneRowSheetHeight + 60);
    EXPECT_EQ(sheetHeightWithin(602, 500), 500);
    EXPECT_EQ(sheetHeightWithin(2, 1000), kOneRowSheetHeight);
}

} // namespace

/*
 * Exercises the section layout arithmetic and the view-size settings that feed it. The grid and
 * list rectangles, column counts and content heights are checked against fixed tables and against
 * a linear scan over random metrics. The header tracking, collection frame and rubber band helpers
 * are checked as pure geometry. Section index sets and section data are checked as values. The
 * fixture's view-size manager is checked for item sizes, scale clamping and reading, change
 * notices, cached details, menu visibility and the layout managers that read it.
 */
#include "BrowserSettingsFixture.h"
#include "TableCollection.h"

#include "browser/BrowserSettings.h"
#include "browser/QWSectionData.h"
#include "browser/QWViewSizeLayoutManager.h"
#include "collectionview/BrowserGeometry.h"
#include "collectionview/QWSectionIndexSet.h"
#include "collectionview/SectionLayout.h"

#include <QRandomGenerator>

namespace {

// One row of the grid table: the layout width and square item side, the item asked for, the
// section height it sits in, and the rectangle expected in section coordinates with y upward.
struct GridCase {
    const char *name;
    double width;
    double itemSide;
    qint64 index;
    double sectionHeight;
    QRectF expected;
};

TEST(SectionLayout, GridRectanglesFollowTheirTable)
{
    // With width 500 and side 100 there are four columns, and x runs 26, 142, and so on, so
    // columns are 116 apart; rows are 110 apart (10, 120, 230), with the first row at the top of a
    // 335 section. At width 100 the one column starts at x 0.
    const GridCase cases[] = {
        {"narrower than one column", 100, 100, 0, 335, QRectF(0, 230, 100, 100)},
        {"four columns, second row", 500, 100, 5, 335, QRectF(142, 120, 100, 100)},
        {"first item at the top", 500, 100, 0, 335, QRectF(26, 230, 100, 100)},
        {"ninth item on the third row", 500, 100, 8, 335, QRectF(26, 10, 100, 100)},
    };
    for (const GridCase &c : cases) {
        // The second argument is the header height; zero here, so item y values are not offset by
        // a header.
        SizedLayout layout({c.itemSide, c.itemSide}, 0);
        layout.setLayoutWidth(c.width);
        EXPECT_EQ(layout.itemRectOfIndex(c.index, c.sectionHeight), c.expected) << c.name;
    }
}

TEST(SectionLayout, GridColumnsAndHeights)
{
    SizedLayout layout({100, 100}, 0);
    layout.setLayoutWidth(500);
    // 500 fits four 100-wide items with their spacing but not five.
    EXPECT_EQ(layout.itemViewColWithContainerHeight(0), 4);
    // Heights grow by 110 per row of four: one row is 115, so 9 items in three rows give 115 + 2 *
    // 110 = 335. An empty section still has the height of one row.
    const std::pair<qint64, double> heights[] = {{9, 335}, {8, 225}, {4, 115}, {0, 115}, {1, 115}};
    for (const auto &[count, height] : heights)
        EXPECT_EQ(layout.contentHeightWithItemCount(count), height) << count << " items";
    layout.setLayoutWidth(0);
    EXPECT_EQ(layout.itemViewColWithContainerHeight(0), 1) << "no width is still one column";
    layout.setAutoWSpacing(false);
    layout.setLayoutWidth(500);
    // With automatic spacing off, item 1 sits at the fixed offset in this expression rather than
    // at the spread-out 142.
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
        // Whatever the degenerate metrics, a query never reports more items than the section
        // holds.
        EXPECT_TRUE(layout.itemIndexesInRect(QRectF(0, 0, 500, 500), 10, 100).size() <= 10);
    }
}

TEST(SectionLayout, HeaderSitsAtTheTopOfTheVisiblePartOfItsSection)
{
    // The section spans y 100 to 400 in the collection.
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
    // The track is the visible part of the section in section coordinates: a view over 250..650
    // leaves 250..400, which is 150..300 locally. The header is pinned 26 below the track's top,
    // so 300 - 26 = 274; a track only 10 high puts it at 0 rather than below the section.
    for (const Case &c : cases) {
        const QRectF track = browsergeometry::headerTrackRect(section, c.visible, 500);
        EXPECT_EQ(track, c.track);
        EXPECT_EQ(browsergeometry::pinnedHeaderOrigin(track, 26).y(), c.headerY);
    }
}

TEST(SectionLayout, CollectionFrameIsNeverShorterThanTheScrolledArea)
{
    // Zero, negative and NaN content heights all give an empty frame.
    EXPECT_EQ(browsergeometry::collectionFrame(0, 800, 600), QRectF());
    EXPECT_EQ(browsergeometry::collectionFrame(-5, 800, 600), QRectF());
    EXPECT_EQ(browsergeometry::collectionFrame(std::nan(""), 800, 600), QRectF());
    // Content shorter than the 600 viewport is stretched to fill it; 700 of content keeps its own
    // height with the origin moved by 700 - 600 = 100.
    EXPECT_EQ(browsergeometry::collectionFrame(500, 800, 600), QRectF(0, 0, 800, 600));
    EXPECT_EQ(browsergeometry::collectionFrame(700, 800, 600), QRectF(0, 100, 800, 700));
}

TEST(SectionLayout, RubberBandIsNormalisedToWholeNumbers)
{
    using browsergeometry::normalizedBand;
    // The corner nearest the origin keeps its fractions and only the size is cut to whole numbers:
    // 100 - 40.7 = 59.3 becomes 59, and 100 - 30.2 = 69.8 becomes 69.
    EXPECT_EQ(normalizedBand({100, 100}, {40.7, 30.2}), QRectF(40.7, 30.2, 59, 69)) << "left and down";
    EXPECT_EQ(normalizedBand({100, 100}, {150, 30.5}), QRectF(100, 30.5, 50, 69)) << "right and down";
    EXPECT_EQ(normalizedBand({100, 100}, {60.5, 150}), QRectF(60.5, 100, 39, 50)) << "left and up";
    EXPECT_EQ(normalizedBand({100, 100}, {150, 100}).height(), 0) << "a flat band stays flat";
}

// A random layout: the arithmetic answers must equal those of a scan from
// item 0 that stops at the first row wholly below the rectangle.
TEST(SectionLayout, FastRangesAgreeWithTheLinearScanOverRandomLayouts)
{
    // A fixed seed makes every failing round reproducible by its number.
    QRandomGenerator random(17);
    for (int round = 0; round < 3000; ++round) {
        sectionlayout::Metrics m;
        m.itemWidth = random.bounded(1, 300);
        m.itemHeight = random.bounded(1, 300);
        m.wSpacing = random.bounded(0, 20);
        // Row spacing may be negative but stays above minus the item height, so row pitch stays
        // positive and rows keep their order.
        m.hSpacing = random.bounded(-int(m.itemHeight) + 1, 20);
        m.marginMinX = random.bounded(0, 20);
        m.marginMaxX = random.bounded(0, 20);
        m.marginMinY = random.bounded(0, 20);
        m.marginMaxY = random.bounded(0, 30);
        m.headerHeight = random.bounded(2) ? 26 : 0;
        m.layoutWidth = random.bounded(0, 2000);
        m.autoWSpacing = random.bounded(2);
        // One layout in four is a list rather than a grid.
        const bool list = random.bounded(4) == 0;
        const qint64 count = random.bounded(0, 400);
        const double height
            = list ? sectionlayout::listContentHeight(m, count) : sectionlayout::gridContentHeight(m, count);
        const auto rectOf = [&](qint64 i) {
            return list ? sectionlayout::listItemRect(m, i, height) : sectionlayout::gridItemRect(m, i, height);
        };
        const sectionlayout::Rows rows = list ? sectionlayout::listRows(m, height) : sectionlayout::gridRows(m, height);
        // The rectangle and point reach beyond the section on every side, so queries that miss
        // everything are covered too.
        const QRectF rect(random.bounded(-100, 2000) + 0.5, random.bounded(-200, int(height) + 200) + 0.25,
            random.bounded(0, 800), random.bounded(0, 900));
        // ASSERT stops at the first disagreement, so only one round is reported.
        ASSERT_EQ(
            sectionlayout::itemsInRect(rows, count, rect, rectOf), sectionlayout::scanItemsInRect(count, rect, rectOf))
            << "round " << round;
        const QPointF point(random.bounded(-50, 2000), random.bounded(-50, int(height) + 50));
        ASSERT_EQ(sectionlayout::itemAtPoint(rows, count, point, rectOf),
            sectionlayout::scanItemAtPoint(count, point, rectOf))
            << "round " << round;
    }
}

TEST(SectionIndexSet, ComparesAndHashesByValue)
{
    const QWSectionIndexSet pair(2, 3);
    EXPECT_EQ(pair, QWSectionIndexSet(2, 3));
    EXPECT_NE(pair, QWSectionIndexSet(3, 2));
    // Section 2, item 3 gives 200000 + 3000000000, which still fits in 32 unsigned bits.
    EXPECT_EQ(pair.hash(), 2u * 100000u + 3u * 1000000000u);
    EXPECT_EQ(pair.description(), QStringLiteral("2, 3"));
    // A pair made from the not-found marker compares equal to the pair (0, 0).
    EXPECT_EQ(QWSectionIndexSet(QWSectionIndexSet::kNotFound, QWSectionIndexSet::kNotFound), QWSectionIndexSet(0, 0));
}

TEST(SectionData, KeepsItsOwnItemsAndAnswersOutOfRange)
{
    QVariantList items {QStringLiteral("a"), QStringLiteral("b")};
    QWSectionData section(QStringLiteral("Today"), items);
    // Appending to the source list after construction leaves the section at two items, so the
    // section holds its own copy.
    items.append(QStringLiteral("c"));
    EXPECT_EQ(section.itemCount(), 2);
    EXPECT_TRUE(section.isExpand());
    // Indexes below zero or at the count give an invalid variant, not an error.
    EXPECT_FALSE(section.itemDataWithIndex(-1).isValid());
    EXPECT_FALSE(section.itemDataWithIndex(2).isValid());
    EXPECT_EQ(section.itemIndexWithData(QStringLiteral("b")), 1);
    EXPECT_EQ(section.itemIndexWithData(QStringLiteral("c")), QWSectionData::kNotFound);
}

using ViewSizes = BrowserSettingsFixture;

TEST_F(ViewSizes, ItemSizesFollowTheirTable)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    struct Case {
        const char *name;
        ItemViewType type;
        int mode;
        double scale;
        bool title, rating, tags;
        QSizeF item;
    } cases[] = {
        {"defaults", ItemViewType::Documents, 1, 40, true, true, true, {227, 254}},
        {"rating without tags", ItemViewType::Documents, 1, 40, true, true, false, {227, 236}},
        {"nothing shown at 25", ItemViewType::PlainList, 1, 25, false, false, false, {150, 128}},
        {"largest", ItemViewType::Documents, 1, 100, true, true, true, {534, 561}},
        {"list", ItemViewType::Documents, 2, 40, true, true, true, {40, 50}},
        {"date tiles", ItemViewType::DocumentDateTiles, 1, 40, true, true, true, {120, 140}},
        {"flag tiles in a list", ItemViewType::FlagTiles, 2, 40, true, true, true, {120, 132}},
        {"file-type tiles", ItemViewType::FileTypeTiles, 2, 40, true, true, true, {140, 160}},
        {"author tiles", ItemViewType::AuthorTiles, 1, 40, true, true, true, {166, 210}},
        {"SafeBox icons", ItemViewType::SafeBoxFiles, 1, 40, false, false, false, {227, 222}},
        {"SafeBox list", ItemViewType::SafeBoxFiles, 2, 40, true, true, true, {50, 50}},
    };
    for (const Case &c : cases) {
        sizes.setItemViewType(c.type);
        sizes.setDisplayMode(c.mode);
        sizes.setItemScale(c.scale);
        sizes.setIsShowTitle(c.title);
        sizes.setIsShowRating(c.rating);
        sizes.setIsShowTags(c.tags);
        EXPECT_EQ(sizes.itemSize(), c.item) << c.name;
    }
    sizes.setDisplayMode(1);
    sizes.setItemScale(25);
    // With nothing shown at scale 25 the item is just its 150 by 128 image; mode 2 shrinks the
    // image to 40 by 40.
    EXPECT_EQ(sizes.itemImageSize(), QSizeF(150, 128));
    sizes.setDisplayMode(2);
    EXPECT_EQ(sizes.itemImageSize(), QSizeF(40, 40));
}

TEST_F(ViewSizes, ScaleIsClampedWhenSetAndWrittenAtOnce)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    // Scales below 25 are raised to 25 and above 100 cut to 100; fractions inside the range are
    // kept in memory.
    const std::pair<double, double> cases[] = {{10, 25}, {100, 100}, {130, 100}, {99.5, 99.5}, {57.9, 57.9}};
    for (const auto &[given, kept] : cases) {
        sizes.setItemScale(given);
        EXPECT_EQ(sizes.itemScale(), kept) << given;
    }
    // The setter writes the setting itself, as an integer, so 57.9 is stored as 57 before any
    // save.
    EXPECT_EQ(storedValue(BrowserSettings::kViewItemScaleKey).toInt(), 57) << "written truncated, without a save";
    sizes.setItemScale(40);
    sizes.setItemScale(57.9);
    sizes.saveSettingToDisk();
    EXPECT_EQ(storedValue(BrowserSettings::kViewItemScaleKey).toInt(), 57);
}

TEST_F(ViewSizes, StoredScaleIsReadWithAFloorButNoCeiling)
{
    // Stored values above 100 are used as they are, while zero, negative and non-numeric values
    // become 25; with no stored value the scale is 40.
    const std::pair<QVariant, double> cases[]
        = {{120, 120}, {0, 25}, {-40, 25}, {QStringLiteral("abc"), 25}, {30, 30}, {QVariant(), 40}};
    for (const auto &[stored, used] : cases) {
        if (stored.isValid())
            defaults().setObject(stored, BrowserSettings::kViewItemScaleKey);
        else
            defaults().removeObjectForKey(BrowserSettings::kViewItemScaleKey);
        // The manager reads the stored scale only when it is built, so it is rebuilt after each
        // change.
        QWViewSizeManager::resetForTesting();
        EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemScale(), used) << stored.toString().toStdString();
    }
    // A degenerate stored scale never reaches the layout as a zero-sized item.
    QWDefaultSectionLayoutManager layout;
    layout.setLayoutWidth(1200);
    EXPECT_GE(layout.itemViewColWithContainerHeight(0), 1);
}

TEST_F(ViewSizes, DisplayModeAnnouncesAndWritesOnlyChanges)
{
    const NoticeCounter notices(QWViewSizeManager::kDisplayModeChangeNotification);
    auto &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setDisplayMode(1);
    // Mode 1 is already current, so setting it again posts nothing and writes nothing.
    EXPECT_EQ(notices.count, 0);
    sizes.setDisplayMode(2);
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(storedValue(BrowserSettings::kDisplayModeKey).toInt(), 2);
}

TEST_F(ViewSizes, DetailsAreReadAgainOnlyWhenAsked)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    EXPECT_TRUE(sizes.isShowTags());
    EXPECT_FALSE(sizes.isShowExtension()) << "not registered";
    defaults().setBool(false, BrowserSettings::kIsShowTagsKey);
    defaults().setBool(true, BrowserSettings::kIsShowExtensionKey);
    // The manager keeps its own copy of the details, so the stored false is not seen until
    // reloadViewSetting.
    EXPECT_TRUE(sizes.isShowTags());
    sizes.reloadViewSetting();
    EXPECT_FALSE(sizes.isShowTags());
    EXPECT_TRUE(sizes.isShowExtension());
    // With tags hidden the size matches the "rating without tags" row.
    EXPECT_EQ(sizes.itemSize(), QSizeF(227, 236));
}

TEST_F(ViewSizes, DocumentMenuShowsAllButSafeBoxCommands)
{
    for (int tag = 0; tag <= 9; ++tag) {
        EXPECT_TRUE(QWViewSizeManager::documentMenuItemVisible(ItemViewType::Documents, tag));
        // SafeBox files hide commands 0, 7, 8 and 9; Documents shows all ten.
        EXPECT_EQ(QWViewSizeManager::documentMenuItemVisible(ItemViewType::SafeBoxFiles, tag), tag >= 1 && tag <= 6)
            << tag;
    }
    QList<ItemViewType> applied;
    auto &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setDocumentMenuUpdater([&](ItemViewType type) { applied.append(type); });
    sizes.setItemViewType(ItemViewType::SafeBoxFiles);
    sizes.setItemViewType(ItemViewType::SafeBoxFiles);
    sizes.setItemViewType(ItemViewType::Documents);
    // The updater runs only when the type changes, so the repeated SafeBox setting adds nothing.
    EXPECT_EQ(applied, (QList<ItemViewType> {ItemViewType::SafeBoxFiles, ItemViewType::Documents}));
}

TEST_F(ViewSizes, LayoutManagersFollowTheSettings)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    QWDefaultSectionLayoutManager titled;
    QWNotTitleLayoutManager untitled;
    titled.setLayoutWidth(500);
    untitled.setLayoutWidth(500);
    // The default manager reserves a 26-point header, the untitled one none.
    EXPECT_EQ(titled.sectionHeaderViewHeight(), 26);
    EXPECT_EQ(untitled.sectionHeaderViewHeight(), 0);
    EXPECT_EQ(titled.itemViewSize(), QSizeF(227, 254));
    sizes.setItemViewType(ItemViewType::FlagTiles);
    // The layout managers read the shared settings on each call, so a type change shows up without
    // telling them.
    EXPECT_EQ(untitled.itemViewMarginMaxY(), 25);
    sizes.setItemViewType(ItemViewType::Documents);
    EXPECT_EQ(untitled.itemViewMarginMaxY(), 10);
    sizes.setDisplayMode(2);
    EXPECT_EQ(titled.itemViewMarginMinY(), 0);
    // In list mode each item is a full-width row 50 high; in a section 126 high, item 0 sits at y
    // 50, just under the 26-point header at the top, and two rows plus the header give 2 * 50 + 26
    // = 126.
    EXPECT_EQ(titled.itemRectOfIndex(0, 126), QRectF(0, 50, 500, 50));
    EXPECT_EQ(titled.contentHeightWithItemCount(2), 126);
    EXPECT_EQ(titled.contentHeightWithItemCount(0), 26) << "an empty list section is its header";
}

} // namespace

/*
 * Tests the section data container and the view size manager, a singleton read through
 * viewSizeManager(). The manager covers item sizes per view type, display mode, scale and shown
 * details, scale clamping and storage, and reading a stored scale. It also covers notifications
 * and writes on a mode change, rereading settings only when asked, and which document menu items
 * show. Layout managers take their sizes and margins from the manager's current settings at each
 * call. The fixture supplies defaults() and storedValue() for the stored settings.
 */
#include "BrowserSettingsFixture.h"

#include "browser/QWViewSizeLayoutManager.h"
#include "browserdata/BrowserSettings.h"
#include "browserdata/QWSectionData.h"

namespace {

TEST(SectionData, KeepsItsOwnItemsAndAnswersOutOfRange)
{
    QVariantList items {QStringLiteral("a"), QStringLiteral("b")};
    // The section keeps its own copy of the list: "c", appended afterwards, is neither counted nor
    // found. A new section starts expanded.
    QWSectionData section(QStringLiteral("Today"), items);
    items.append(QStringLiteral("c"));
    EXPECT_EQ(section.itemCount(), 2);
    EXPECT_TRUE(section.isExpand());
    // An index outside 0..count-1 gives an invalid variant rather than failing.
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
    // Every case sets all six settings, so no case depends on the one before it.
    for (const Case &c : cases) {
        sizes.setItemViewType(c.type);
        sizes.setDisplayMode(c.mode);
        sizes.setItemScale(c.scale);
        sizes.setIsShowTitle(c.title);
        sizes.setIsShowRating(c.rating);
        sizes.setIsShowTags(c.tags);
        EXPECT_EQ(sizes.itemSize(), c.item) << c.name;
    }
    // In mode 1 the image size at scale 25 equals the plain-list item size, 150x128; in mode 2 it
    // is 40x40.
    sizes.setDisplayMode(1);
    sizes.setItemScale(25);
    EXPECT_EQ(sizes.itemImageSize(), QSizeF(150, 128));
    sizes.setDisplayMode(2);
    EXPECT_EQ(sizes.itemImageSize(), QSizeF(40, 40));
}

TEST_F(ViewSizes, ScaleIsClampedWhenSetAndWrittenAtOnce)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    // The scale is kept between 25 and 100: 10 becomes 25, 130 becomes 100, and fractions inside
    // the range stay.
    const std::pair<double, double> cases[] = {{10, 25}, {100, 100}, {130, 100}, {99.5, 99.5}, {57.9, 57.9}};
    for (const auto &[given, kept] : cases) {
        sizes.setItemScale(given);
        EXPECT_EQ(sizes.itemScale(), kept) << given;
    }
    // The last value set was 57.9, and it is already stored as the integer 57 with no save.
    EXPECT_EQ(storedValue(BrowserSettings::kViewItemScaleKey).toInt(), 57) << "written truncated, without a save";
    sizes.setItemScale(40);
    sizes.setItemScale(57.9);
    sizes.saveSettingToDisk();
    EXPECT_EQ(storedValue(BrowserSettings::kViewItemScaleKey).toInt(), 57);
}

TEST_F(ViewSizes, StoredScaleIsReadWithAFloorButNoCeiling)
{
    const std::pair<QVariant, double> cases[]
        = {{120, 120}, {0, 25}, {-40, 25}, {QStringLiteral("abc"), 25}, {30, 30}, {QVariant(), 40}};
    for (const auto &[stored, used] : cases) {
        if (stored.isValid())
            defaults().setObject(stored, BrowserSettings::kViewItemScaleKey);
        else
            defaults().removeObjectForKey(BrowserSettings::kViewItemScaleKey);
        // The singleton is rebuilt so that it reads the stored value again.
        QWViewSizeManager::resetForTesting();
        EXPECT_EQ(QWViewSizeManager::viewSizeManager().itemScale(), used) << stored.toString().toStdString();
    }
    // A degenerate stored scale never reaches the layout as a zero-sized item.
    QWDefaultSectionLayoutManager layout;
    layout.setLayoutWidth(1200);
    // With the scale of the last case, and even at container height 0, the layout gives at least
    // one column.
    EXPECT_GE(layout.itemViewColWithContainerHeight(0), 1);
}

TEST_F(ViewSizes, DisplayModeAnnouncesAndWritesOnlyChanges)
{
    const NoticeCounter notices(QWViewSizeManager::kDisplayModeChangeNotification);
    auto &sizes = QWViewSizeManager::viewSizeManager();
    sizes.setDisplayMode(1);
    // Setting the mode already in force posts nothing.
    EXPECT_EQ(notices.count, 0);
    sizes.setDisplayMode(2);
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(storedValue(BrowserSettings::kDisplayModeKey).toInt(), 2);
}

TEST_F(ViewSizes, DetailsAreReadAgainOnlyWhenAsked)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    EXPECT_TRUE(sizes.isShowTags());
    // Extension has no registered default, so it reads as off.
    EXPECT_FALSE(sizes.isShowExtension()) << "not registered";
    defaults().setBool(false, BrowserSettings::kIsShowTagsKey);
    defaults().setBool(true, BrowserSettings::kIsShowExtensionKey);
    // Changed defaults go unseen until reloadViewSetting.
    EXPECT_TRUE(sizes.isShowTags());
    sizes.reloadViewSetting();
    EXPECT_FALSE(sizes.isShowTags());
    EXPECT_TRUE(sizes.isShowExtension());
    // With tags off, the item loses 18 points of height, from 254 to 236.
    EXPECT_EQ(sizes.itemSize(), QSizeF(227, 236));
}

TEST_F(ViewSizes, DocumentMenuShowsAllButSafeBoxCommands)
{
    // Tags 0 to 9: documents show every item, while SafeBox files show only tags 1 to 6.
    for (int tag = 0; tag <= 9; ++tag) {
        EXPECT_TRUE(QWViewSizeManager::documentMenuItemVisible(ItemViewType::Documents, tag));
        EXPECT_EQ(QWViewSizeManager::documentMenuItemVisible(ItemViewType::SafeBoxFiles, tag), tag >= 1 && tag <= 6)
            << tag;
    }
    QList<ItemViewType> applied;
    auto &sizes = QWViewSizeManager::viewSizeManager();
    // The updater runs only when the view type actually changes, so the repeated SafeBox setting
    // is applied once.
    sizes.setDocumentMenuUpdater([&](ItemViewType type) { applied.append(type); });
    sizes.setItemViewType(ItemViewType::SafeBoxFiles);
    sizes.setItemViewType(ItemViewType::SafeBoxFiles);
    sizes.setItemViewType(ItemViewType::Documents);
    EXPECT_EQ(applied, (QList<ItemViewType> {ItemViewType::SafeBoxFiles, ItemViewType::Documents}));
}

TEST_F(ViewSizes, LayoutManagersFollowTheSettings)
{
    auto &sizes = QWViewSizeManager::viewSizeManager();
    QWDefaultSectionLayoutManager titled;
    QWNotTitleLayoutManager untitled;
    titled.setLayoutWidth(500);
    untitled.setLayoutWidth(500);
    EXPECT_EQ(titled.sectionHeaderViewHeight(), 26);
    EXPECT_EQ(untitled.sectionHeaderViewHeight(), 0);
    EXPECT_EQ(titled.itemViewSize(), QSizeF(227, 254));
    sizes.setItemViewType(ItemViewType::FlagTiles);
    // The untitled layout reads the current view type at each call, so its margin follows the
    // type: 25 for flag tiles, 10 for documents.
    EXPECT_EQ(untitled.itemViewMarginMaxY(), 25);
    sizes.setItemViewType(ItemViewType::Documents);
    EXPECT_EQ(untitled.itemViewMarginMaxY(), 10);
    sizes.setDisplayMode(2);
    EXPECT_EQ(titled.itemViewMarginMinY(), 0);
    EXPECT_EQ(titled.itemRectOfIndex(0, 126), QRectF(0, 50, 500, 50));
    // In list mode each row is 50 high, so two items under the 26-point header give 26 + 2*50 =
    // 126.
    EXPECT_EQ(titled.contentHeightWithItemCount(2), 126);
    EXPECT_EQ(titled.contentHeightWithItemCount(0), 26) << "an empty list section is its header";
}

} // namespace

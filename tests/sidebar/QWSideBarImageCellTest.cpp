/*
 * Checks how QWSideBarImageCell lays out and draws a side-bar row. The first tests call the static
 * rowParts() on a fixed 180 by 26 frame and read where the badge, warning, spinner, triangle, icon
 * and title land. The fixture switches badge counts on before each test and resets user defaults
 * after. The later tests render the fixture's view under a theme class of plain colours at pixel
 * ratios 1 and 2. They then probe the grabbed pixels for the fill colours and for where the icon
 * and title ink sits.
 */
#include "SideBarViewFixture.h"

#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeClass.h"

#include <QDir>
#include <QImage>
#include <QLocale>

#include <functional>
#include <optional>

namespace {

// The frame starts 20 points in, so the icon and title offsets below are measured from x = 20.
const QRectF kFrame(20, 0, 180, 26);

// Sets only the fields these tests vary, the badge count and the warning flag, beside a fixed
// title.
SideBarCellContent contentWith(qint64 number, bool warning = false)
{
    SideBarCellContent content;
    content.title = QStringLiteral("Row");
    content.number = number;
    content.bShowWarning = warning;
    return content;
}

SideBarRowParts partsOf(const SideBarCellContent &content, const SideBarRowState &state = {})
{
    // Every layout test passes the same frame and the same trailing arguments, so only the content
    // and the state differ between calls.
    return QWSideBarImageCell::rowParts(kFrame, content, state, {}, 7, 7);
}

} // namespace

class SideBarCellTest : public testing::Test {
protected:
    void SetUp() override { setBadges(true); }
    void TearDown() override { platform::UserDefaults::resetStandardUserDefaults(); }
    // Calls updateDrawNumberCount() after writing the setting, so the cell picks up the new value
    // before the next rowParts().
    static void setBadges(bool on)
    {
        SideBarSettings::setShowSideBarItemCount(on);
        QWSideBarImageCell::updateDrawNumberCount();
    }
};

TEST_F(SideBarCellTest, BadgeOnlyForACountAboveZero)
{
    // A count of 0 gives an empty badge rect; a count of 7 gives a 20-point badge labelled "7".
    EXPECT_TRUE(partsOf(contentWith(0)).badge.isEmpty());
    const SideBarRowParts seven = partsOf(contentWith(7));
    EXPECT_EQ(seven.badge.width(), 20);
    EXPECT_EQ(seven.badgeLabel, QStringLiteral("7"));
}

// A badge writes its count as the status line and the dialogs do.
TEST_F(SideBarCellTest, BadgeGroupsItsCountAsTheLocaleDoes)
{
    // The current default locale is saved and put back afterwards, so later tests keep their
    // formatting.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Under en_US the count 1027 is labelled "1,027", grouped as the locale groups numbers.
    EXPECT_EQ(partsOf(contentWith(1027)).badgeLabel, QStringLiteral("1,027"));
    QLocale::setDefault(previous);
}

TEST_F(SideBarCellTest, BadgesSwitchedOffStillLeaveTheTitleRoom)
{
    // The title rect is taken with badges on, then compared with the one given with badges off.
    const QRectF withBadges = partsOf(contentWith(7)).title;
    setBadges(false);
    const SideBarRowParts parts = partsOf(contentWith(7));
    EXPECT_TRUE(parts.badge.isEmpty());
    EXPECT_EQ(parts.title, withBadges);
    // The title still stops more than 20 points short of the frame's right edge, the room a badge
    // would take.
    EXPECT_LT(parts.title.right(), kFrame.right() - 20);
}

TEST_F(SideBarCellTest, WarningOrSpinnerTakesThePlaceOfTheBadge)
{
    struct Case {
        const char *what;
        bool warning;
        bool busy;
        bool hovered;
        bool drawsWarning;
        double opacity;
        bool spinner;
    };
    // A count of 1234 would otherwise show a badge. In each case the badge is suppressed: the
    // warning is drawn at full opacity, or at 0.7 under the mouse, and a busy row shows the
    // spinner with no warning.
    const Case cases[] = {
        {"missing folder", true, false, false, true, 1.0, false},
        {"missing folder under the mouse", true, false, true, true, 0.7, false},
        {"busy", false, true, false, false, 1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SideBarRowState state;
        state.busy = c.busy;
        state.hovered = c.hovered;
        const SideBarRowParts parts = partsOf(contentWith(1234, c.warning), state);
        EXPECT_TRUE(parts.badge.isEmpty());
        EXPECT_EQ(!parts.warning.isEmpty(), c.drawsWarning);
        EXPECT_DOUBLE_EQ(parts.warningOpacity, c.opacity);
        EXPECT_EQ(parts.spinner, c.spinner);
    }
}

TEST_F(SideBarCellTest, TrianglesOnlyForFolderRowsWithChildren)
{
    struct Case {
        int type;
        bool children;
        bool triangle;
    };
    const Case cases[] = {
        {QWNodeTypeIndexFolder, true, true},
        {QWNodeTypeIndexFolder, false, false},
        {QWNodeTypeSubIndexFolder, true, true},
        {QWNodeTypeICloud, true, true},
        {QWNodeTypeFolder, true, false},
        {QWNodeTypeRoot, true, false},
    };
    // Triangles appear only for index-folder, sub-index-folder and iCloud rows that have children;
    // a folder or root row with children gets none. When a triangle is drawn, it sits at the rect
    // triangleButtonRectWithCellFrame() gives, which the view tests also click.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SideBarRowState state;
        state.nodeType = c.type;
        state.hasChildren = c.children;
        const SideBarRowParts parts = partsOf(contentWith(0), state);
        EXPECT_EQ(!parts.triangle.isEmpty(), c.triangle);
        if (c.triangle) {
            EXPECT_EQ(parts.triangle, QWSideBarImageCell::triangleButtonRectWithCellFrame(kFrame));
        }
    }
}

TEST_F(SideBarCellTest, IconOnlyWithAnImage)
{
    SideBarCellContent content = contentWith(0);
    // Without an image, the icon rect is empty and the title starts at the frame's left edge, x =
    // 20.
    EXPECT_TRUE(partsOf(content).icon.isEmpty());
    EXPECT_EQ(partsOf(content).title.x(), kFrame.x());
    QImage pixels(16, 16, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    content.image = std::make_shared<QW_NSImage>(pixels);
    EXPECT_EQ(partsOf(content).icon.size(), QSizeF(16, 16));
    // A 16 by 16 image takes a 16 by 16 icon rect and moves the title 22 points right, to x = 42.
    EXPECT_EQ(partsOf(content).title.x(), kFrame.x() + 22);
}

TEST_F(SideBarCellTest, FontsFallBackToTheSystemFont)
{
    // With null passed, the title font is 12 points and the badge font is 11 points bold.
    const QFont title = QWSideBarImageCell::titleFont(nullptr, false);
    EXPECT_EQ(title.pointSizeF(), 12);
    const QFont badge = QWSideBarImageCell::badgeFont(nullptr);
    EXPECT_EQ(badge.pointSizeF(), 11);
    EXPECT_TRUE(badge.bold());
}

namespace {

// A side-bar theme class of plain colours.
std::unique_ptr<QWThemeClass> sideBarClass(const ThemeSheet &sheet)
{
    // Each value is a hex colour that the render test later expects to find in the pixels, for
    // example BackgroundColor as QColor(0x20, 0x40, 0x60).
    const QVariantMap description {
        {QStringLiteral("BackgroundColor"), QStringLiteral("0x204060")},
        {QStringLiteral("ItemBackgroundColor"), QStringLiteral("0xa0c0e0")},
        {QStringLiteral("ItemNumberBGColor"), QStringLiteral("0xff8000")},
        {QStringLiteral("ItemNumberSelectedBGColor"), QStringLiteral("0x00ff80")},
        {QStringLiteral("ItemFontColor"), QStringLiteral("0xffffff")},
        {QStringLiteral("SectionFontColor"), QStringLiteral("0xc0c0c0")},
    };
    auto themeClass = std::make_unique<QWThemeClass>(description, QStringLiteral("LSSideBarView"), &sheet);
    themeClass->load();
    return themeClass;
}

// The image's pixel size is the widget size times the ratio, and the device pixel ratio is set on
// it, so painting stays in points but lands on a finer grid at ratio 2. The transparent fill marks
// the pixels nothing painted.
QImage grabAt(QWidget *widget, qreal ratio)
{
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

// Takes a point in points and reads the pixel beneath it: at ratio 2, (2, 13) reads pixel (4, 26).
QColor probe(const QImage &image, const QPointF &at)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

} // namespace

TEST_F(SideBarViewTest, ThemeColoursFillTheBackgroundSelectionAndBadge)
{
    const ThemeSheet sheet;
    const auto themeClass = sideBarClass(sheet);
    view->setThemeClass(themeClass.get());
    EXPECT_EQ(view->backgroundColor(), QColor(0x20, 0x40, 0x60));

    // Each ratio's run first clears the selection, so the trash row and the badge show their
    // unselected colours.
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        view->selectionModel()->clearSelection();
        QImage image = grabAt(view->viewport(), ratio);
        const QRect trashRow = view->visualRect(indexOf(trash));
        EXPECT_EQ(probe(image, QPointF(2, trashRow.center().y())), QColor(0x20, 0x40, 0x60));
        const QRectF documentsFrame = view->cellFrame(indexOf(documents));
        const QRectF badge = sidebar::badgeRect(documentsFrame, 7, view->scroller());
        // The probe sits 1.5 points inside the badge's left edge at its vertical middle and must
        // read ItemNumberBGColor.
        EXPECT_EQ(probe(image, QPointF(badge.x() + 1.5, badge.center().y())), QColor(0xff, 0x80, 0x00));

        // Selecting documents turns its row to ItemBackgroundColor and its badge to
        // ItemNumberSelectedBGColor.
        view->selectIndex(indexOf(documents));
        image = grabAt(view->viewport(), ratio);
        EXPECT_EQ(probe(image, QPointF(2, documentsFrame.center().y())), QColor(0xa0, 0xc0, 0xe0));
        EXPECT_EQ(probe(image, QPointF(badge.x() + 1.5, badge.center().y())), QColor(0x00, 0xff, 0x80));
    }
    // The view drops the theme class before the local class is destroyed at the end of the test.
    view->setThemeClass(nullptr);
}

namespace {

// The rows of ink of `colour`-like pixels inside `area` (points), as a
// first and last row in points; nothing when there are none.
std::optional<std::pair<double, double>> inkRows(
    const QImage &image, const QRectF &area, const std::function<bool(QColor)> &isInk)
{
    const qreal ratio = image.devicePixelRatio();
    // The area is scaled to device pixels and clipped to the image, so an area reaching past the
    // edge scans only real pixels.
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toRect().intersected(image.rect());
    int first = -1;
    int last = -1;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (isInk(image.pixelColor(x, y))) {
                // One ink pixel is enough to count a row, so the break moves on to the next row;
                // first is set once, and last follows each row that has ink.
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    if (first < 0)
        return std::nullopt;
    // The end is one past the last row with ink, turned back into points: at ratio 2, ink on pixel
    // rows 10 to 41 gives 5 to 21.
    return std::make_pair(first / ratio, (last + 1) / ratio);
}

std::optional<double> leftmostInk(const QImage &image, const QRectF &area, const std::function<bool(QColor)> &isInk)
{
    const qreal ratio = image.devicePixelRatio();
    // Scans column by column from the left, so the first column holding any ink is returned, in
    // points.
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toRect().intersected(image.rect());
    for (int x = pixels.left(); x <= pixels.right(); ++x)
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            if (isInk(image.pixelColor(x, y)))
                return x / ratio;
    return std::nullopt;
}

} // namespace

// A row's title stands level with its icon, and a section's header keeps
// clear of the side bar's left edge, at either pixel ratio.
TEST_F(SideBarViewTest, TitlesStandLevelWithIconsAndHeadersClearOfTheEdge)
{
    const ThemeSheet sheet;
    const auto themeClass = sideBarClass(sheet);
    view->setThemeClass(themeClass.get());
    QImage square(16, 16, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::red);
    QImage square2x(32, 32, QImage::Format_ARGB32_Premultiplied);
    square2x.fill(Qt::red);
    // Both squares are red, so the icon shows as red ink at either ratio.
    documents->setupIcon(std::make_shared<QW_NSImage>(square, square2x), nullptr);
    view->viewport()->update();
    // red picks out the icon, and light picks out the white title text against the dark theme
    // background.
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const auto light = [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; };
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = grabAt(view->viewport(), ratio);
        // The grab is also saved to disk for a person to look at; the assertions read only the
        // image in memory.
        QDir().mkpath(QStringLiteral(SIDEBAR_GRAB_DIR));
        image.save(QStringLiteral(SIDEBAR_GRAB_DIR "/sidebar-rows-%1x.png").arg(ratio));
        const QRectF row = view->visualRect(indexOf(documents));
        const QRectF frame = view->cellFrame(indexOf(documents));
        // The icon is searched in the 22 points from the frame's left edge and the title from 24
        // points in, which fits the 22-point title shift the layout test expects.
        const auto icon = inkRows(image, QRectF(frame.x(), row.y(), 22, row.height()), red);
        const auto title = inkRows(image, QRectF(frame.x() + 24, row.y(), 60, row.height()), light);
        ASSERT_TRUE(icon && title);
        const double iconMiddle = (icon->first + icon->second) / 2;
        const double titleMiddle = (title->first + title->second) / 2;
        // The vertical middles of the icon ink and the title ink must agree within 1.5 points.
        EXPECT_NEAR(titleMiddle, iconMiddle, 1.5)
            << "icon " << icon->first << "-" << icon->second << ", title " << title->first << "-" << title->second;
        const QRectF header = view->visualRect(indexOf(library));
        // Header ink is any pixel with lightness above 110, and its leftmost column must lie at
        // least 8 points from the viewport's left edge.
        const auto headerInk = leftmostInk(image, header, [](QColor c) { return c.lightness() > 110; });
        ASSERT_TRUE(headerInk);
        EXPECT_GE(*headerInk, 8) << "the header's title keeps clear of the edge";
    }
    view->setThemeClass(nullptr);
}

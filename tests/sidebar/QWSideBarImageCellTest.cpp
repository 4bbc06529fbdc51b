#include "SideBarViewFixture.h"

#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeClass.h"

#include <QImage>

namespace {

const QRectF kFrame(20, 0, 180, 26);

SideBarCellContent contentWith(qint64 number, bool warning = false)
{
    SideBarCellContent content;
    content.title = QStringLiteral("Row");
    content.number = number;
    content.showWarning = warning;
    return content;
}

SideBarRowParts partsOf(const SideBarCellContent &content, const SideBarRowState &state = {})
{
    return QWSideBarImageCell::rowParts(kFrame, content, state, {}, 7, 7);
}

} // namespace

class SideBarCellTest : public testing::Test {
protected:
    void SetUp() override { setBadges(true); }
    void TearDown() override { platform::UserDefaults::resetStandardUserDefaults(); }
    static void setBadges(bool on)
    {
        SideBarSettings::setShowSideBarItemCount(on);
        QWSideBarImageCell::updateDrawNumberCount();
    }
};

TEST_F(SideBarCellTest, BadgeOnlyForACountAboveZero)
{
    EXPECT_TRUE(partsOf(contentWith(0)).badge.isEmpty());
    const SideBarRowParts seven = partsOf(contentWith(7));
    EXPECT_EQ(seven.badge.width(), 20);
    EXPECT_EQ(seven.badgeLabel, QStringLiteral("7"));
    EXPECT_EQ(partsOf(contentWith(1234)).badgeLabel, QStringLiteral("1234"));
}

TEST_F(SideBarCellTest, BadgesSwitchedOffStillLeaveTheTitleRoom)
{
    const QRectF withBadges = partsOf(contentWith(7)).title;
    setBadges(false);
    const SideBarRowParts parts = partsOf(contentWith(7));
    EXPECT_TRUE(parts.badge.isEmpty());
    EXPECT_EQ(parts.title, withBadges);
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
    EXPECT_TRUE(partsOf(content).icon.isEmpty());
    EXPECT_EQ(partsOf(content).title.x(), kFrame.x());
    QImage pixels(16, 16, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    content.image = std::make_shared<QW_NSImage>(pixels);
    EXPECT_EQ(partsOf(content).icon.size(), QSizeF(16, 16));
    EXPECT_EQ(partsOf(content).title.x(), kFrame.x() + 22);
}

TEST_F(SideBarCellTest, FontsFallBackToTheSystemFont)
{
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
    const QVariantMap description {
        {QStringLiteral("BackgroundColor"), QStringLiteral("0x204060")},
        {QStringLiteral("ItemBackgroundColor"), QStringLiteral("0xa0c0e0")},
        {QStringLiteral("ItemNumberBGColor"), QStringLiteral("0xff8000")},
        {QStringLiteral("ItemNumberSelectedBGColor"), QStringLiteral("0x00ff80")},
        {QStringLiteral("ItemFontColor"), QStringLiteral("0xffffff")},
    };
    auto themeClass = std::make_unique<QWThemeClass>(description, QStringLiteral("LSSideBarView"), &sheet);
    themeClass->load();
    return themeClass;
}

QImage grabAt(QWidget *widget, qreal ratio)
{
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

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

    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        view->selectionModel()->clearSelection();
        QImage image = grabAt(view->viewport(), ratio);
        const QRect trashRow = view->visualRect(indexOf(trash));
        EXPECT_EQ(probe(image, QPointF(2, trashRow.center().y())), QColor(0x20, 0x40, 0x60));
        const QRectF documentsFrame = view->cellFrame(indexOf(documents));
        const QRectF badge = sidebar::badgeRect(documentsFrame, 7, view->scroller());
        EXPECT_EQ(probe(image, QPointF(badge.x() + 1.5, badge.center().y())), QColor(0xff, 0x80, 0x00));

        view->selectIndex(indexOf(documents));
        image = grabAt(view->viewport(), ratio);
        EXPECT_EQ(probe(image, QPointF(2, documentsFrame.center().y())), QColor(0xa0, 0xc0, 0xe0));
        EXPECT_EQ(probe(image, QPointF(badge.x() + 1.5, badge.center().y())), QColor(0x00, 0xff, 0x80));
    }
    view->setThemeClass(nullptr);
}

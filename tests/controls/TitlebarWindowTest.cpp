/*
 * Checks the pure layout functions in titlebar against fixed numbers, then drives a real
 * INAppStoreWindow through its setters, painting, activation, sheets, full screen, accessibility
 * and style changes. The geometry tables are in y-up coordinates with the origin at the frame's
 * bottom left, while the widget tests read Qt's y-down widget geometry, so the same button appears
 * as 292 in one and 12 in the other. The TitlebarWindowTest fixture gives every test a shown 480 x
 * 320 window with a content widget. Its helpers render the bar, test rows for noise, and move
 * activation to a second window and back.
 */
#include "ControlsFixture.h"

#include "controls/ControlsSettings.h"
#include "controls/INAppStoreWindow.h"
#include "controls/TitlebarGeometry.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

using namespace titlebar;

namespace {

// One row of the layout table. The frame is the window size, and each rect is the expected result
// for one part, in y-up coordinates.
struct LayoutCase {
    const char *name;
    Settings settings;
    QSizeF frame;
    QRectF container, close, minimize, zoom, fullScreen, content;
};

// Sets only the four layout flags and leaves every other Settings field at its default, so a case
// differs from the standard bar only where it passes an argument.
Settings with(qreal barHeight, bool vertical = false, bool centred = true, bool centreFullScreen = false)
{
    Settings s;
    s.titleBarHeight = barHeight;
    s.verticalTrafficLights = vertical;
    s.centerTrafficLights = centred;
    s.centerFullScreenButton = centreFullScreen;
    return s;
}

} // namespace

// Worked numbers for the standard bar: the container starts at 320 - 22 = 298, and the centred
// buttons sit at 298 + (22 - 16) / 2 = 301. Minimise is at 7 + 14 + 6 = 27, and full-screen at 480
// - 4 - 16 = 460. With a 40 bar, centring gives 280 + 12 = 292, while the top margin gives 320 - 3
// - 16 = 301. A bar of 0 still centres its buttons on the bar line (100 - 8 = 92). A bar of 500 is
// clamped to the 100-high frame, which leaves the content 0 high.
TEST(TitlebarGeometry, LaysOutBarButtonsAndContentInYUpCoordinates)
{
    // Buttons 14 x 16, 7 from the left, 6 apart; full-screen 16 x 16, 4 from the right.
    const LayoutCase cases[] = {
        {"standard bar", with(22), {480, 320}, {0, 298, 480, 22}, {7, 301, 14, 16}, {27, 301, 14, 16},
            {47, 301, 14, 16}, {460, 301, 16, 16}, {0, 0, 480, 298}},
        {"tall bar, centred", with(40, false, true, true), {480, 320}, {0, 280, 480, 40}, {7, 292, 14, 16},
            {27, 292, 14, 16}, {47, 292, 14, 16}, {460, 292, 16, 16}, {0, 0, 480, 280}},
        {"tall bar, top margins", with(40, false, false), {480, 320}, {0, 280, 480, 40}, {7, 301, 14, 16},
            {27, 301, 14, 16}, {47, 301, 14, 16}, {460, 301, 16, 16}, {0, 0, 480, 280}},
        // Column: 3 x 16 + 2 x (6 - 2) = 56 high, centred in 80: bottom 240 + 12.
        {"column", with(80, true), {480, 320}, {0, 240, 480, 80}, {7, 292, 14, 16}, {7, 272, 14, 16}, {7, 252, 14, 16},
            {460, 301, 16, 16}, {0, 0, 480, 240}},
        {"bar of 0", with(0), {200, 100}, {0, 100, 200, 0}, {7, 92, 14, 16}, {27, 92, 14, 16}, {47, 92, 14, 16},
            {180, 81, 16, 16}, {0, 0, 200, 100}},
        {"bar above the window", with(500), {200, 100}, {0, 0, 200, 100}, {7, 42, 14, 16}, {27, 42, 14, 16},
            {47, 42, 14, 16}, {180, 81, 16, 16}, {0, 0, 200, 0}},
    };
    for (const LayoutCase &c : cases) {
        // Labels any failure with the case name, so a failing row can be told apart inside the
        // loop.
        SCOPED_TRACE(c.name);
        const Layout l = layout(c.frame, c.settings);
        EXPECT_EQ(l.container, c.container);
        EXPECT_EQ(l.close, c.close);
        EXPECT_EQ(l.minimize, c.minimize);
        EXPECT_EQ(l.zoom, c.zoom);
        EXPECT_EQ(l.fullScreen, c.fullScreen);
        EXPECT_EQ(l.content, c.content);
    }
}

TEST(TitlebarGeometry, SheetDropsFromUnderTheBarAndTitleCentres)
{
    // Only y changes, to the frame height minus the bar height (320 - 40 = 280); x and size are
    // kept from the proposal.
    EXPECT_EQ(sheetRect(QRectF(10, 5, 200, 100), 320, 40), QRectF(10, 280, 200, 100));
    // The title is centred across: (400 - 100) / 2 = 150. Vertical centring puts the 15-high title
    // at (40 - 15) / 2 = 12.5, which comes out as 12.
    EXPECT_EQ(titleFrame(QRectF(0, 0, 400, 40), QSizeF(100, 16), false), QRectF(150, 22, 100, 16));
    EXPECT_EQ(titleFrame(QRectF(0, 0, 400, 40), QSizeF(100, 15), true), QRectF(150, 12, 100, 15));
    // Rounded on top only: the bottom corners are inside, the top ones not.
    const QPainterPath shape = roundedTopShape(QRectF(0, 0, 100, 40));
    EXPECT_TRUE(shape.contains(QPointF(0.2, 0.2)));
    EXPECT_FALSE(shape.contains(QPointF(0.3, 39.7)));
    EXPECT_FALSE(shape.contains(QPointF(99.7, 39.7)));
    EXPECT_TRUE(shape.contains(QPointF(50, 39.5)));
}

// Every test starts from a shown 480 x 320 INAppStoreWindow that holds a plain content widget.
// Tests that need another window use other.
class TitlebarWindowTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window = std::make_unique<INAppStoreWindow>();
        window->resize(480, 320);
        content = new QWidget;
        window->setContentView(content);
        // Widgets lay out for real once shown.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Destroys the second window before the main one, and both before the base fixture tears
        // down.
        other.reset();
        window.reset();
        ControlsTest::TearDown();
    }
    // The image is ratio times the bar's size in device pixels; the ratio-2 checks below rely on
    // this.
    QImage bar(qreal ratio = 1.0) { return render(*window->titleBarView(), ratio); }
    // Whether every pixel of a row of the bar has one colour (no noise).
    static bool rowIsFlat(const QImage &image, int y)
    {
        // Compares only columns 10 through width - 11 against column 10, so pixels within 10 of
        // either side never count against flatness.
        for (int x = 10; x < image.width() - 10; ++x)
            if (image.pixel(x, y) != image.pixel(10, y))
                return false;
        return true;
    }
    // Makes another window the active one.
    void deactivate()
    {
        // The window is kept in other until TearDown, so it stays active for the rest of the test.
        // ASSERT_* inside this void helper only returns from the helper; the calling test goes on
        // after a failure here.
        other = std::make_unique<QWidget>();
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
        QApplication::setActiveWindow(other.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
        ASSERT_FALSE(window->isMainAndActive());
    }
    void activate()
    {
        // Shows the window again before asking for activation, so the helper also works after a
        // test has hidden the window.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<INAppStoreWindow> window;
    std::unique_ptr<QWidget> other;
    QWidget *content = nullptr;
};

// Widget coordinates are y-down: the content starts under the 22 bar and is 320 - 22 = 298 high.
// With a 40 bar the close button's y is (40 - 16) / 2 = 12. After resizing to 600 x 400 the
// content is 400 - 40 = 360 high. QRect::right() is x + width - 1, hence the trailing - 1 on the
// full-screen button's right edge.
TEST_F(TitlebarWindowTest, TallBarShortensTheContentAndCentresTheButtons)
{
    EXPECT_EQ(window->titleBarHeight(), kStandardTitleBarHeight);
    EXPECT_EQ(content->geometry(), QRect(0, 22, 480, 298));
    window->setTitleBarHeight(40);
    EXPECT_EQ(content->geometry(), QRect(0, 40, 480, 280));
    EXPECT_EQ(window->titleBarContainer()->geometry(), QRect(0, 0, 480, 40));
    EXPECT_EQ(window->titleBarView()->geometry(), QRect(0, 0, 480, 40));
    const QRect close = window->buttonToLayout(INWindowButton::Close)->geometry();
    EXPECT_EQ(close, QRect(7, 12, 14, 16));
    window->resize(600, 400);
    EXPECT_EQ(content->geometry(), QRect(0, 40, 600, 360));
    EXPECT_EQ(window->buttonToLayout(INWindowButton::FullScreen)->geometry().right(), 600 - 4 - 1);
}

TEST_F(TitlebarWindowTest, SettersChangeOnlyOnNewValues)
{
    // Setting the current value again must not count as an explicit margin; only a new value marks
    // the margin as set.
    window->setFullScreenButtonRightMargin(window->fullScreenButtonRightMargin());
    EXPECT_FALSE(window->isFullScreenButtonRightMarginSet());
    window->setFullScreenButtonRightMargin(10);
    EXPECT_TRUE(window->isFullScreenButtonRightMarginSet());
    EXPECT_EQ(window->buttonToLayout(INWindowButton::FullScreen)->geometry().right(), 480 - 10 - 1);
    // Bad heights keep the window whole: the bar never leaves the window.
    window->setTitleBarHeight(-5);
    EXPECT_EQ(window->titleBarHeight(), 0);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 480, 320));
    window->setTitleBarHeight(10000);
    EXPECT_EQ(content->geometry().height(), 0);
    EXPECT_EQ(window->titleBarContainer()->geometry(), QRect(0, 0, 480, 320));
    render(*window);
}

TEST_F(TitlebarWindowTest, UserButtonsReplaceTheStandardOnesAndAct)
{
    // A user button replaces the standard close button in the layout and is reparented to the
    // theme frame view; clicking it hides the window. Passing nullptr brings back a standard
    // button, which is a different widget from the user's.
    auto *close = new QPushButton(QStringLiteral("x"));
    close->resize(20, 20);
    window->setCloseButton(close);
    EXPECT_EQ(window->buttonToLayout(INWindowButton::Close), close);
    EXPECT_EQ(close->parentWidget(), window->themeFrameView());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    close->click();
    EXPECT_FALSE(window->isVisible());
    window->setCloseButton(nullptr);
    EXPECT_NE(window->buttonToLayout(INWindowButton::Close), nullptr);
    EXPECT_NE(window->buttonToLayout(INWindowButton::Close), close);
}

TEST_F(TitlebarWindowTest, WithoutAThemeTheBarIsABlackGradientOverAGreyBaseline)
{
    window->setTitleBarHeight(40);
    // Runs at device pixel ratios 1 and 2. The probes use the same coordinates at both ratios, and
    // only the image size doubles.
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = bar(ratio);
        EXPECT_EQ(image.size(), QSize(480, 40) * ratio);
        EXPECT_TRUE(near(probe(image, 240, 20), Qt::black)) << describe(probe(image, 240, 20));
        EXPECT_TRUE(near(probe(image, 240, 0), Qt::black));
        // The baseline (y up at 0) is the bottom row; a faint white line over it.
        EXPECT_TRUE(near(probe(image, 240, 39.5), QColor::fromRgbF(0.408f, 0.408f, 0.408f)))
            << describe(probe(image, 240, 39.5));
        // The row just above the baseline is lighter than the black of the bar's middle.
        EXPECT_TRUE(near(probe(image, 240, 38.5), QColor::fromRgbF(0.12f, 0.12f, 0.12f)))
            << describe(probe(image, 240, 38.5));
        // The top corners are rounded away.
        EXPECT_EQ(probe(image, 0, 0).alpha(), 0);
        // At 479.5 the probe hits the last pixel column, the right top corner.
        EXPECT_EQ(probe(image, 479.5, 0).alpha(), 0);
    }
}

TEST_F(TitlebarWindowTest, ThemedColoursAndIconComeFromTheCurrentTheme)
{
    // The theme is switched before a new window is built, and the fixture's window is replaced by
    // it. deactivate() then makes the checks below read the bar as drawn while inactive, with a
    // tolerance of 8 per channel.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    window = std::make_unique<INAppStoreWindow>();
    window->resize(480, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    deactivate();
    QWThemeClass *mainWindow = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
    ASSERT_NE(mainWindow, nullptr);
    const QImage image = bar();
    EXPECT_TRUE(near(probe(image, 60, 1.5), mainWindow->color(QStringLiteral("EndColor")), 8))
        << describe(probe(image, 60, 1.5));
    EXPECT_TRUE(near(probe(image, 60, 0.5), mainWindow->color(QStringLiteral("TopLineColor")), 8));
    EXPECT_TRUE(near(probe(image, 60, image.height() - 0.5), mainWindow->color(QStringLiteral("BottomLineColor")), 8));
    // The 24-point title icon sits in the middle.
    const QImage icon
        = QWThemeObject::themeObjectWithName(QStringLiteral("TitleIcon"))->spriteImage()->normal()->imageRef();
    // The icon area is 24 x 24 starting at (228, 8): 228 = (480 - 24) / 2 and 8 = (40 - 24) / 2. A
    // pixel counts when it differs from the same row at x 60, where only the gradient is drawn.
    // More than 20 such pixels means something was drawn in the middle.
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            differing += image.pixelColor(228 + x, 8 + y) != probe(image, 60, 8 + y);
    EXPECT_GT(differing, 20);
    EXPECT_FALSE(icon.isNull());
}

TEST_F(TitlebarWindowTest, OnlyAnActiveWindowDrawsNoiseAndEnablesItsControls)
{
    // The tool button is a child of the title bar view, and the view enables or disables it with
    // the window's activation. Row 20 is flat while inactive and noisy while active; at ratio 2
    // the row is scaled to 40.
    auto *tool = new QPushButton(QStringLiteral("Tool"), window->titleBarView());
    window->setTitleBarHeight(40);
    INTitlebarView *view = qobject_cast<INTitlebarView *>(window->titleBarView());
    ASSERT_NE(view, nullptr);
    view->setIsGeneralStyle(true);
    deactivate();
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_TRUE(rowIsFlat(bar(), 20));
    activate();
    EXPECT_TRUE(window->isMainAndActive());
    EXPECT_TRUE(tool->isEnabled());
    for (qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(rowIsFlat(bar(ratio), int(20 * ratio)));
    // The noise texture: 124 x 124, one byte per device pixel.
    EXPECT_EQ(INTitlebarView::noiseTexture().size(), QSize(124, 124));
    // Deactivating again must undo both effects: the button is disabled and the noise is gone.
    deactivate();
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_TRUE(rowIsFlat(bar(), 20));
}

TEST_F(TitlebarWindowTest, GeneralStyleTakesTheWindowsColoursAndADrawingBlock)
{
    INTitlebarView *view = qobject_cast<INTitlebarView *>(window->titleBarView());
    // Inactive general style paints 0.976 near the top and 0.655 on the baseline row. Setting
    // inactiveTitleBarEndColor to red makes the top red within a tolerance of 20.
    view->setIsGeneralStyle(true);
    window->setTitleBarHeight(40);
    deactivate();
    // Inactive defaults: 0.878 at the bottom to 0.976 at the top.
    QImage image = bar();
    EXPECT_TRUE(near(probe(image, 240, 2.5), QColor::fromRgbF(0.976f, 0.976f, 0.976f), 6))
        << describe(probe(image, 240, 2.5));
    EXPECT_TRUE(near(probe(image, 240, 39.5), QColor::fromRgbF(0.655f, 0.655f, 0.655f)));
    window->inactiveTitleBarEndColor = Qt::red;
    EXPECT_TRUE(near(probe(bar(), 240, 2), QColor(Qt::red), 20)) << describe(probe(bar(), 240, 2));
    bool called = false;
    // Once a drawing block is set, the block does the painting. It receives active false because
    // the window was deactivated, and bounds equal to the whole 480 x 40 bar. Its blue fill of the
    // clip path is what shows at the middle.
    window->setTitleBarDrawingBlock(
        [&](QPainter &painter, bool active, const QRectF &bounds, const QPainterPath &clip) {
            called = true;
            EXPECT_FALSE(active);
            EXPECT_EQ(bounds, QRectF(0, 0, 480, 40));
            painter.fillPath(clip, Qt::blue);
        });
    image = bar();
    EXPECT_TRUE(called);
    EXPECT_EQ(probe(image, 240, 20), QColor(Qt::blue));
}

TEST_F(TitlebarWindowTest, TitleIsDrawnOnlyWhenAskedAndCentredWhenAsked)
{
    window->setWindowTitle(QStringLiteral("Library"));
    window->setTitleBarHeight(40);
    deactivate();
    // Collects the rows from 2 to 37 that are not flat. The window is inactive, so no noise is
    // drawn and only title text can make a row uneven.
    const auto inkRows = [this] {
        const QImage image = bar();
        std::vector<int> rows;
        for (int y = 2; y < 38; ++y)
            if (!rowIsFlat(image, y))
                rows.push_back(y);
        return rows;
    };
    EXPECT_TRUE(inkRows().empty());
    // Both text colours are set to white so that the title shows on the dark bar whether or not
    // the window counts as active.
    window->titleTextColor = Qt::white;
    window->inactiveTitleTextColor = Qt::white;
    window->setShowsTitle(true);
    const std::vector<int> top = inkRows();
    ASSERT_FALSE(top.empty());
    // Not centred, the text's first row is above 12. Centred, the midpoint of its first and last
    // rows is within 4 of 20, the bar's middle.
    EXPECT_LT(top.front(), 12);
    window->setVerticallyCenterTitle(true);
    const std::vector<int> centred = inkRows();
    ASSERT_FALSE(centred.empty());
    EXPECT_NEAR((centred.front() + centred.back()) / 2.0, 20, 4);
    // A very long, multi-line title stays one line inside the bar.
    window->setWindowTitle(QString(500, QLatin1Char('W')) + QStringLiteral("\nsecond"));
    EXPECT_FALSE(inkRows().empty());
}

// Moves every proposed sheet by -100 in y: a proposal at y 200 comes back at 100.
class SheetDelegate : public QObject, public INAppStoreWindowDelegate {
public:
    std::optional<QRectF> windowWillPositionSheetUsingRect(INAppStoreWindow *, const QRectF &rect) override
    {
        return rect.translated(0, -100);
    }
};

TEST_F(TitlebarWindowTest, SheetsDropFromUnderTheBarUnlessTheDelegatePlacesThem)
{
    window->setTitleBarHeight(40);
    const QRectF proposed(90, 200, 300, 120);
    // Without a delegate, the window uses the sheetRect rule: 320 - 40 = 280.
    EXPECT_EQ(window->sheetPositionUsingRect(proposed), QRectF(90, 280, 300, 120));
    auto delegate = std::make_unique<SheetDelegate>();
    window->setDelegate(delegate.get());
    EXPECT_EQ(window->sheetPositionUsingRect(proposed), QRectF(90, 100, 300, 120));
    // Deleting the delegate object leaves the window with no delegate, so it falls back to the
    // default rule instead of calling the destroyed object.
    delegate.reset();
    EXPECT_EQ(window->delegate(), nullptr);
    EXPECT_EQ(window->sheetPositionUsingRect(proposed), QRectF(90, 280, 300, 120));
    // A window-modal dialog hangs from under the bar, centred.
    QWidget sheet(window.get(), Qt::Dialog);
    sheet.resize(200, 100);
    // A 200-wide dialog is centred across the 480 window, (480 - 200) / 2 = 140, and placed at y
    // 40, just under the bar, in global coordinates.
    window->positionSheet(&sheet);
    EXPECT_EQ(sheet.pos(), window->mapToGlobal(QPoint(140, 40)));
}

TEST_F(TitlebarWindowTest, DoubleClickMinimisesOnlyWhenTheSettingIsOn)
{
    activate();
    const QPoint middle = window->titleBarContainer()->rect().center();
    // Turned off, a double click on the bar does nothing. Removing the key from user defaults
    // brings back the default, which is on, and then the same double click minimises.
    ControlsSettings::setMiniaturizeOnDoubleClick(false);
    // The second click's release ends the double click, as real input does.
    const auto doubleClick = [&] {
        QTest::mouseDClick(window->titleBarView(), Qt::LeftButton, {}, middle);
        QTest::mouseRelease(window->titleBarView(), Qt::LeftButton, {}, middle);
    };
    doubleClick();
    EXPECT_FALSE(window->isMinimized());
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(ControlsSettings::kMiniaturizeOnDoubleClickKey);
    ASSERT_TRUE(ControlsSettings::miniaturizeOnDoubleClick());
    doubleClick();
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(TitlebarWindowTest, FullScreenCanHideTheBarAndBringsItBack)
{
    // With hiding on, full screen sets the bar height to 0, hides the container and moves the
    // content to the top. Leaving full screen restores the 40 bar. Both transitions are waited
    // for, because the change of window state can arrive later.
    window->setTitleBarHeight(40);
    window->setHideTitleBarInFullScreen(true);
    activate();
    window->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }));
    EXPECT_EQ(window->titleBarHeight(), 0);
    EXPECT_TRUE(window->titleBarContainer()->isHidden());
    EXPECT_EQ(content->y(), 0);
    window->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }));
    EXPECT_EQ(window->titleBarHeight(), 40);
    EXPECT_FALSE(window->titleBarContainer()->isHidden());
    EXPECT_EQ(content->y(), 40);
    // Zoom maximises the window.
    window->performZoom();
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(TitlebarWindowTest, StandardButtonsTakeTabFocusAndAreNamed)
{
    window->setWindowTitle(QStringLiteral("Library"));
    activate();
    // Walks the button kinds as ints from Close to FullScreen, so it takes every enum value
    // between them as a button. Each button must accept tab focus and expose the Button role with
    // a non-empty name. The bar itself takes the TitleBar role and the window's title as its name.
    for (int kind = INWindowButton::Close; kind <= INWindowButton::FullScreen; ++kind) {
        QAbstractButton *button = window->buttonToLayout(INWindowButton::Kind(kind));
        EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    }
    QAccessibleInterface *barAccessible = QAccessible::queryAccessibleInterface(window->titleBarView());
    EXPECT_EQ(barAccessible->role(), QAccessible::TitleBar);
    EXPECT_EQ(barAccessible->text(QAccessible::Name), QStringLiteral("Library"));
    // Space on the focused zoom button acts as a click.
    QAbstractButton *zoom = window->buttonToLayout(INWindowButton::Zoom);
    zoom->setFocus();
    // The maximise is waited for, because the key press does not maximise the window at once.
    QTest::keyClick(zoom, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }));
}

TEST_F(TitlebarWindowTest, TrafficLightSettersMoveTheButtons)
{
    struct Case {
        const char *name;
        qreal barHeight;
        std::function<void(INAppStoreWindow &)> change;
        // Widget coordinates of the close, minimise and zoom buttons.
        QPoint close, minimize, zoom;
    };
    // Widget coordinates, y-down. Left margin 20: the buttons sit at 20, 20 + 14 + 6 = 40 and 60.
    // Separation 10: 7, 7 + 14 + 10 = 31 and 55. In a column, the close button is at (80 - 56) / 2
    // = 12, then 12 + 16 + 4 = 32 and 52.
    const Case cases[] = {
        {"left margin", 40, [](INAppStoreWindow &w) { w.setTrafficLightButtonsLeftMargin(20); }, {20, 12}, {40, 12},
            {60, 12}},
        {"separation", 40, [](INAppStoreWindow &w) { w.setTrafficLightSeparation(10); }, {7, 12}, {31, 12}, {55, 12}},
        // y up: 280 + 40 - 16 - 3 = 301, 3 under the window's top.
        {"under the top margin", 40, [](INAppStoreWindow &w) { w.setCenterTrafficLightButtons(false); }, {7, 3},
            {27, 3}, {47, 3}},
        // A column 56 high centred in an 80-point bar; the close button on top.
        {"in a column", 80, [](INAppStoreWindow &w) { w.setVerticalTrafficLightButtons(true); }, {7, 12}, {7, 32},
            {7, 52}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a window of its own, so the setters of one case never carry over to the
        // next.
        INAppStoreWindow w;
        w.resize(480, 320);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.setTitleBarHeight(c.barHeight);
        c.change(w);
        EXPECT_EQ(w.buttonToLayout(INWindowButton::Close)->pos(), c.close);
        EXPECT_EQ(w.buttonToLayout(INWindowButton::Minimize)->pos(), c.minimize);
        EXPECT_EQ(w.buttonToLayout(INWindowButton::Zoom)->pos(), c.zoom);
        // The layout holds through a resize.
        w.resize(500, 320);
        EXPECT_EQ(w.buttonToLayout(INWindowButton::Close)->pos(), c.close);
    }
}

TEST_F(TitlebarWindowTest, WithoutTheBaselineSeparatorTheGradientAndNoiseReachTheBottom)
{
    window->setTitleBarHeight(40);
    deactivate();
    // The separator is on by default and paints the bottom row 0.408 grey. Turning it off lets the
    // black gradient reach the last two rows.
    ASSERT_TRUE(window->showsBaselineSeparator());
    EXPECT_TRUE(near(probe(bar(), 240, 39.5), QColor::fromRgbF(0.408f, 0.408f, 0.408f)));
    window->setShowsBaselineSeparator(false);
    EXPECT_FALSE(window->showsBaselineSeparator());
    // No theme: the gradient starts black at the bottom.
    EXPECT_TRUE(near(probe(bar(), 240, 39.5), Qt::black)) << describe(probe(bar(), 240, 39.5));
    EXPECT_TRUE(near(probe(bar(), 240, 38.5), Qt::black)) << describe(probe(bar(), 240, 38.5));
    // The plain style's noise stays off the separator, and covers the row
    // once the separator is gone.
    qobject_cast<INTitlebarView *>(window->titleBarView())->setIsGeneralStyle(true);
    activate();
    window->setShowsBaselineSeparator(true);
    EXPECT_TRUE(rowIsFlat(bar(), 39));
    window->setShowsBaselineSeparator(false);
    EXPECT_FALSE(rowIsFlat(bar(), 39));
}

TEST_F(TitlebarWindowTest, MaximumSizeHoldsTheWindowAndItsLayout)
{
    // The maximum size caps later resizes, and the layout follows the capped size: the content is
    // 200 - 22 = 178 high and the full-screen button stays 4 from the 300 edge. Sizes below 1 are
    // raised to 1 x 1, and QWIDGETSIZE_MAX lifts the cap.
    window->setMaxSize(QSize(300, 200));
    EXPECT_EQ(window->maximumSize(), QSize(300, 200));
    window->resize(600, 400);
    EXPECT_EQ(window->size(), QSize(300, 200));
    EXPECT_EQ(content->geometry(), QRect(0, 22, 300, 178));
    EXPECT_EQ(window->buttonToLayout(INWindowButton::FullScreen)->geometry().right(), 300 - 4 - 1);
    // Nothing below a point, nothing above what Qt takes.
    window->setMaxSize(QSize(-5, 0));
    EXPECT_EQ(window->maximumSize(), QSize(1, 1));
    window->setMaxSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    window->resize(600, 400);
    EXPECT_EQ(window->size(), QSize(600, 400));
}

// Qt hides and may place a window whose flags change; a frame asked for
// meanwhile is ignored, and the window comes back where and as it was.
TEST_F(TitlebarWindowTest, ChangingTheStyleKeepsTheFrameAndIgnoresFramesAskedMeanwhile)
{
    const QRect frame(60, 70, 420, 300);
    window->setFrame(frame);
    EXPECT_EQ(window->geometry(), frame);
    // For every event that reaches the window while it blocks frame changes, the filter asks for a
    // 100 x 100 frame and counts whether the request took effect. It must be asked at least once
    // and never obeyed. After the style change the window must stop blocking, keep the new flag,
    // have FramelessWindowHint set, be visible and have the same frame.
    struct Meddler : QObject {
        INAppStoreWindow *window = nullptr;
        int asked = 0;
        int obeyed = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            if (window->isBlockingFrameChanges()) {
                ++asked;
                window->setFrame(QRect(0, 0, 100, 100));
                obeyed += window->geometry().size() == QSize(100, 100);
            }
            return false;
        }
    } meddler;
    meddler.window = window.get();
    window->installEventFilter(&meddler);
    window->setStyleMask(Qt::Window | Qt::WindowStaysOnTopHint);
    window->removeEventFilter(&meddler);
    EXPECT_GT(meddler.asked, 0);
    EXPECT_EQ(meddler.obeyed, 0);
    EXPECT_FALSE(window->isBlockingFrameChanges());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), frame);
    // Flags without a type still make a window, not a child widget.
    window->setStyleMask(Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->geometry(), frame);
}

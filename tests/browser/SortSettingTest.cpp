/*
 * Tests the sort and view settings panel. The controller builds a list of sort fields and buttons
 * for view mode, file order direction and section order. Each test drives those widgets with
 * presses, pointer moves or keys, then reads back the shared sort manager, the view size manager
 * and the notices posted. The fixture loads the built bundle before each test and resets the theme
 * manager after it. The popover test renders the panel in the light and dark themes and measures
 * how well its headings stand out.
 */
#include "BrowserSettingsFixture.h"
#include "BundleFixture.h"

#include "browser/SortViewSettingController.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWCoustomDrawBGView.h"
#include "testsupport/InkContrast.h"

#include <QMouseEvent>
#include <QTest>

namespace {

class SortSettingTest : public BrowserSettingsFixture {
protected:
    void SetUp() override
    {
        BrowserSettingsFixture::SetUp();
        // Every test starts from the built bundle. The popover test switches it again for each
        // theme.
        useBuiltBundle();
    }
    void TearDown() override
    {
        // The popover test picks a theme through useBuiltBundle(theme). Resetting here keeps that
        // choice from reaching the next test.
        QWThemeManager::themeManager().resetForTesting();
        BrowserSettingsFixture::TearDown();
    }

    // Only a press is sent, with no release. The expectations below therefore hold only if each
    // control acts on the press itself.
    static void press(QWidget *widget) { QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center()); }
    static QWDataSourceSortManager &sort() { return QWDataSourceSortManager::shareDataSourceSortManager(); }
};

TEST_F(SortSettingTest, SevenRowsTopDownWithTheCurrentFieldChecked)
{
    // Rows carry types 1 to 7 from the top, so type 4 is the fourth row, "Date Created", at index
    // 3. That is the only row the loop expects to be checked.
    sort().setFileSortType(4);
    SortViewSettingController controller;
    const auto &items = controller.sortListView()->items();
    const QStringList titles {
        "Title", "Size", "File Type", "Date Created", "Date Imported", "Date Modified", "Date Last Opened"};
    ASSERT_EQ(items.size(), 7u);
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(items[row]->title(), titles[row]);
        EXPECT_EQ(items[row]->fileSortType(), row + 1);
        // Rows are 22 pixels tall, start 1 pixel from the top and are inset 2 pixels at the sides.
        // For example, row 3 starts at y = 1 + 66 = 67.
        EXPECT_EQ(items[row]->geometry(), QRect(2, 1 + 22 * row, 196, 22));
        EXPECT_EQ(items[row]->bDrawIconChecker(), row == 3) << row;
    }
}

TEST_F(SortSettingTest, EachControlPostsOnlyWhenItChangesSomething)
{
    SortViewSettingController controller;
    NoticeCounter mode(SortViewSettingController::kViewModeChangeNotification);
    NoticeCounter section(SortViewSettingController::kSectionSortChangeNotification);
    NoticeCounter file(SortViewSettingController::kFileSortChangeNotification);
    // The three counts are running totals after the act, not the change it makes.
    struct Step {
        const char *what;
        std::function<void()> act;
        int modes, sections, files;
    };
    const auto &rows = controller.sortListView()->items();
    // The panel starts in icon mode, ascending, on the first field. A step whose totals match the
    // step before asserts that its press posted nothing: pressing the mode or field already
    // chosen, or a right button.
    const QList<Step> steps {
        {"icon while in icon mode", [&] { press(controller.btnIconView()); }, 0, 0, 0},
        {"list from icon mode", [&] { press(controller.btnListView()); }, 1, 0, 0},
        {"list again", [&] { press(controller.btnListView()); }, 1, 0, 0},
        {"ascending while ascending", [&] { press(controller.btnFileAscending()); }, 1, 0, 0},
        {"descending", [&] { press(controller.btnFileDescending()); }, 1, 0, 1},
        {"descending again", [&] { press(controller.btnFileDescending()); }, 1, 0, 1},
        {"ascending", [&] { press(controller.btnFileAscending()); }, 1, 0, 2},
        {"the current field", [&] { press(rows[0]); }, 1, 0, 2},
        {"another field", [&] { press(rows[5]); }, 1, 0, 3},
        {"section order", [&] { press(controller.btnSectionSort()); }, 1, 1, 3},
        {"section order again", [&] { press(controller.btnSectionSort()); }, 1, 2, 3},
        {"a right press", [&] { QTest::mousePress(controller.btnIconView(), Qt::RightButton); }, 1, 2, 3},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(mode.count, step.modes) << step.what;
        EXPECT_EQ(section.count, step.sections) << step.what;
        EXPECT_EQ(file.count, step.files) << step.what;
    }
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().displayMode(), QWViewSizeManager::kDisplayModeList);
    EXPECT_TRUE(sort().fileAscending());
    // rows[5] carries type 6, "Date Modified", picked by the "another field" step.
    EXPECT_EQ(sort().fileSortType(), 6);
    EXPECT_TRUE(rows[5]->bDrawIconChecker());
    EXPECT_FALSE(rows[0]->bDrawIconChecker());
}

TEST_F(SortSettingTest, PointerHighlightsTheRowItEntersAndKeepsTheLastOne)
{
    SortViewSettingController controller;
    controller.show();
    SortListView *list = controller.sortListView();
    const auto &rows = list->items();
    // Moves are handed to the list itself: which window the pointer of the
    // offscreen platform lands in is not what this test is about.
    const auto moveTo = [](QWidget *widget, const QPoint &point) {
        // The event carries the point in the list's own coordinates and the matching global
        // position.
        QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(widget, &move);
    };
    moveTo(list, rows[2]->geometry().center());
    EXPECT_EQ(list->lastMoveView(), rows[2]);
    EXPECT_TRUE(rows[2]->highlight());
    moveTo(list, rows[4]->geometry().center());
    EXPECT_FALSE(rows[2]->highlight());
    EXPECT_TRUE(rows[4]->highlight());
    moveTo(&controller, {100, 10});
    EXPECT_TRUE(rows[4]->highlight()) << "leaving the list keeps the last row lit";
}

TEST_F(SortSettingTest, KeyboardReachesEveryControl)
{
    SortViewSettingController controller;
    controller.show();
    // Key clicks reach the focused widget only once the window is active. The test stops here if
    // it never becomes active.
    controller.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controller));
    controller.btnListView()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controller.btnListView(), Qt::Key_Space);
    EXPECT_EQ(QWViewSizeManager::viewSizeManager().displayMode(), QWViewSizeManager::kDisplayModeList);

    SortListView *list = controller.sortListView();
    list->setFocus(Qt::TabFocusReason);
    // The sort type is still the default 1 here, so the focused list starts its cursor on rows[0].
    EXPECT_EQ(list->lastMoveView(), list->items()[0]) << "starts on the current field";
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // Two Down presses move the cursor from row 0 to row 2, and Return picks that row's type, 3
    // ("File Type").
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(sort().fileSortType(), 3);
    for (const QWidget *control : {static_cast<QWidget *>(controller.btnIconView()),
             static_cast<QWidget *>(controller.btnFileDescending()), static_cast<QWidget *>(list)})
        EXPECT_FALSE(control->accessibleName().isEmpty());
}

TEST_F(SortSettingTest, ShownInAPopoverInBothThemesWithHeadingsThatRead)
{
    for (const char *theme : {"light", "dark"}) {
        useBuiltBundle(QString::fromLatin1(theme));
        QWidget window;
        window.resize(600, 500);
        // The controller is created on the heap and handed to showPopover, which anchors it at
        // (300, 420) in the window.
        auto *controller = new SortViewSettingController;
        MAAttachedWindow *popover = controller->showPopover({300, 420}, &window);
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(popover->view(), controller);
        EXPECT_EQ(controller->size(), SortViewSettingController::kContentSize);
        // The panel takes the theme's lightness: no light panel in the dark.
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        // A panel lightness under 128 counts as dark. It must be dark exactly in the dark theme.
        EXPECT_EQ(popover->windowBackgroundColor().color().lightness() < 128, dark) << theme;
        // Hovering row 1 puts a highlighted row into the grab.
        QTest::mouseMove(controller->sortListView(), controller->sortListView()->items()[1]->geometry().center());
        // The grab is taken at 1x and 2x. Heading rectangles are scaled by the same ratio so they
        // address pixels of the grabbed image.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage grab
                = grabWidget(*popover, QStringLiteral("sort-popover-%1").arg(QLatin1String(theme)), ratio);
            // The headings "View as" and "Sort by" read on the panel.
            for (const int top : {4, 76}) {
                // A heading's point in the controller is mapped into popover coordinates, then
                // scaled. At 2x, a 120 by 20 box covers 240 by 40 pixels.
                const QRect heading(controller->mapTo(popover, QPoint(40, top)) * ratio, QSize(120, 20) * ratio);
                // The strongest contrast inside the heading box must reach at least 4.5.
                EXPECT_GE(testsupport::strongestContrast(grab, heading), 4.5)
                    << theme << " at " << ratio << "x, heading at " << top;
            }
        }
    }
}

} // namespace

/*
 * Drives a titled window with real X input under a window manager. It checks that dragging the bar
 * moves the window, that dragging the lower-right corner resizes it with the content kept below
 * the bar, that the full-screen button switches full screen on and off, and that a click outside
 * an attached call-out closes it. The fixture shows and activates a 480 by 320 window at 200,150
 * before each test. Each xinput call's result is asserted, and outcomes are polled with qWaitFor
 * because the window manager answers in its own time.
 */
#include "testsupport/XInput.h"

#include "controls/INAppStoreWindow.h"
#include "controls/MAAttachedWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class TitlebarWindowUnderWindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        window.setTitleBarHeight(40);
        window.setContentView(new QWidget);
        window.setGeometry(200, 150, 480, 320);
        window.show();
        // The window has to be exposed before it can be activated, and active before any pointer
        // input is sent to it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // At 240,20 the point is at the horizontal middle of the 480-wide window and halfway down the
    // 40-high bar.
    QPoint onBar() const { return window.mapToGlobal(QPoint(240, 20)); }

    INAppStoreWindow window;
};

} // namespace

TEST_F(TitlebarWindowUnderWindowManager, DraggingTheBarMovesTheWindow)
{
    const QPoint start = window.pos();
    ASSERT_TRUE(xinput::drag(onBar(), onBar() + QPoint(150, 80)));
    // The tolerance of 6 pixels lets the window manager place the window slightly off the exact
    // 150,80 offset.
    EXPECT_TRUE(QTest::qWaitFor([&] { return xinput::near(window.pos(), start + QPoint(150, 80), 6); }, 5000))
        << window.pos().x() << "," << window.pos().y();
    // The window manager moved it: the window never tracked the pointer itself.
    EXPECT_FALSE(window.titleBarContainer()->isTrackingMoveItself());
}

TEST_F(TitlebarWindowUnderWindowManager, DraggingTheCornerGripResizesTheWindow)
{
    // Two pixels in from the bottom-right corner, still inside the window, where the corner grip
    // is.
    const QPoint corner = window.mapToGlobal(QPoint(window.width() - 2, window.height() - 2));
    ASSERT_TRUE(xinput::drag(corner, corner + QPoint(120, 60)));
    // The size is expected to grow by the drag: 480 + 120 = 600 wide and 320 + 60 = 380 high.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return xinput::near(QPoint(window.width(), window.height()), QPoint(600, 380), 6); }, 5000))
        << window.width() << "x" << window.height();
    // The content follows, under the 40-point bar.
    EXPECT_EQ(window.contentView()->geometry(), QRect(0, 40, window.width(), window.height() - 40));
}

TEST_F(TitlebarWindowUnderWindowManager, TheFullScreenButtonFillsTheScreenAndBack)
{
    QAbstractButton *fullScreen = window.buttonToLayout(INWindowButton::FullScreen);
    ASSERT_TRUE(xinput::click(fullScreen->mapToGlobal(fullScreen->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }, 5000));
    const QRect screen = window.screen()->geometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == screen; }, 5000));
    // The button is looked up again rather than reused, so the second click goes to the button the
    // layout holds after the switch.
    fullScreen = window.buttonToLayout(INWindowButton::FullScreen);
    ASSERT_TRUE(xinput::click(fullScreen->mapToGlobal(fullScreen->rect().center())));
    // Leaving full screen must bring back the width of 480 set in SetUp.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen() && window.width() == 480; }, 5000));
}

TEST_F(TitlebarWindowUnderWindowManager, AClickOutsideClosesTheAttachedWindow)
{
    auto *view = new QWidget;
    view->resize(120, 60);
    MAAttachedWindow *callOut = MAAttachedWindow::create(view, QPointF(240, 100), &window, attached::Below, 0);
    callOut->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(callOut));
    // A click inside keeps it; one in the window's content, outside it, closes it.
    ASSERT_TRUE(xinput::click(callOut->mapToGlobal(callOut->viewFrame().center())));
    // Lets the click be handled before the call-out's visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(callOut->isVisible());
    // At 40,300 the point is in the content below the bar and clear of the call-out, which is 120
    // by 60 and placed at 240,100.
    ASSERT_TRUE(xinput::click(window.mapToGlobal(QPoint(40, 300))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !callOut->isVisible(); }, 5000));
    EXPECT_TRUE(window.isVisible());
}

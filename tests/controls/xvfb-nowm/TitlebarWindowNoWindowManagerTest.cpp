/*
 * Uses xinput to drive a real pointer under an X server with no window manager. The window must
 * move itself when its title bar is dragged and resize itself when its right edge is dragged. Each
 * test waits until the window is exposed, then polls the geometry for up to five seconds.
 */
#include "testsupport/XInput.h"

#include "controls/INAppStoreWindow.h"

#include <gtest/gtest.h>

// With no window manager to hand the move to, the bar follows the pointer
// itself.
TEST(TitlebarWindowWithoutWindowManager, DraggingTheBarMovesTheWindowByItself)
{
    INAppStoreWindow window;
    window.setTitleBarHeight(40);
    window.setGeometry(100, 100, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    // The point (200, 20) lies inside the 40 px title bar.
    const QPoint onBar = window.mapToGlobal(QPoint(200, 20));
    ASSERT_TRUE(xinput::drag(onBar, onBar + QPoint(120, 90)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return xinput::near(window.pos(), start + QPoint(120, 90)); }, 5000))
        << window.pos().x() << "," << window.pos().y();
}

TEST(TitlebarWindowWithoutWindowManager, DraggingAnEdgeResizesTheWindowByItself)
{
    INAppStoreWindow window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Two pixels inside the right edge. Dragging 80 px should give a width of 480 within 3 px,
    // with the height unchanged.
    const QPoint rightEdge = window.mapToGlobal(QPoint(window.width() - 2, 150));
    ASSERT_TRUE(xinput::drag(rightEdge, rightEdge + QPoint(80, 0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(window.width() - 480) <= 3; }, 5000)) << window.width();
    EXPECT_EQ(window.height(), 300);
}

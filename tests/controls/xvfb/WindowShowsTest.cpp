/*
 * Checks that a widget really appears on the X server, and that a click made from outside the
 * process with xdotool reaches it as a clicked signal.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Moves the real pointer to a point of the screen and clicks there.
bool clickAt(QPoint globalPoint)
{
    // One xdotool call both moves the pointer and clicks button 1. Any exit result other than 0,
    // including a failure to start, makes this false.
    return QProcess::execute(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(globalPoint.x()), QString::number(globalPoint.y()),
                   QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

} // namespace

TEST(XvfbWindow, ShowsOnTheXServerAndTakesRealPointerInput)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QPushButton button(QStringLiteral("Press"));
    button.resize(200, 80);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QSignalSpy clicked(&button, &QPushButton::clicked);
    ASSERT_TRUE(clickAt(button.mapToGlobal(button.rect().center())));
    // The spy gives up after 5 seconds if clicked never fires.
    EXPECT_TRUE(clicked.wait(5000));
}

#include "controls/MAAttachedWindow.h"
#include "platform/windowsystem/Compositing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A plain white backdrop the pop-over is shown over.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Pixels of the screen inside the window's rectangle but well outside its
// outline (two pixels for the edge's smoothing) that are near black.
int darkPixelsAroundOutline(const MAAttachedWindow &popover, const QImage &screenGrab)
{
    const QPainterPath outline = popover.backgroundPath();
    int dark = 0;
    for (int y = 0; y < popover.height(); ++y) {
        for (int x = 0; x < popover.width(); ++x) {
            const QRectF around(x - 2, y - 2, 5, 5);
            if (outline.intersects(around))
                continue;
            if (screenGrab.pixelColor(x, y).lightness() < 64)
                ++dark;
        }
    }
    return dark;
}

} // namespace

// openbox alone composites nothing: a translucent call-out would show its
// transparent corners and the space beside its arrow as a black band.
TEST(AttachedWindowWithoutCompositor, ShowsNoBlackBandAroundItsFrame)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (platform::windowsystem::compositingManagerRuns())
        GTEST_SKIP() << "a compositing manager runs on this display: translucency is blended";
    Backdrop backdrop;
    backdrop.setGeometry(100, 100, 600, 400);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    auto *view = new QWidget;
    view->resize(200, 100);
    std::unique_ptr<MAAttachedWindow> popover(
        MAAttachedWindow::create(view, QPointF(400, 200), nullptr, attached::Below, 4));
    popover->setBackgroundColor(QColor(0xF6, 0xF7, 0xF9, 0xF4));
    popover->setBorderColor(QColor(0xC4, 0xC8, 0xCF));
    popover->setCornerRadius(12);
    popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
    QTest::qWait(300);

    const QRect frame = popover->geometry();
    const QImage grab = popover->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_EQ(grab.size(), frame.size());
    EXPECT_EQ(darkPixelsAroundOutline(*popover, grab), 0);
    // The frame itself is drawn, opaque.
    EXPECT_GT(grab.pixelColor(popover->viewFrame().center()).lightness(), 200);
}

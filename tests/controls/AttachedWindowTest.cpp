/*
 * Tests the call-out window in two layers: the geometry functions of the attached namespace with a
 * default Style, then the MAAttachedWindow widget on a real screen. The geometry functions take a
 * view size, a point, a side, a distance and a style, and give the window and view frames, the
 * outline path, the automatic side and the side that fits the screen; in them y grows upward,
 * while the widget's geometry grows downward. The widget tests cover placement, side flipping,
 * setter limits, painting, closing at an outside click and the keyboard. The fixture keeps one
 * window made by attach and deletes it in TearDown.
 */
#include "ControlsFixture.h"

#include "controls/MAAttachedWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace attached;

namespace {

// The view size in every geometry case; with margin 2 the window is 104 by 54 before the arrow's
// 16 is added on its side.
const QSizeF kView(100, 50);

} // namespace

TEST(AttachedWindowGeometry, EverySideStandsAgainstThePoint)
{
    // The defaults: margin 2, arrow 20 wide and 16 high, radius 8; inset 18.
    const Style style;
    // A later test shows 8 of this inset is the corner radius beside the arrow.
    EXPECT_EQ(arrowInset(style), 18);
    const QPointF p(500, 400);
    const qreal d = 5;
    struct Case {
        int side;
        QRectF window;
        QPointF view;
    };
    // Width 104 (+16 on the left and right sides), height 54 (+16 above and below).
    const Case cases[] = {
        {Left, {500 - 120 - 5, 400 - 27, 120, 54}, {2, 2}},
        {Below, {500 - 52, 400 - 70 - 5, 104, 70}, {2, 2}},
        {Right, {505, 400 - 27, 120, 54}, {18, 2}},
        {Above, {500 - 52, 405, 104, 70}, {2, 18}},
        {LeftUp, {500 - 120 - 5, 400 - 18, 120, 54}, {2, 2}},
        {LeftDown, {500 - 120 - 5, 400 - 54 + 18, 120, 54}, {2, 2}},
        {RightUp, {505, 400 - 18, 120, 54}, {18, 2}},
        {RightDown, {505, 400 - 54 + 18, 120, 54}, {18, 2}},
        {AboveLeft, {500 - 104 + 18, 405, 104, 70}, {2, 18}},
        {AboveRight, {500 - 18, 405, 104, 70}, {2, 18}},
        {BelowLeft, {500 - 104 + 18, 400 - 70 - 5, 104, 70}, {2, 2}},
        {BelowRight, {500 - 18, 400 - 70 - 5, 104, 70}, {2, 2}},
        {Automatic, {500, 400, 104, 54}, {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        const Frames f = frames(kView, p, c.side, d, style);
        EXPECT_EQ(f.window, c.window);
        EXPECT_EQ(f.view, QRectF(c.view, kView));
    }
}

TEST(AttachedWindowGeometry, ArrowTipTouchesThePointOnEverySide)
{
    const Style style;
    const QPointF p(500, 400);
    // Every real side; Automatic, which frames() leaves unresolved, is not part of the loop.
    for (int side = Left; side <= BelowRight; ++side) {
        SCOPED_TRACE(side);
        const Frames f = frames(kView, p, side, 0, style);
        // The path is in window-local coordinates; moving it by the window's origin puts it in the
        // same space as the point.
        const QPainterPath path = backgroundPath(f.view, side, style).translated(f.window.topLeft());
        // The tip is the path's point nearest the point; it lies within a
        // pixel of it (the frame's edges are snapped to pixel centres).
        qreal best = 1e9;
        for (int i = 0; i < path.elementCount(); ++i)
            best = std::min(best, QLineF(QPointF(path.elementAt(i)), p).length());
        EXPECT_LE(best, 1.5);
        // Without the arrow the outline keeps its place but loses the tip.
        Style plain = style;
        plain.hasArrow = false;
        // The window keeps the arrow's room even with the arrow off, so it does not move.
        EXPECT_EQ(frames(kView, p, side, 0, plain).window, f.window);
        const QPainterPath flat = backgroundPath(f.view, side, plain).translated(f.window.topLeft());
        // Grown by a pixel, the flat outline's bounding box still misses the point, so the tip is
        // really gone.
        EXPECT_FALSE(flat.boundingRect().adjusted(-1, -1, 1, 1).contains(p));
    }
}

TEST(AttachedWindowGeometry, TheDefaultCallOutBelowHasItsArrowMidTop)
{
    const Style style;
    const Frames f = frames(kView, QPointF(0, 0), Below, 0, style);
    EXPECT_EQ(f.window.size(), QSizeF(104, 70));
    EXPECT_EQ(f.view.topLeft(), QPointF(2, 2));
    const QRectF bounds = backgroundPath(f.view, Below, style).boundingRect();
    // Frame top at 53 (snapped), tip 16 above it in the middle.
    EXPECT_EQ(bounds.top(), 1);
    EXPECT_EQ(bounds.bottom(), 53 + 16);
    // x 52 is the middle of the 104-wide window: a point there inside the arrow's band is filled,
    // one at x 20 at the same height is not.
    EXPECT_TRUE(backgroundPath(f.view, Below, style).contains(QPointF(52, 60)));
    EXPECT_FALSE(backgroundPath(f.view, Below, style).contains(QPointF(20, 60)));
}

TEST(AttachedWindowGeometry, AutomaticSidePrefersBelowThenRightLeftAbove)
{
    const Style style;
    const QRectF screen(0, 0, 1000, 800);
    const QRectF narrow(0, 0, 200, 800);
    struct Case {
        const char *name;
        QPointF point;
        QRectF screen;
        QRectF parent;
        int side;
    };
    // With room below, Below wins; otherwise Right, then Left, then Above. When the chosen side
    // would stick out of the parent rect, its reaching variant is taken: near the parent's left
    // edge BelowRight, near its right edge BelowLeft, and RightUp or RightDown when it would go
    // past the parent's bottom or top.
    const Case cases[] = {
        {"room below", {500, 400}, screen, screen, Below},
        {"at the bottom: right", {500, 30}, screen, screen, Right},
        {"bottom right: left", {950, 30}, screen, screen, Left},
        {"no room beside either: above", {100, 30}, narrow, narrow, Above},
        {"below, sticking out left of the parent", {520, 400}, screen, QRectF(500, 0, 400, 800), BelowRight},
        {"below, sticking out right of the parent", {880, 400}, screen, QRectF(500, 0, 400, 800), BelowLeft},
        {"right, sticking out under the parent", {500, 30}, screen, QRectF(0, 20, 1000, 700), RightUp},
        {"right, sticking out over the parent", {500, 50}, screen, QRectF(0, 0, 1000, 60), RightDown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(automaticSide(kView, c.point, c.screen, c.parent, 0, style), c.side);
    }
}

TEST(AttachedWindowGeometry, ASideThatWouldLeaveTheScreenIsMirrored)
{
    const Style style;
    const QRectF screen(0, 0, 1000, 800);
    const QRectF strip(0, 740, 1000, 60);
    struct Case {
        const char *name;
        int side;
        QPointF point;
        QRectF screen;
        int fitted;
    };
    // A side that would leave the screen is mirrored across the point, and a reaching variant is
    // taken near a side edge. When neither way fits, as in the 60-high strip, the asked side is
    // kept.
    const Case cases[] = {
        {"above, room above", Above, {500, 400}, screen, Above},
        {"above, under the top edge: below", Above, {500, 780}, screen, Below},
        {"above left, under the top edge", AboveLeft, {500, 780}, screen, BelowLeft},
        {"below, over the bottom edge: above", Below, {500, 20}, screen, Above},
        {"right, at the right edge: left", Right, {990, 400}, screen, Left},
        {"left up, at the left edge", LeftUp, {10, 400}, screen, RightUp},
        {"no room either way: as asked", Above, {500, 780}, strip, Above},
        {"above, at the right edge: reaching left", Above, {975, 400}, screen, AboveLeft},
        {"below, at the left edge: reaching right", Below, {25, 400}, screen, BelowRight},
        {"above, in the top right corner: below reaching left", Above, {975, 780}, screen, BelowLeft},
        {"right, at the bottom edge: reaching up", Right, {500, 20}, screen, RightUp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sideThatFits(c.side, kView, c.point, c.screen, 0, style), c.fitted);
    }
}

TEST(AttachedWindowGeometry, SettersHoldTheirLimits)
{
    Style style;
    // With the default style a border width of 5 is capped at 2.
    EXPECT_EQ(clampBorderWidth(5, style), 2);
    // For the 100 by 50 view a radius of 100 becomes 17; negatives become 0.
    EXPECT_EQ(clampCornerRadius(100, kView, style), 17);
    EXPECT_EQ(clampCornerRadius(-3, kView, style), 0);
    style.cornerRadius = 17;
    // With radius 17 the arrow's base may use at most the 54 edge less both corners, 54 - 34 = 20.
    EXPECT_EQ(clampArrowBaseWidth(100, kView, style), 54 - 34);
    EXPECT_EQ(clampArrowBaseWidth(-1, kView, style), 0);
    // A tiny view: nothing negative, the path still closes.
    style = Style();
    const QSizeF tiny(0, 0);
    // A 0 by 0 view clamps the radius to 0, and the outline is still not empty.
    style.cornerRadius = clampCornerRadius(style.cornerRadius, tiny, style);
    EXPECT_EQ(style.cornerRadius, 0);
    EXPECT_FALSE(backgroundPath(QRectF(QPointF(2, 2), tiny), Below, style).isEmpty());
}

class AttachedWindowTest : public ControlsTest {
protected:
    // Deleting a null pointer does nothing, so tests that never attach are fine; tests that attach
    // again delete the old window first.
    void TearDown() override
    {
        delete attachedWindow;
        ControlsTest::TearDown();
    }
    MAAttachedWindow *attach(QPointF globalPoint, int side)
    {
        auto *view = new QWidget;
        view->resize(100, 50);
        // No owner and distance 0; the view is 100 by 50, like kView.
        attachedWindow = MAAttachedWindow::create(view, globalPoint, nullptr, side, 0);
        return attachedWindow;
    }
    MAAttachedWindow *attachedWindow = nullptr;
};

TEST_F(AttachedWindowTest, OneAskedToOpenUpwardAtTheTopOfTheScreenOpensDownward)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Five pixels below the top edge there is no room above, so the window opens downward.
    MAAttachedWindow *w = attach(QPointF(screen.center().x(), screen.top() + 5), Above);
    EXPECT_EQ(w->side(), Below);
    EXPECT_TRUE(screen.contains(w->geometry()));
    // setPointSide resolves the side again: AboveLeft becomes BelowLeft.
    w->setPointSide(QPointF(screen.center().x(), screen.top() + 5), AboveLeft);
    EXPECT_EQ(w->side(), BelowLeft);
}

TEST_F(AttachedWindowTest, NeedsAView)
{
    EXPECT_EQ(MAAttachedWindow::create(nullptr, QPointF(10, 10)), nullptr);
}

TEST_F(AttachedWindowTest, StandsUnderThePointOnTheScreenWithTheViewInside)
{
    MAAttachedWindow *w = attach(QPointF(500, 400), Below);
    // Below on the screen: its top edge at the point, the arrow up there.
    EXPECT_EQ(w->geometry(), QRect(448, 400, 104, 70));
    EXPECT_EQ(w->viewFrame(), QRect(2, 18, 100, 50));
    EXPECT_EQ(w->view()->geometry(), QRect(2, 18, 100, 50));
    w->setPointSide(QPointF(500, 400), Above);
    // Above: the bottom edge at the point, so y = 400 - 70, and the view at margin 2.
    EXPECT_EQ(w->geometry(), QRect(448, 330, 104, 70));
    EXPECT_EQ(w->viewFrame(), QRect(2, 2, 100, 50));
    // Side 12 here is not resolved: the origin (its bottom left) is the point.
    w->setPointSide(QPointF(500, 400), Automatic);
    EXPECT_EQ(w->geometry(), QRect(500, 400 - 54, 104, 54));
    // A resized view re-lays the window out.
    w->show();
    w->view()->resize(200, 50);
    // The new view width 200 plus margins of 2 on both sides.
    EXPECT_EQ(w->geometry().width(), 204);
}

TEST_F(AttachedWindowTest, AutomaticSideUsesTheScreensVisibleFrame)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the screen's bottom edge there is no room below: right of it,
    // reaching up so as not to stick out under the screen.
    MAAttachedWindow *w = attach(QPointF(screen.center().x(), screen.bottom() - 10), Automatic);
    // Near the screen's bottom there is no room below, so it goes right and reaches up.
    EXPECT_EQ(w->side(), RightUp);
    delete attachedWindow;
    w = attach(QPointF(screen.center()), Automatic);
    EXPECT_EQ(w->side(), Below);
    // Off screen or larger than it: placed all the same, no harm done.
    delete attachedWindow;
    // A point far off screen and a view twice the screen's size: the window is still placed and
    // rendering still gives an image.
    w = attach(QPointF(-5000, 90000), Automatic);
    w->view()->resize(screen.size() * 2);
    w->show();
    EXPECT_FALSE(render(*w).isNull());
}

TEST_F(AttachedWindowTest, SettersClampAndKeepTheArrowsRoom)
{
    MAAttachedWindow *w = attach(QPointF(500, 400), Below);
    w->setBorderWidth(5);
    EXPECT_EQ(w->borderWidth(), 2);
    w->setCornerRadius(100);
    EXPECT_EQ(w->cornerRadius(), 17);
    const QRect before = w->geometry();
    w->setHasArrow(false);
    EXPECT_EQ(w->geometry(), before);
    w->setViewMargin(-4);
    EXPECT_EQ(w->viewMargin(), 0);
    // With margin 0 the size is the bare view, 100 wide and 50 plus the arrow's kept 16 high.
    EXPECT_EQ(w->geometry().size(), QSize(100, 66));
}

TEST_F(AttachedWindowTest, PaintsTheFrameAndArrowOnlyInsideTheOutline)
{
    MAAttachedWindow *w = attach(QPointF(500, 400), Below);
    w->setBackgroundColor(QColor(Qt::red));
    w->setBorderColor(Qt::blue);
    // Rendered at device pixel ratios 1 and 2; probe coordinates stay the same for both.
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QWidget *view = w->view();
        // The view is hidden while rendering so that it does not cover the background being
        // probed.
        view->hide();
        const QImage image = render(*w, ratio);
        view->show();
        EXPECT_EQ(probe(image, 52, 40), QColor(Qt::red));
        // The border: half its doubled width falls inside the outline.
        EXPECT_TRUE(near(probe(image, 52, 68.5), Qt::blue, 40)) << describe(probe(image, 52, 68.5));
        // The arrow up to its tip, nothing beside it.
        EXPECT_EQ(probe(image, 52, 8).alpha(), 255);
        // (52, 8) lies in the arrow, (10, 8) beside it, and (0.5, 69.5) outside the rounded
        // bottom-left corner.
        EXPECT_EQ(probe(image, 10, 8).alpha(), 0);
        EXPECT_EQ(probe(image, 0.5, 69.5).alpha(), 0);
    }
    w->setHasArrow(false);
    // With the arrow off, its place above the frame is no longer painted.
    EXPECT_EQ(probe(render(*w), 52, 8).alpha(), 0);
}

TEST_F(AttachedWindowTest, ClosesOnAClickOutside)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    auto *view = new QWidget;
    view->resize(100, 50);
    MAAttachedWindow *w = MAAttachedWindow::create(view, QPointF(200, 100), &owner, Below, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The point is in the owner's coordinates: 200 - 52 = 148 maps to the window's left edge.
    EXPECT_EQ(w->geometry().topLeft(), owner.mapToGlobal(QPoint(148, 100)));
    // (-50, -50) relative to the window is outside it; the window hides and the owner stays shown.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }));
    EXPECT_TRUE(owner.isVisible());
}

// A call-out under a button at its window's right edge reaches left, over
// the window, rather than past its edge.
TEST_F(AttachedWindowTest, StaysInsideTheWindowItBelongsTo)
{
    QWidget owner;
    owner.setGeometry(100, 100, 300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    auto *view = new QWidget;
    view->resize(100, 50);
    // x 280 in a 300-wide owner leaves no room to centre the window, so it reaches left and stays
    // inside the owner's frame.
    MAAttachedWindow *w = MAAttachedWindow::create(view, QPointF(280, 40), &owner, Below, 0);
    EXPECT_EQ(w->side(), BelowLeft);
    EXPECT_TRUE(owner.frameGeometry().contains(w->geometry()))
        << w->geometry().x() << "," << w->geometry().y() << " " << w->geometry().width() << "x"
        << w->geometry().height();
    w->close();
}

TEST_F(AttachedWindowTest, ArrowHeightAndSquareCornersReshapeTheWindow)
{
    MAAttachedWindow *w = attach(QPointF(500, 400), Below);
    w->setArrowHeight(30);
    EXPECT_EQ(w->arrowHeight(), 30);
    // Height 54 + 30 and the view pushed down to 2 + 30; a negative height becomes 0, leaving 54.
    EXPECT_EQ(w->geometry(), QRect(448, 400, 104, 84));
    EXPECT_EQ(w->viewFrame(), QRect(2, 32, 100, 50));
    w->setArrowHeight(-4);
    EXPECT_EQ(w->arrowHeight(), 0);
    EXPECT_EQ(w->geometry().size(), QSize(104, 54));
    w->setArrowHeight(16);

    // Below, reaching right: the arrow starts after the top-left corner,
    // which is rounded unless asked otherwise.
    w->setPointSide(QPointF(500, 400), BelowRight);
    ASSERT_EQ(w->side(), BelowRight);
    const QRect rounded = w->geometry();
    w->view()->hide();
    EXPECT_EQ(probe(render(*w), 1.5, 17.5).alpha(), 0);
    w->setDrawsRoundCornerBesideArrow(false);
    EXPECT_FALSE(w->drawsRoundCornerBesideArrow());
    EXPECT_GT(probe(render(*w), 1.5, 17.5).alpha(), 200);
    // The arrow's inset loses the corner's radius: the window moves by it.
    EXPECT_EQ(w->geometry(), rounded.translated(8, 0));
}

TEST_F(AttachedWindowTest, ABackgroundImageFillsTheFrame)
{
    MAAttachedWindow *w = attach(QPointF(500, 400), Below);
    w->view()->hide();
    QImage tile(4, 4, QImage::Format_ARGB32);
    tile.fill(Qt::green);
    // A 4 by 4 green tile fills the frame; a null image afterwards keeps the green.
    w->setBackgroundImage(tile);
    EXPECT_EQ(probe(render(*w), 52, 40), QColor(Qt::green));
    w->setBackgroundImage(QImage());
    EXPECT_EQ(probe(render(*w), 52, 40), QColor(Qt::green)) << "a null image changes nothing";
}

// One that may not be key leaves the keyboard with the window that has it,
// and still closes at a click outside.
TEST_F(AttachedWindowTest, OneThatCannotBeKeyLeavesTheKeyboardWhereItWas)
{
    QWidget owner;
    owner.resize(400, 300);
    auto *field = new QLineEdit(&owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QApplication::setActiveWindow(&owner);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    auto *view = new QLineEdit;
    view->resize(100, 30);
    // A child of the owner, deleted with it.
    MAAttachedWindow *w = MAAttachedWindow::create(view, QPointF(200, 100), &owner, Below, 0);
    // By default the window may be key: shown, it becomes the active popup and holds the keyboard.
    EXPECT_TRUE(w->canBeKeyWindow());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(QApplication::activePopupWidget(), w) << "a window that may be key takes the keyboard";
    // Turned off while shown, it stops being the popup and the focus goes back to the field, while
    // its place stays the same.
    w->setCanBeKeyWindow(false);
    EXPECT_FALSE(w->canBecomeKeyWindow());
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    EXPECT_EQ(w->geometry().topLeft(), owner.mapToGlobal(QPoint(148, 100)));
    // A click on the owner's field counts as outside and closes the window.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }));
    // Shown again it still leaves the keyboard alone.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Turned back on while shown, it becomes the active popup again at once.
    w->setCanBeKeyWindow(true);
    EXPECT_TRUE(w->canBecomeKeyWindow());
    EXPECT_EQ(QApplication::activePopupWidget(), w);
}

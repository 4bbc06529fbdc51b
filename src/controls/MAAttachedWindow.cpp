/*
 * Places a frameless call-out window around one view, working in a y-up geometry and turning its
 * results into Qt's y-down coordinates. fittedSide picks the arrow's side against the screen or
 * owning window. redisplay computes frames_ from the view's size, the point on screen, side_ and
 * style_, then sets this window's geometry, its shape and the view's geometry. Setters change
 * style_ and either redisplay or only repaint. resizing_ stops redisplay from re-entering itself
 * through the view's Resize event. The event filter follows the view's resizes and closes the
 * window at presses in other windows.
 */
#include "controls/MAAttachedWindow.h"

#include "controls/WindowShape.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>

using namespace attached;

namespace {

// Screens count y downward; the geometry counts it upward from 0.
QRectF toYUp(const QRectF &rect)
{
    return controls::flipped(rect, 0);
}

} // namespace

MAAttachedWindow *MAAttachedWindow::create(
    QWidget *view, const QPointF &point, QWidget *window, int side, qreal distance)
{
    if (!view)
        return nullptr;
    return new MAAttachedWindow(view, point, window, side, distance);
}

MAAttachedWindow::MAAttachedWindow(QWidget *view, const QPointF &point, QWidget *window, int side, qreal distance)
    : QWidget(window, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , view_(view)
    , myWindow_(window ? window->window() : nullptr)
    , point_(point)
    , side_(side)
    , distance_(distance)
{
    controls::installAccessibility();
    windowshape::makeTranslucentWhenComposited(this);
    // Chosen only after the members are set, since fittedSide reads myWindow_, distance_ and
    // style_.
    side_ = fittedSide(side);
    // Reparented into this window and filtered, so a change in the view's size lays the call-out
    // out again.
    view->setParent(this);
    view->installEventFilter(this);
    redisplay();
    view->show();
}

QSizeF MAAttachedWindow::viewSize() const
{
    return view_ ? QSizeF(view_->size()) : QSizeF();
}

QPointF MAAttachedWindow::screenPoint() const
{
    const QPointF global = myWindow_ ? QPointF(myWindow_->mapToGlobal(point_)) : point_;
    // Only y is negated, giving the point in the y-up space the geometry functions work in.
    return QPointF(global.x(), -global.y());
}

QRectF MAAttachedWindow::visibleScreen() const
{
    // Without an owning window the primary screen is used; with no screen at all the area is an
    // empty rectangle.
    QScreen *screen = myWindow_ ? myWindow_->screen() : QGuiApplication::primaryScreen();
    return screen ? toYUp(screen->availableGeometry()) : QRectF();
}

int MAAttachedWindow::fittedSide(int requested) const
{
    const QRectF screen = visibleScreen();
    // A side below Left or at Automatic and above is chosen automatically, against the owning
    // window's frame or, without one, the screen.
    if (requested < Left || requested >= Automatic) {
        const QRectF parent = myWindow_ ? toYUp(myWindow_->frameGeometry()) : screen;
        return automaticSide(viewSize(), screenPoint(), screen, parent, distance_, style_);
    }
    // Inside the window it belongs to where it fits there, so that nothing
    // of it hangs past the window's edge; else inside the screen.
    if (myWindow_) {
        // The side found for the part of the screen the window covers is kept only when the whole
        // computed window rectangle lies inside that part.
        const QRectF inside = screen.intersected(toYUp(myWindow_->frameGeometry()));
        const int side = sideThatFits(requested, viewSize(), screenPoint(), inside, distance_, style_);
        if (inside.contains(frames(viewSize(), screenPoint(), side, distance_, style_).window))
            return side;
    }
    return sideThatFits(requested, viewSize(), screenPoint(), screen, distance_, style_);
}

void MAAttachedWindow::setPointSide(const QPointF &point, int side)
{
    point_ = point;
    // Side 12 is kept as it is here: the window's origin is the point.
    side_ = (side < Left || side >= Automatic) ? int(Automatic) : fittedSide(side);
    redisplay();
}

void MAAttachedWindow::redisplay()
{
    // Setting the view's geometry sends a Resize event to the filter; the flag makes that nested
    // call return at once.
    if (resizing_)
        return;
    resizing_ = true;
    // frames_ stays in y-up screen coordinates; it is flipped here for the window and in viewFrame
    // for the view.
    frames_ = frames(viewSize(), screenPoint(), side_, distance_, style_);
    setGeometry(toYUp(frames_.window).toRect());
    windowshape::applyShape(this, backgroundPath());
    if (view_)
        view_->setGeometry(viewFrame());
    update();
    resizing_ = false;
}

QRect MAAttachedWindow::viewFrame() const
{
    return controls::flipped(frames_.view, frames_.window.height()).toRect();
}

QPainterPath MAAttachedWindow::backgroundPath() const
{
    // Maps y to height − y, so in a window 100 high a y of 20 becomes 80.
    const QTransform flip(1, 0, 0, -1, 0, frames_.window.height());
    return flip.map(attached::backgroundPath(frames_.view, side_, style_));
}

void MAAttachedWindow::setBackgroundColor(const QBrush &fill)
{
    background_ = fill;
    update();
}

void MAAttachedWindow::setBackgroundImage(const QImage &image)
{
    // A null image leaves the current fill as it was.
    if (!image.isNull())
        setBackgroundColor(QBrush(image));
}

void MAAttachedWindow::setBorderColor(const QColor &colour)
{
    if (colour == borderColor_)
        return;
    borderColor_ = colour;
    update();
}

void MAAttachedWindow::setBorderWidth(qreal width)
{
    if (width == style_.borderWidth)
        return;
    // The early return compares the width as asked; a different width is clamped against the
    // current style before it is stored.
    style_.borderWidth = clampBorderWidth(width, style_);
    update();
}

void MAAttachedWindow::setViewMargin(qreal margin)
{
    if (margin == style_.viewMargin)
        return;
    style_.viewMargin = std::max(0.0, margin);
    // Re-clamping the corner radius against the new margin also re-clamps the arrow's base width,
    // which redisplays.
    setCornerRadius(style_.cornerRadius);
    redisplay();
}

void MAAttachedWindow::setCornerRadius(qreal radius)
{
    // No equality check: each call re-clamps, then passes on to the arrow base width, so the
    // radius and base width are always fitted to the current view size.
    style_.cornerRadius = clampCornerRadius(radius, viewSize(), style_);
    setArrowBaseWidth(style_.arrowBaseWidth);
}

void MAAttachedWindow::setArrowBaseWidth(qreal width)
{
    style_.arrowBaseWidth = clampArrowBaseWidth(width, viewSize(), style_);
    redisplay();
}

void MAAttachedWindow::setArrowHeight(qreal height)
{
    height = std::max(0.0, height);
    if (height == style_.arrowHeight)
        return;
    style_.arrowHeight = height;
    redisplay();
}

void MAAttachedWindow::setDrawsRoundCornerBesideArrow(bool round)
{
    if (round == style_.drawsRoundCornerBesideArrow)
        return;
    style_.drawsRoundCornerBesideArrow = round;
    redisplay();
}

void MAAttachedWindow::setCanBeKeyWindow(bool canBeKey)
{
    if (canBeKey == canBeKeyWindow_)
        return;
    canBeKeyWindow_ = canBeKey;
    // A popup takes the keyboard from the window that has it; a tool-tip
    // window never does, and is not activated when shown.
    const bool shown = isVisible();
    // Only the window-type bits change. Changing flags hides a shown widget, so it is shown again
    // below.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | (canBeKey ? Qt::Popup : Qt::ToolTip));
    setAttribute(Qt::WA_ShowWithoutActivating, !canBeKey);
    redisplay();
    if (shown)
        show();
}

void MAAttachedWindow::setHasArrow(bool hasArrow)
{
    if (hasArrow == style_.hasArrow)
        return;
    style_.hasArrow = hasArrow;
    // Only repaints; frames_ is not recomputed here.
    update();
}

void MAAttachedWindow::performClose()
{
    if (myWindow_)
        myWindow_->close();
    else
        close();
}

void MAAttachedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal height = frames_.window.height();
    const QTransform yUp(1, 0, 0, -1, 0, height);
    // Drawing in the same y-up space as frames_, so the path from the geometry is used as it is.
    painter.setTransform(yUp);
    const QPainterPath path = attached::backgroundPath(frames_.view, side_, style_);
    // Clipping to the outline cuts away the outer half of the border stroke.
    painter.setClipPath(path);
    QBrush fill = windowshape::fillFor(this, background_);
    // A pattern keeps its image upright under the flip.
    fill.setTransform(yUp);
    painter.fillPath(path, fill);
    if (style_.borderWidth > 0) {
        // The pen is twice the border width to make up for the clipped outer half: width 1 at
        // scale 2 gives a 4-pixel pen, 2 of which show inside.
        QPen pen(borderColor_, 2 * style_.borderWidth * style_.scale);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

void MAAttachedWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A popup closes at a click outside by itself; a window that leaves the
    // keyboard where it was watches for that click.
    if (!canBeKeyWindow_)
        qApp->installEventFilter(this);
}

void MAAttachedWindow::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool MAAttachedWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The view's own resizes lay the window out again, except those redisplay itself makes.
    if (watched == view_ && event->type() == QEvent::Resize && !resizing_)
        redisplay();
    // A press in any widget whose top-level window is another window closes this one; presses
    // inside this window pass on.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() != this)
        close();
    return QWidget::eventFilter(watched, event);
}

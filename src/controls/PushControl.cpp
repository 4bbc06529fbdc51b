/*
 * Follows hover and a held left button on an image button, and turns a release inside an enabled
 * button, or a click key, into sendAction. A press marks and draws the hold, then calls
 * pressStarted. Moves update whether the hold is inside, or hover when nothing is held. A release
 * goes through endPress to the overridable pressEnded.
 */
#include "controls/PushControl.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace controls {

PushControl::PushControl(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    installAccessibility();
    setGeometry(frame);
    setFocusPolicy(Qt::TabFocus);
}

void PushControl::setHoverArea(const QRect &area)
{
    hoverArea_ = area;
    tracksHover_ = true;
    setMouseTracking(true);
}

void PushControl::setHovered(bool hovered)
{
    // std::exchange returns the old value, so the button repaints only when hover changes.
    if (std::exchange(hovered_, hovered) != hovered)
        update();
}

void PushControl::setPressed(bool pressed)
{
    pressed_ = pressed;
    pressedInside_ = pressed;
    update();
}

void PushControl::setPressedInside(bool inside)
{
    if (std::exchange(pressedInside_, inside) != inside)
        update();
}

void PushControl::endPress(bool inside)
{
    // wasPressed lets pressEnded ignore a release with no hold behind it.
    const bool wasPressed = std::exchange(pressed_, false);
    pressedInside_ = false;
    pressEnded(inside, wasPressed);
}

void PushControl::pressStarted(QMouseEvent *)
{
}

void PushControl::pressEnded(bool inside, bool wasPressed)
{
    if (!wasPressed)
        return;
    update();
    // A release off the button, or on a disabled one, only redraws.
    if (inside && isEnabled())
        sendAction();
}

void PushControl::performClick()
{
    if (isEnabled())
        sendAction();
}

void PushControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    beginPress();
    pressStarted(event);
}

void PushControl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // While a press is held, moves track only whether it is still inside; hover is left alone.
    if (pressed_)
        setPressedInside(rect().contains(at));
    else if (hoverArea_ && tracksHover_)
        setHovered(hoverArea_->contains(at));
}

void PushControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Inside is judged by where the release happens, in the button's own rectangle.
    endPress(rect().contains(event->position().toPoint()));
}

void PushControl::enterEvent(QEnterEvent *)
{
    // Over a fixed area only pointer moves count, so a button that appears
    // under a resting pointer is not hovered until the pointer moves.
    if (tracksHover_ && !hoverArea_)
        setHovered(true);
}

void PushControl::leaveEvent(QEvent *)
{
    if (tracksHover_)
        setHovered(false);
}

void PushControl::keyPressEvent(QKeyEvent *event)
{
    // A click key is consumed here and never reaches the base class.
    if (isClickKey(event)) {
        performClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace controls

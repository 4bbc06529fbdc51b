/*
 * Implements a view that paints an optional background colour and then the owner's draw callback,
 * and hands its mouse events to the owner's callback. Presses and releases always go to the owner.
 * Moves, entries and exits go only while tracking is on, and moves only when no button is held.
 */
#include "controls/QWCoustomDrawBGView.h"

#include <QMouseEvent>
#include <QPainter>

QWCoustomDrawBGView::QWCoustomDrawBGView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
}

void QWCoustomDrawBGView::setDrawBackgroudWithSelector(DrawAction action)
{
    drawAction_ = std::move(action);
    update();
}

void QWCoustomDrawBGView::setTrackMouseMoveEvent(bool track)
{
    trackMouseMoveEvent_ = track;
    // Qt's mouse tracking delivers moves with no button held; without it only drags would arrive,
    // and mouseMoveEvent drops those.
    setMouseTracking(track);
}

void QWCoustomDrawBGView::paintEvent(QPaintEvent *event)
{
    // With neither a colour nor a callback there is nothing to paint, so no painter is opened.
    if (!bgColor_.isValid() && !drawAction_)
        return;
    QPainter painter(this);
    if (bgColor_.isValid())
        painter.fillRect(rect(), bgColor_);
    if (drawAction_)
        drawAction_(this, painter, event->rect());
}

void QWCoustomDrawBGView::forward(QEvent *event)
{
    if (mouseAction_)
        mouseAction_(event);
    // The event is accepted even with no callback, so presses and releases stop here rather than
    // reaching the parent.
    event->accept();
}

void QWCoustomDrawBGView::mousePressEvent(QMouseEvent *event)
{
    forward(event);
}

void QWCoustomDrawBGView::mouseReleaseEvent(QMouseEvent *event)
{
    forward(event);
}

void QWCoustomDrawBGView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with a button held are drags, which the owner is not told of.
    if (trackMouseMoveEvent_ && event->buttons() == Qt::NoButton)
        forward(event);
}

void QWCoustomDrawBGView::enterEvent(QEnterEvent *event)
{
    if (trackMouseMoveEvent_)
        forward(event);
}

void QWCoustomDrawBGView::leaveEvent(QEvent *event)
{
    if (trackMouseMoveEvent_)
        forward(event);
}

/*
 * Delays work until a widget next paints: holdUntilNextPaint arms the gate and asks for a repaint,
 * run holds work while armed or runs it at once, and the next paint disarms it and runs the held
 * work on a zero-delay timer.
 */
#include "app/NextPaintGate.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

NextPaintGate::NextPaintGate(QWidget *widget)
    : QObject(widget)
    , widget_(widget)
{
}

void NextPaintGate::holdUntilNextPaint()
{
    if (holding_ || !widget_->isVisible())
        return;
    holding_ = true;
    widget_->installEventFilter(this);
    widget_->update();
}

void NextPaintGate::run(std::function<void()> work)
{
    if (holding_) {
        // Only the latest held work survives.
        held_ = std::move(work);
        return;
    }
    held_ = nullptr;
    work();
}

bool NextPaintGate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != widget_ || event->type() != QEvent::Paint)
        return false;
    holding_ = false;
    widget_->removeEventFilter(this);
    // After this paint has reached the screen, not inside it.
    QTimer::singleShot(0, this, [this] {
        if (auto work = std::exchange(held_, nullptr))
            work();
    });
    return false;
}

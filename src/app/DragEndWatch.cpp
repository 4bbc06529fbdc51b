#include "app/DragEndWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

DragEndWatch::DragEndWatch(std::function<void()> ended, QObject *parent)
    : QObject(parent)
    , ended_(std::move(ended))
{
}

DragEndWatch::~DragEndWatch()
{
    stop();
}

void DragEndWatch::noteOver()
{
    ++heard_;
    if (watching_)
        return;
    watching_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void DragEndWatch::stop()
{
    if (!watching_)
        return;
    watching_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

bool DragEndWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::DragLeave || event->type() == QEvent::Drop)
        checkLater();
    return false;
}

void DragEndWatch::checkLater()
{
    // A move from one of the view's items onto the view itself leaves the
    // item and enters the view in the same turn: only a drag the view does
    // not hear again is over for it.
    QTimer::singleShot(0, this, [this, heard = heard_] {
        if (!watching_ || heard != heard_)
            return;
        stop();
        ended_();
    });
}

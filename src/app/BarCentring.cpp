/*
 * Places a bar's centred widgets again after every change to the bar or its widgets. The
 * constructor records each centred widget's current width as the width it wants, and installs this
 * object as event filter on the bar and on its widget children. eventFilter calls place on each
 * resize, move, show, hide and child removal. place finds the room left between the bar's other
 * visible widgets and gives each centred widget the middle of it.
 */
#include "app/BarCentring.h"

#include "controls/QWButtonGroups.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

BarCentring::BarCentring(QWidget *bar, const QList<QWidget *> &centred)
    : QObject(bar)
    , bar_(bar)
{
    for (QWidget *widget : centred)
        if (widget)
            centred_.append({widget, widget->width()});
    bar->installEventFilter(this);
    for (QObject *child : bar->children())
        watch(child);
    place();
}

int BarCentring::centredX(int barWidth, int left, int right, int width)
{
    // Example: a bar 400 wide with its ends taken up to 100 and from 260, and a widget 120 wide.
    // The middle is 140, clamped into 100..140, giving 140. With right at 200 the upper bound is
    // max(100, 80) = 100, so the widget starts at left.
    const int middle = int(std::lround((barWidth - width) / 2.0));
    return std::clamp(middle, left, std::max(left, right - width));
}

bool BarCentring::isCentred(const QObject *object) const
{
    return std::any_of(centred_.begin(), centred_.end(), [object](const Centred &one) { return one.widget == object; });
}

void BarCentring::watch(QObject *child)
{
    if (child->isWidgetType())
        child->installEventFilter(this);
}

void BarCentring::place()
{
    // Setting a centred widget's geometry sends it Resize and Move events, which come back here;
    // the flag stops that loop and keeps a resize made here from changing the wanted width.
    if (placing_)
        return;
    placing_ = true;
    const int width = bar_->width();
    int left = 0;
    int right = width;
    for (QObject *child : bar_->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || isCentred(widget) || !widget->isVisibleTo(bar_) || widget->isWindow())
            continue;
        const QRect frame = widget->geometry();
        if (frame.center().x() < width / 2)
            left = std::max(left, frame.right() + 1 + kGap);
        else
            right = std::min(right, frame.left() - kGap);
    }
    const int room = std::max(0, right - left);
    for (const Centred &one : centred_) {
        QWidget *widget = one.widget;
        if (!widget)
            continue;
        int wanted = one.wantedWidth;
        if (auto *groups = qobject_cast<QWButtonGroups *>(widget)) {
            groups->setCompact(groups->rowWidth() > room);
            wanted = groups->isCompact() ? groups->compactWidth() : groups->rowWidth();
        }
        const int shown = std::min(wanted, room);
        widget->setGeometry(centredX(width, left, right, shown), widget->y(), shown, widget->height());
    }
    placing_ = false;
}

bool BarCentring::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == bar_)
            watch(static_cast<QChildEvent *>(event)->child());
        break;
    case QEvent::Resize:
        // A size given by someone else is the size the widget wants.
        if (!placing_)
            for (Centred &one : centred_)
                if (one.widget == watched)
                    one.wantedWidth = one.widget->width();
        place();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ChildRemoved:
        place();
        break;
    default:
        break;
    }
    return false;
}

/*
 * Keeps frames on a screen's available area: keptWithin ends each placement, belowOrAboveLine and
 * centreOnScreen feed it candidates, and the resize helpers take a frame from
 * frameKeepingTopAndCentre and apply it at once or animated.
 */
#include "controls/ScreenPlacement.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace screenplacement {

QRect keptWithin(const QRect &frame, const QRect &area)
{
    // An empty area leaves the frame as it is.
    if (area.isEmpty())
        return frame;
    // Cutting the size first keeps each clamp's upper bound at or above its lower one; right is
    // left + width - 1, so area 0..1919 and width 500 allow a left of at most 1420.
    QRect kept(frame.topLeft(), frame.size().boundedTo(area.size()));
    kept.moveLeft(std::clamp(kept.left(), area.left(), area.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), area.top(), area.bottom() - kept.height() + 1));
    return kept;
}

QRect belowOrAboveLine(const QPoint &anchor, int lineHeight, const QSize &size, const QRect &area)
{
    QRect frame(anchor, size);
    const bool roomBelow = area.isEmpty() || frame.bottom() <= area.bottom();
    const bool roomAbove = !area.isEmpty() && anchor.y() - lineHeight - size.height() >= area.top();
    if (!roomBelow && roomAbove)
        frame.moveBottom(anchor.y() - lineHeight - 1);
    return keptWithin(frame, area);
}

QRect availableArea(const QWidget *over)
{
    const QScreen *screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void centreOnScreen(QWidget *window, const QWidget *over)
{
    const QRect area = availableArea(over);
    if (area.isEmpty())
        return;
    // The frame the window manager adds is not known before the window is
    // shown; what the last showing had is the best guess.
    const QSize decoration = window->frameGeometry().size() - window->size();
    const QSize room = area.size() - decoration.expandedTo(QSize(0, 0));
    window->resize(window->size().boundedTo(room));
    QRect frame(QPoint(), window->size() + decoration);
    frame.moveCenter(area.center());
    window->move(keptWithin(frame, area).topLeft());
}

QRect frameKeepingTopAndCentre(const QRect &current, const QSize &currentContent, const QSize &content)
{
    const QSize size(content.width() + current.width() - currentContent.width(),
        content.height() + current.height() - currentContent.height());
    // Half the width change shifts x: width 400 at x 100 shrinking to 300 moves it to 150.
    return QRect(QPoint(current.x() + (current.width() - size.width()) / 2, current.y()), size);
}

void resizeKeepingTopAndCentre(QWidget *window, const QSize &content)
{
    const QRect target = frameKeepingTopAndCentre(window->geometry(), window->size(), content);
    // Earlier limits would clamp the new geometry.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!window->isVisible()) {
        window->setGeometry(target);
        return;
    }
    auto *animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(150);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void keepTopAndCentre(QWidget *window, const QRect &before)
{
    const QRect placed = frameKeepingTopAndCentre(before, before.size(), window->size());
    if (placed != window->geometry())
        window->setGeometry(placed);
}

} // namespace screenplacement

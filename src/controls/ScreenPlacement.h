#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where windows and floating lists open so that they stand whole on the
// screen: a window placed at the top of the screen, a list under a caret at
// its bottom edge, and a screen smaller than a window all occur.
namespace screenplacement {

// `frame` moved the least so that it lies in `area`, its size first cut to
// the area's.
QRect keptWithin(const QRect &frame, const QRect &area);

// A frame of `size` whose top is at `anchor` (the bottom of a line of
// `lineHeight`), or whose bottom is at the line's top when there is no room
// below; kept within `area` either way.
QRect belowOrAboveLine(const QPoint &anchor, int lineHeight, const QSize &size, const QRect &area);

// The available area of the screen `over` stands on, else of the primary
// screen; empty without a screen.
QRect availableArea(const QWidget *over);

// Centres `window` on the screen `over` stands on (else the primary one),
// its size cut to what the screen has room for.
void centreOnScreen(QWidget *window, const QWidget *over = nullptr);

// Sheets and dialogs that change size keep their top edge and horizontal
// centre. Every rectangle here is the window's own area, without the frame
// the window manager adds: a frame's corner taken for it would move the
// window down by the title bar at every change.
//
// Where a window of area `current`, holding `currentContent`, goes to hold
// `content` instead.
QRect frameKeepingTopAndCentre(const QRect &current, const QSize &currentContent, const QSize &content);
// Resizes `window` to hold `content` in one short animation when shown.
void resizeKeepingTopAndCentre(QWidget *window, const QSize &content);
// Puts a window that its layout has just resized back under the top edge
// and the horizontal centre it had at `before`, its area then.
void keepTopAndCentre(QWidget *window, const QRect &before);

} // namespace screenplacement

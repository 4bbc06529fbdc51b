#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The geometry of a call-out window: where it stands against the point its
// arrow touches, and the outline of its frame and arrow. Pure functions in
// y-up coordinates (screen, or the window's own with its origin at the
// bottom left); the window flips them once.
namespace attached {

// Sides: 0 left, 1 below, 2 right, 3 above, each centred; 4 and 5 left
// reaching up and down; 6 and 7 right reaching up and down; 8 and 9 above
// reaching left and right; 10 and 11 below reaching left and right; 12 chosen
// automatically.
enum Side {
    Left = 0,
    Below,
    Right,
    Above,
    LeftUp,
    LeftDown,
    RightUp,
    RightDown,
    AboveLeft,
    AboveRight,
    BelowLeft,
    BelowRight,
    Automatic
};

struct Style {
    qreal viewMargin = 2.0;
    qreal borderWidth = 2.0;
    qreal arrowBaseWidth = 20.0;
    qreal arrowHeight = 16.0;
    qreal cornerRadius = 8.0;
    bool hasArrow = true;
    bool drawsRoundCornerBesideArrow = true;
    qreal scale = 1.0;
};

struct Frames {
    QRectF window; // screen coordinates, y up
    QRectF view; // inside the window, y up
};

// The distance from the window's corner to the arrow's tip along its edge.
qreal arrowInset(const Style &style);

// The window and view frames for a view of `viewSize` whose arrow touches
// `point` from `side` at `distance`; side 12 places the origin at the point.
Frames frames(const QSizeF &viewSize, const QPointF &point, int side, qreal distance, const Style &style);

// The side that fits: below, right, left, above, in that order of
// preference, then moved to a corner variant when the centred choice would
// stick out of `parentFrame` (the screen's visible frame without a parent).
int automaticSide(const QSizeF &viewSize, const QPointF &point, const QRectF &visibleScreen, const QRectF &parentFrame,
    qreal distance, const Style &style);

// `side` when its window lies whole in `visibleScreen`; else the mirrored
// side (above for below, left for right) when that one does; else, for a
// centred side, its corner sides and then the mirror's, which reach along the
// edge away from the screen's end; else `side`. A call-out asked to open
// upward under the top of the screen opens downward instead of being cut
// off, and one under a button at the screen's right edge reaches left.
int sideThatFits(int side, const QSizeF &viewSize, const QPointF &point, const QRectF &visibleScreen, qreal distance,
    const Style &style);

// The outline of frame and arrow around `viewFrame` (window coordinates).
QPainterPath backgroundPath(const QRectF &viewFrame, int side, const Style &style);

// The limits the setters hold their values to, for a view of `viewSize`.
qreal clampBorderWidth(qreal width, const Style &style);
qreal clampCornerRadius(qreal radius, const QSizeF &viewSize, const Style &style);
qreal clampArrowBaseWidth(qreal width, const QSizeF &viewSize, const Style &style);

} // namespace attached

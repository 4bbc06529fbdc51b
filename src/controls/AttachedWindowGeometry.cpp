/*
 * Lays out and draws a call-out window attached to a point. frames places the window beside the
 * point on a given side and puts the content view inside it; automaticSide and sideThatFits choose
 * a side that keeps the window on the screen; backgroundPath outlines the frame with its arrow
 * pointing back at the point. Coordinates run with y up, so a Below window lies under the point
 * with its arrow on its top edge, and a rectangle's top() is its lower edge. Two-word sides put
 * the arrow near one corner, arrowInset from it, so the window reaches the other way along that
 * edge. The clamp functions bound style values so that the corners and the arrow fit the frame.
 */
#include "controls/AttachedWindowGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace attached {

namespace {

// Sides whose arrow is on the right or left edge; for these the window is widened by the arrow's
// height.
bool arrowRoomInWidth(int side)
{
    return side == Left || side == LeftUp || side == LeftDown || side == Right || side == RightUp || side == RightDown;
}

// Sides whose arrow is on the top or bottom edge; for these the window is made taller by the
// arrow's height.
bool arrowRoomInHeight(int side)
{
    return side == Below || side == BelowLeft || side == BelowRight || side == Above || side == AboveLeft
        || side == AboveRight;
}

// The corners of the frame that stay square for a corner arrow.
struct Radii {
    qreal topLeft, topRight, bottomRight, bottomLeft;
};

// Every corner gets the scaled radius, at least 0. Unless the style keeps corners round beside the
// arrow, the corner that a corner-side arrow starts from is made square; e.g. BelowRight, whose
// arrow starts at the left end of the top edge, squares the top-left corner.
Radii cornerRadii(int side, const Style &style)
{
    const qreal r = std::max(0.0, style.cornerRadius * style.scale);
    Radii radii {r, r, r, r};
    if (style.drawsRoundCornerBesideArrow)
        return radii;
    if (side == RightDown || side == BelowRight)
        radii.topLeft = 0;
    if (side == LeftDown || side == BelowLeft)
        radii.topRight = 0;
    if (side == LeftUp || side == AboveLeft)
        radii.bottomRight = 0;
    if (side == RightUp || side == AboveRight)
        radii.bottomLeft = 0;
    return radii;
}

// Appends the arrow at the current point, along an edge travelled in
// `along` (a unit vector), its tip out of the frame in `out`.
void insertArrow(QPainterPath &path, QPointF along, QPointF out, const Style &style)
{
    const qreal b = style.arrowBaseWidth * style.scale;
    const qreal h = style.arrowHeight * style.scale;
    const QPointF c = path.currentPosition();
    // Without an arrow the base is crossed by a straight line, so the edge runs on unbroken and
    // ends at the same point.
    if (style.hasArrow)
        path.lineTo(c + along * (b / 2) + out * h);
    path.lineTo(c + along * b);
}

} // namespace

// The distance along an edge from the frame's end to the arrow's centre: half the base, plus the
// corner radius when that corner stays round. E.g. base 20, radius 6 and scale 2 with round
// corners give (10 + 6) * 2 = 32.
qreal arrowInset(const Style &style)
{
    return (style.arrowBaseWidth * 0.5 + (style.drawsRoundCornerBesideArrow ? style.cornerRadius : 0)) * style.scale;
}

Frames frames(const QSizeF &viewSize, const QPointF &p, int side, qreal d, const Style &style)
{
    const qreal s = style.scale;
    const qreal m = style.viewMargin * s;
    const qreal room = style.arrowHeight * s;
    // The view sits m inside the window, in the window's own coordinates. The window is the view
    // plus the margin on each side, plus room for the arrow across the edge that carries it.
    QRectF view(m, m, viewSize.width(), viewSize.height());
    QSizeF window = view.adjusted(-m, -m, m, m).size();
    if (arrowRoomInWidth(side))
        window.rwidth() += room;
    if (arrowRoomInHeight(side))
        window.rheight() += room;
    // With the arrow on the left edge (Right) or on the bottom edge (Above), the view moves away
    // from that edge by the arrow's height.
    if (side == Right || side == RightUp || side == RightDown)
        view.translate(room, 0);
    if (side == Above || side == AboveLeft || side == AboveRight)
        view.translate(0, room);
    const qreal W = window.width(), H = window.height(), i = arrowInset(style);
    // Places the window d from the point. A centred side centres the window on the point. A corner
    // side puts the point i from the window's near end, where the arrow's centre is; e.g. LeftUp
    // puts the window's bottom edge i below the point, so the window reaches up. An unknown side
    // leaves the origin at the point.
    QPointF origin = p;
    switch (side) {
    case Left:
        origin = {p.x() - W - d, p.y() - H / 2};
        break;
    case Below:
        origin = {p.x() - W / 2, p.y() - H - d};
        break;
    case Right:
        origin = {p.x() + d, p.y() - H / 2};
        break;
    case Above:
        origin = {p.x() - W / 2, p.y() + d};
        break;
    case LeftUp:
        origin = {p.x() - W - d, p.y() - i};
        break;
    case LeftDown:
        origin = {p.x() - W - d, p.y() - H + i};
        break;
    case RightUp:
        origin = {p.x() + d, p.y() - i};
        break;
    case RightDown:
        origin = {p.x() + d, p.y() - H + i};
        break;
    case AboveLeft:
        origin = {p.x() - W + i, p.y() + d};
        break;
    case AboveRight:
        origin = {p.x() - i, p.y() + d};
        break;
    case BelowLeft:
        origin = {p.x() - W + i, p.y() - H - d};
        break;
    case BelowRight:
        origin = {p.x() - i, p.y() - H - d};
        break;
    default:
        break;
    }
    return {QRectF(origin, window), view};
}

int automaticSide(const QSizeF &viewSize, const QPointF &p, const QRectF &screen, const QRectF &parent, qreal distance,
    const Style &style)
{
    const qreal s = style.scale;
    const qreal W0 = viewSize.width() + 2 * style.viewMargin * s;
    const qreal H0 = viewSize.height() + 2 * style.viewMargin * s;
    const qreal a = distance + style.arrowHeight * s;
    const qreal sx = screen.x(), sy = screen.y(), sw = screen.width(), sh = screen.height();
    // Takes the first side with room on the screen for the window plus distance and arrow, in the
    // order Below, Right, Left, Above, and falls back to Below when none has room; W0 and H0 are
    // the window without arrow room.
    int side = Below;
    if (sy <= p.y() - H0 - a)
        side = Below;
    else if (p.x() + W0 + a < sx + sw)
        side = Right;
    else if (sx <= p.x() - W0 - a)
        side = Left;
    else if (sy + sh > p.y() + H0 + a)
        side = Above;
    const qreal i = arrowInset(style);
    // A centred window that would stick out past the parent's left (or right) edge becomes the
    // corner side reaching right (or left) from the point, if that window still ends inside the
    // screen; e.g. Below with p.x() - W0 / 2 left of the parent gives BelowRight.
    if (side == Below || side == Above) {
        if (p.x() - W0 / 2 < parent.left() && sx + sw > p.x() + W0 - i)
            return side == Below ? BelowRight : AboveRight;
        if (p.x() + W0 / 2 >= parent.right() && p.x() - W0 + i >= sx)
            return side == Below ? BelowLeft : AboveLeft;
    } else {
        // parent.top() is the parent's least y, its lower edge with y up: a Left or Right window
        // that would drop below it reaches up instead, and one that would rise past
        // parent.bottom() reaches down.
        if (p.y() - H0 / 2 < parent.top() && sy + sh > p.y() + H0 - i)
            return side == Left ? LeftUp : RightUp;
        if (p.y() + H0 / 2 >= parent.bottom() && p.y() - H0 + i >= sy)
            return side == Left ? LeftDown : RightDown;
    }
    return side;
}

namespace {

int mirroredSide(int side)
{
    // Each side is paired with the one across the point; a side not in the table comes back
    // unchanged.
    static constexpr std::pair<int, int> mirrors[] = {{Left, Right}, {Below, Above}, {LeftUp, RightUp},
        {LeftDown, RightDown}, {AboveLeft, BelowLeft}, {AboveRight, BelowRight}};
    for (const auto &[one, other] : mirrors)
        if (side == one || side == other)
            return side == one ? other : one;
    return side;
}

// The corner sides of a centred side, which reach one way or the other
// along its edge; none for a corner side.
std::array<int, 2> reachingSides(int side)
{
    switch (side) {
    case Above:
        return {AboveLeft, AboveRight};
    case Below:
        return {BelowLeft, BelowRight};
    case Left:
        return {LeftUp, LeftDown};
    case Right:
        return {RightUp, RightDown};
    default:
        // A corner side yields itself twice, and sideThatFits has already tried it.
        return {side, side};
    }
}

} // namespace

int sideThatFits(int side, const QSizeF &viewSize, const QPointF &point, const QRectF &visibleScreen, qreal distance,
    const Style &style)
{
    const auto fits = [&](int candidate) {
        return visibleScreen.contains(frames(viewSize, point, candidate, distance, style).window);
    };
    // With no visible screen nothing can fit, so the side asked for stands.
    if (visibleScreen.isEmpty())
        return side;
    const int mirrored = mirroredSide(side);
    // The side asked for and its mirror, then, for a call-out centred on a
    // point near the screen's edge, the same sides reaching away from it.
    for (const int candidate : {side, mirrored})
        if (fits(candidate))
            return candidate;
    // E.g. Below near the screen's left edge, where neither Below nor Above fits, tries BelowLeft,
    // BelowRight, AboveLeft and AboveRight in turn; if none fits, the side asked for is kept.
    for (const int centred : {side, mirrored})
        for (const int reaching : reachingSides(centred))
            if (fits(reaching))
                return reaching;
    return side;
}

QPainterPath backgroundPath(const QRectF &viewFrame, int side, const Style &style)
{
    const qreal s = style.scale;
    const qreal m = style.viewMargin * s;
    const QRectF box = viewFrame.adjusted(-m, -m, m, m);
    // Edges snap to whole values at least half a unit inside the scaled box; e.g. with scale 1 and
    // a box from x 10 to 110, left is 11 and right is 109. top is the larger y and bottom the
    // smaller.
    const qreal left = std::ceil(s * box.x() + 0.5);
    const qreal bottom = std::ceil(s * box.y() + 0.5);
    const qreal right = std::floor(s * (box.x() + box.width()) - 0.5);
    const qreal top = std::floor(s * (box.y() + box.height()) - 0.5);
    const qreal midX = s * (box.x() + box.width() / 2);
    const qreal midY = s * (box.y() + box.height() / 2);
    const qreal b = style.arrowBaseWidth * s;
    const Radii r = cornerRadii(side, style);

    QPainterPath path;
    // The path's angles assume y down: with y up an arc of +90 degrees turns
    // clockwise on the screen, the way this outline runs.
    const auto corner = [&path](QPointF centre, qreal radius, qreal startAngle) {
        if (radius > 0)
            path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), startAngle, 90);
    };
    // The outline starts at the top of the left edge and runs top edge, right edge downward,
    // bottom edge, then left edge upward; an edge that carries the arrow gets it inserted while it
    // is walked.
    path.moveTo(left, top - r.topLeft);
    corner({left + r.topLeft, top - r.topLeft}, r.topLeft, 180);
    // Top edge, left to right.
    if (side == Below || side == BelowRight || side == BelowLeft) {
        // The arrow starts either centred on the edge's middle or next to the corner it sits by,
        // that corner's radius in (0 when cornerRadii made the corner square).
        const qreal start = side == Below ? midX - b / 2
            : side == BelowRight          ? left + r.topLeft
                                          : right - r.topRight - b;
        path.lineTo(start, top);
        insertArrow(path, {1, 0}, {0, 1}, style);
    }
    path.lineTo(right - r.topRight, top);
    corner({right - r.topRight, top - r.topRight}, r.topRight, 270);
    // Right edge, downward.
    if (side == Left || side == LeftDown || side == LeftUp) {
        const qreal start = side == Left ? midY + b / 2
            : side == LeftDown           ? top - r.topRight
                                         : bottom + r.bottomRight + b;
        path.lineTo(right, start);
        insertArrow(path, {0, -1}, {1, 0}, style);
    }
    path.lineTo(right, bottom + r.bottomRight);
    corner({right - r.bottomRight, bottom + r.bottomRight}, r.bottomRight, 0);
    // Bottom edge, right to left.
    if (side == Above || side == AboveLeft || side == AboveRight) {
        const qreal start = side == Above ? midX + b / 2
            : side == AboveLeft           ? right - r.bottomRight
                                          : left + r.bottomLeft + b;
        path.lineTo(start, bottom);
        insertArrow(path, {-1, 0}, {0, -1}, style);
    }
    path.lineTo(left + r.bottomLeft, bottom);
    corner({left + r.bottomLeft, bottom + r.bottomLeft}, r.bottomLeft, 90);
    // Left edge, upward.
    if (side == Right || side == RightUp || side == RightDown) {
        const qreal start = side == Right ? midY - b / 2
            : side == RightUp             ? bottom + r.bottomLeft
                                          : top - r.topLeft - b;
        path.lineTo(left, start);
        insertArrow(path, {0, 1}, {-1, 0}, style);
    }
    // Returns to the starting point, just below the top-left arc.
    path.lineTo(left, top - r.topLeft);
    path.closeSubpath();
    return path;
}

qreal clampBorderWidth(qreal width, const Style &style)
{
    // A border is no wider than the margin around the view.
    return std::min(width, style.viewMargin);
}

qreal clampCornerRadius(qreal radius, const QSizeF &viewSize, const Style &style)
{
    // The radius is at most half of the frame's shorter side after the arrow's base is taken off,
    // so that two corners and the base fit along it; e.g. margin 10, view 200 by 50 and base 20
    // give (20 + 50 - 20) / 2 = 25. These values are unscaled.
    const qreal limit
        = (2 * style.viewMargin + std::min(viewSize.width(), viewSize.height()) - style.arrowBaseWidth) * 0.5;
    return std::max(0.0, std::min(radius, limit));
}

qreal clampArrowBaseWidth(qreal width, const QSizeF &viewSize, const Style &style)
{
    // The base is at most the frame's shorter side less one corner radius, or two when the corners
    // beside the arrow stay round; e.g. margin 10, a view 50 high, radius 8 and round corners give
    // 70 - 16 = 54.
    const qreal limit = 2 * style.viewMargin + std::min(viewSize.width(), viewSize.height())
        - style.cornerRadius * (style.drawsRoundCornerBesideArrow ? 2 : 1);
    return std::max(0.0, std::min(width, limit));
}

} // namespace attached

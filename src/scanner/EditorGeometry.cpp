/*
 * Pure geometry for the page editor, in y-up editor coordinates. fit scales and places a page
 * turned by a quarter turn, imageTransform and shownImageRect use that placement to map pixels
 * into the view, and initialCropRect starts the crop rectangle inside the shown page. The crop
 * rectangle has eight handles: handleAt finds the one under the pointer, and draggedRect reshapes
 * the rectangle by sorting the pointer into a quadrant around the anchor, building a rectangle
 * between them and then keeping the fixed side for edge handles. croppedImage maps the final crop
 * back through the same placement into whole source pixels and turns only the cut.
 */
#include "scanner/EditorGeometry.h"

#include <cmath>

namespace editorgeometry {

namespace {

// The absolute value of v after truncation toward zero.
double wholeMagnitude(double v)
{
    return std::abs(std::trunc(v));
}

// Where the pointer lies relative to the anchor; with y up, Below means the pointer is lower than
// the anchor.
enum Quadrant { RightBelow, LeftBelow, LeftAbove, RightAbove };

Quadrant quadrantOf(double dx, double dy)
{
    // Checked in order, so a pointer on an axis takes the first match: offsets (0, 0) and (5, 0)
    // are RightBelow, (-5, 0) is LeftBelow and (0, 5) is LeftAbove.
    if (dx >= 0 && dy <= 0)
        return RightBelow;
    if (dx <= 0 && dy <= 0)
        return LeftBelow;
    if (dx <= 0 && dy >= 0)
        return LeftAbove;
    return RightAbove;
}

// Spans anchor a and pointer p with the rectangle's origin at its lower left. With constrain, the
// width follows the pointer and the height becomes width / k, and the below cases keep the
// rectangle's upper edge on the anchor. Example: a (100, 100), p (160, 70), k 1.5 gives (100, 70,
// 60, 30), constrained (100, 60, 60, 40).
QRectF baseRect(Quadrant quadrant, const QPointF &a, const QPointF &p, bool constrain, double k)
{
    const double dx = p.x() - a.x();
    const double dy = p.y() - a.y();
    QRectF r;
    switch (quadrant) {
    case RightBelow:
        r = QRectF(a.x(), p.y(), dx, wholeMagnitude(dy));
        if (constrain) {
            r.setHeight(r.width() / k);
            r.moveTop(a.y() - r.height());
        }
        break;
    case LeftBelow:
        r = QRectF(p.x(), p.y(), wholeMagnitude(dx), wholeMagnitude(dy));
        if (constrain) {
            r.setHeight(r.width() / k);
            r = QRectF(a.x() - r.width(), a.y() - r.height(), r.width(), r.height());
        }
        break;
    case LeftAbove:
        r = QRectF(p.x(), a.y(), wholeMagnitude(dx), dy);
        if (constrain)
            r.setHeight(r.width() / k);
        break;
    case RightAbove:
        r = QRectF(a.x(), a.y(), dx, dy);
        if (constrain)
            r.setHeight(dx / k);
        break;
    }
    return r;
}

// An edge-middle handle keeps one side of the crop rectangle `c`.
QRectF keepEdge(int handle, Quadrant q, const QRectF &r, const QRectF &c, const QPointF &a, const QPointF &p)
{
    // Odd handles are edge middles, with y up: 1 left, 3 top, 5 right, 7 bottom. Each keeps the
    // crop's extent along its own edge (height for 1 and 5, width for 3 and 7) and takes only the
    // other side from the dragged rectangle; corner handles take r whole.
    const bool left = q == LeftBelow || q == LeftAbove;
    switch (handle) {
    case 1:
        return QRectF(left ? p.x() : a.x(), c.y(), wholeMagnitude(r.width()), c.height());
    case 3:
        if (q == LeftAbove)
            return QRectF(c.x(), c.y(), c.width(), wholeMagnitude(r.height()));
        return QRectF(q == RightAbove ? r.x() : c.x(), r.y(), c.width(), r.height());
    case 5:
        if (q == RightBelow)
            return QRectF(a.x(), a.y(), r.width(), c.height());
        if (q == RightAbove)
            return QRectF(r.x(), r.y(), r.width(), c.height());
        return QRectF(p.x(), c.y(), r.width(), c.height());
    case 7:
        if (q == RightBelow)
            return QRectF(c.x(), r.y(), c.width(), r.height());
        if (q == LeftBelow)
            return QRectF(c.x(), p.y(), c.width(), r.height());
        return QRectF(a.x(), a.y(), c.width(), r.height());
    default:
        return r;
    }
}

// A quarter turn of 0, 90, 180 or 270 degrees; any other angle as none.
int quarterTurn(int angle)
{
    // Normalised into 0 to 359 first: -90 gives 270, 450 gives 90, and 45 gives 0.
    const int turn = ((angle % 360) + 360) % 360;
    return turn % 90 == 0 ? turn : 0;
}

// The rectangle of the unturned page that shows as `turnedRect` of the page
// turned counter-clockwise by `turn`, all in pixels with y down.
QRect unturnedRect(const QRect &r, const QSize &page, int turn)
{
    // Example: a page 100 x 50, turned 90, with r (0, 0, 10, 20) gives (80, 0, 20, 10).
    switch (turn) {
    case 90:
        return QRect(page.width() - r.y() - r.height(), r.x(), r.height(), r.width());
    case 180:
        return QRect(page.width() - r.x() - r.width(), page.height() - r.y() - r.height(), r.width(), r.height());
    case 270:
        return QRect(r.y(), page.height() - r.x() - r.width(), r.height(), r.width());
    default:
        return r;
    }
}

} // namespace

bool swapsSides(int angle)
{
    // Exact values only: -90 or 450 leave the sides as they are.
    return angle == 90 || angle == 270;
}

QSizeF turnedSize(const QSizeF &pixels, int angle)
{
    return swapsSides(angle) ? pixels.transposed() : pixels;
}

double displayScale(const QSizeF &pixels, int angle)
{
    const QSizeF turned = turnedSize(pixels, angle);
    return turned.width() / turned.height();
}

Placement fit(const QSizeF &bounds, const QSizeF &pixels, int angle, const Placement &previous)
{
    const QSizeF d = turnedSize(pixels, angle);
    const double aw = bounds.width() - kFitMargin;
    const double ah = bounds.height() - kFitMargin;
    Placement placement = previous;
    // Capped at 1, so a page smaller than the view is never enlarged; the height check below can
    // only shrink it further.
    placement.scale = std::min(aw / d.width(), 1.0);
    if (d.height() * placement.scale > ah)
        placement.scale = ah / d.height();
    // A view smaller than the margin still shows the page, tiny, rather than
    // at a scale of nothing that every crop would divide by.
    if (!(placement.scale >= kMinimumScale))
        placement.scale = kMinimumScale;
    const double sw = d.width() * placement.scale;
    const double sh = d.height() * placement.scale;
    // Example: bounds 415 x 315 and pixels 800 x 600 at angle 0 give aw 400, ah 300, scale 0.5, a
    // shown size of 400 x 300, and left and bottom of 7.5.
    const double left = (bounds.width() - sw) / 2;
    const double bottom = (bounds.height() - sh) / 2;
    // rotate(angle) turns the image about the origin: at 90, (x, y) goes to (-y, x), so the image
    // lies left of the origin, and at 180 it lies left of and below it. tx and ty therefore put
    // the origin at the matching corner of the centred box. Any other angle keeps the previous
    // offsets with the new scale.
    switch (angle) {
    case 0:
    case 360:
        placement.tx = left;
        placement.ty = bottom;
        break;
    case 90:
        placement.tx = left + sw;
        placement.ty = bottom;
        break;
    case 180:
        placement.tx = left + sw;
        placement.ty = bottom + sh;
        break;
    case 270:
        placement.tx = left;
        placement.ty = bottom + sh;
        break;
    default:
        break;
    }
    return placement;
}

QTransform imageTransform(const Placement &placement, int angle)
{
    QTransform transform;
    // Each call acts on the point before the calls above it, so a pixel is scaled first, then
    // turned, then moved.
    transform.translate(placement.tx, placement.ty);
    transform.rotate(angle);
    transform.scale(placement.scale, placement.scale);
    return transform;
}

QRectF shownImageRect(const QSizeF &pixels, const Placement &placement, int angle)
{
    return imageTransform(placement, angle).mapRect(QRectF(QPointF(0, 0), pixels));
}

QRectF initialCropRect(const QSizeF &bounds, const QSizeF &pixels, int angle, double scale)
{
    const QSizeF shown = turnedSize(pixels, angle) * scale;
    const QRectF centred(
        (bounds.width() - shown.width()) / 2, (bounds.height() - shown.height()) / 2, shown.width(), shown.height());
    // With the fit example, the shown 400 x 300 centred in 415 x 315 is (7.5, 7.5, 400, 300), and
    // the inset makes it (22.5, 22.5, 370, 270).
    return centred.adjusted(kCropInset, kCropInset, -kCropInset, -kCropInset);
}

QPointF handleCentre(const QRectF &c, int index)
{
    const double x = c.x(), y = c.y(), w = c.width(), h = c.height();
    switch (index) {
    case 0:
        return {x, y};
    case 1:
        return {x, y + h / 2};
    case 2:
        return {x, y + h};
    case 3:
        return {x + w / 2, y + h};
    case 4:
        return {x + w, y + h};
    case 5:
        return {x + w, y + h / 2};
    case 6:
        return {x + w, y};
    case 7:
        return {x + w / 2, y};
    default:
        // Gives the (0, 0, 8, 8) square that handleRect promises for an unknown index.
        return {kHandleSide / 2, kHandleSide / 2};
    }
}

QRectF handleRect(const QRectF &crop, int index)
{
    const QPointF centre = handleCentre(crop, index);
    return QRectF(centre.x() - kHandleSide / 2, centre.y() - kHandleSide / 2, kHandleSide, kHandleSide);
}

int handleAt(const QRectF &crop, const QPointF &point)
{
    // Where squares overlap, as on a crop rectangle smaller than two handles, the lowest index
    // wins.
    for (int index = 0; index < kHandleCount; ++index)
        if (handleRect(crop, index).contains(point))
            return index;
    return -1;
}

QRectF anchoredRect(const QRectF &c, int handle)
{
    switch (handle) {
    case 0:
    case 1:
        // Example: c (10, 20, 100, 50) with handle 0 gives (110, 70, -100, -50), the upper right
        // corner as origin.
        return QRectF(c.x() + c.width(), c.y() + c.height(), -c.width(), -c.height());
    case 2:
        return QRectF(c.x() + c.width(), c.y(), -c.width(), c.height());
    case 6:
    case 7:
        return QRectF(c.x(), c.y() + c.height(), c.width(), -c.height());
    default:
        // Handles 3, 4 and 5 already keep the lower left corner fixed, so c serves as it is.
        return c;
    }
}

QRectF draggedRect(
    const QRectF &crop, const QPointF &anchor, const QPointF &pointer, int handle, bool constrain, double aspect)
{
    const Quadrant quadrant = quadrantOf(pointer.x() - anchor.x(), pointer.y() - anchor.y());
    const QRectF base = baseRect(quadrant, anchor, pointer, constrain, aspect);
    return keepEdge(handle, quadrant, base, crop, anchor, pointer);
}

QImage croppedImage(const QImage &source, const Placement &placement, int angle, const QRectF &crop)
{
    const double s = placement.scale;
    const QRectF wanted = crop.normalized();
    // A NaN scale fails s > 0 as well, so only a finite, positive scale and a crop with area go
    // on.
    if (source.isNull() || !(s > 0) || !std::isfinite(s) || !(wanted.width() > 0) || !(wanted.height() > 0))
        return {};
    const int turn = quarterTurn(angle);
    const QRectF shown = shownImageRect(source.size(), placement, turn);
    const QSize turned = turnedSize(source.size(), turn).toSize();
    // QImage rows count down from the top while the editor's y grows upwards, so the row offset is
    // measured from the shown top. With the fit example and crop (22.5, 22.5, 370, 270) this gives
    // (30, 30, 740, 540).
    const QRectF inPixels((wanted.x() - shown.x()) / s, (shown.y() + shown.height() - wanted.y() - wanted.height()) / s,
        wanted.width() / s, wanted.height() / s);
    // Whole pixels, one at least, and never more than the page has.
    const QRect pixels = inPixels.toAlignedRect().intersected(QRect(QPoint(0, 0), turned));
    if (pixels.isEmpty())
        return {};
    // Cut first, then turn only what is kept: never a turned copy of the page.
    const QImage kept = source.copy(unturnedRect(pixels, source.size(), turn));
    // rotate(-turn) in the image's y-down pixels is the same on-screen turn that rotate(turn)
    // makes in the y-up editor, so the result looks as the page is shown.
    return turn ? kept.transformed(QTransform().rotate(-turn)) : kept;
}

} // namespace editorgeometry

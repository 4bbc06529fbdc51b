#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

// The page editor's geometry as pure functions. Every rectangle and point is
// in the editor's own coordinates: origin at the lower left, y growing
// upwards. The widget flips once when it paints and when it reads the pointer.
namespace editorgeometry {

// The margin the fitted image leaves, in total, across and down.
constexpr double kFitMargin = 15;
constexpr double kCropInset = 15;
constexpr double kHandleSide = 8;
// The smallest scale a fitted page is shown at.
constexpr double kMinimumScale = 1e-3;
constexpr int kHandleCount = 8;

// Where and how large the image is drawn.
struct Placement {
    double scale = 1;
    double tx = 0;
    double ty = 0;
};

// Whether a quarter turn of `angle` degrees swaps width and height.
bool swapsSides(int angle);
// The image's size as shown, before scaling: swapped for 90 and 270.
QSizeF turnedSize(const QSizeF &pixels, int angle);
// Shown width over shown height.
double displayScale(const QSizeF &pixels, int angle);
// Fits the turned image into `bounds` less the margin, never enlarging it,
// and centres it; an angle that is no quarter turn keeps `previous` offsets.
Placement fit(const QSizeF &bounds, const QSizeF &pixels, int angle, const Placement &previous = {});
// Image coordinates (pixels, y up) to the editor's.
QTransform imageTransform(const Placement &placement, int angle);
// The rectangle the turned, scaled image covers.
QRectF shownImageRect(const QSizeF &pixels, const Placement &placement, int angle);
// The crop rectangle crop mode starts with: the shown image, centred, inset.
QRectF initialCropRect(const QSizeF &bounds, const QSizeF &pixels, int angle, double scale);

// The 8 x 8 square of handle `index`, centred on its point of the crop
// rectangle: even indexes are corners from the lower left clockwise, odd ones
// the edge middles between them; (0, 0, 8, 8) for any other index.
QRectF handleRect(const QRectF &crop, int index);
QPointF handleCentre(const QRectF &crop, int index);
// The first handle whose square holds `point`, else -1.
int handleAt(const QRectF &crop, const QPointF &point);
// The crop rectangle seen from the corner that stays put while `handle`
// moves: that corner is the origin, width and height may be negative.
QRectF anchoredRect(const QRectF &crop, int handle);
// The crop rectangle after a drag step of `handle` to `pointer`, with the
// anchor the drag began from; `aspect` is the shown width over height.
QRectF draggedRect(
    const QRectF &crop, const QPointF &anchor, const QPointF &pointer, int handle, bool constrain, double aspect);

// The part of `source` under `crop`, as shown (turned by `angle`), at the
// image's own resolution: the rectangle normalised, in whole pixels, one at
// least, clamped to the page; null when nothing of the page is under it.
QImage croppedImage(const QImage &source, const Placement &placement, int angle, const QRectF &crop);

} // namespace editorgeometry

#pragma once

#include <QPointF>
#include <QRectF>

// Geometry of the collection view in its own coordinates: y grows upward and
// the top of the content is at its largest y. Everything here is a pure
// function; the collection view turns the results into widget coordinates in
// one place.
namespace collectiongeometry {

// Whether two rectangles share an area; an empty rectangle meets nothing.
bool rectsIntersect(const QRectF &a, const QRectF &b);
// Whether the point lies in the rectangle, left and bottom edges included,
// right and top edges excluded.
bool pointInRect(const QPointF &point, const QRectF &rect);
bool isZeroRect(const QRectF &rect);

// The frame of the collection view for a content height and the size of the
// scrolled area: never shorter than the area; zero for no or bad content.
QRectF collectionFrame(double contentHeight, double areaWidth, double areaHeight);

// The visible part of a section in the section's own coordinates, from which
// a pinned header takes its place. `sectionFrame` and `visible` are in view
// coordinates; `boundsWidth` is the width of the view.
QRectF headerTrackRect(const QRectF &sectionFrame, const QRectF &visible, double boundsWidth);
// Where a header of `headerHeight` sits inside its section for a track
// rectangle: at the top of the visible part, never below the section's bottom.
QPointF pinnedHeaderOrigin(const QRectF &track, double headerHeight);

// The rubber band spanned from the mouse-down point to the pointer, with a
// positive size whose magnitudes are whole numbers.
QRectF normalizedBand(const QPointF &anchor, const QPointF &pointer);

// The y the visible rectangle moves to so that `item` comes into view by the
// least amount; no value when it is already wholly visible.
bool scrollTargetForItem(const QRectF &visible, const QRectF &item, double *targetY);

// From view coordinates to those of a widget showing the view with its top at
// `scrollTop` points below the content's top: y flips.
QRectF toWidgetRect(const QRectF &viewRect, double frameHeight, double scrollTop);
QPointF toViewPoint(const QPointF &widgetPoint, double frameHeight, double scrollTop);

} // namespace collectiongeometry

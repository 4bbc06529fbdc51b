/*
 * Pure geometry for the collection view, whose coordinates put y upward with the content's top at
 * the largest y. The functions share no state. The collection view calls them for hit testing,
 * sizing its frame, pinning section headers, normalising rubber bands, scrolling items into view,
 * and converting to and from widget coordinates, where y runs downward.
 */
#include "collectionview/CollectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace collectiongeometry {

bool rectsIntersect(const QRectF &a, const QRectF &b)
{
    // Zero or negative sizes never intersect, even inside another rectangle; edges that only touch
    // do not count either, since every test is strict.
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height()
        && b.y() < a.y() + a.height();
}

bool pointInRect(const QPointF &point, const QRectF &rect)
{
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y()
        && point.y() < rect.y() + rect.height();
}

bool isZeroRect(const QRectF &rect)
{
    return rect.x() == 0 && rect.y() == 0 && rect.width() == 0 && rect.height() == 0;
}

QRectF collectionFrame(double contentHeight, double areaWidth, double areaHeight)
{
    if (!std::isfinite(contentHeight) || contentHeight <= 0)
        return {};
    // Content shorter than the area is stretched to fill it: content 300 in an area 500 high gives
    // (0, 0, w, 500), while content 800 gives (0, 300, w, 800).
    const double height = std::max(contentHeight, areaHeight);
    return QRectF(0, height - areaHeight, areaWidth, height);
}

QRectF headerTrackRect(const QRectF &sectionFrame, const QRectF &visible, double boundsWidth)
{
    const double sy = sectionFrame.y(), sMax = sectionFrame.y() + sectionFrame.height();
    const double vy = visible.y(), vMax = visible.y() + visible.height();
    double y = 0;
    double height = 0;
    // There are four cases, depending on whether the visible bottom (vy) lies inside the section
    // and whether the visible top reaches past the section's top. For a section at y 100, height
    // 200, seen through y 150, height 400, the first case gives y 50 and height 150. A section
    // wholly in view gives the whole section from y 0.
    if (vy >= sy && vMax >= sMax) {
        y = vy - sy;
        height = sMax - vy;
    } else if (vy >= sy) {
        y = vy - sy;
        height = visible.height();
    } else if (vMax >= sMax) {
        height = sectionFrame.height();
    } else {
        height = visible.height() - (sy - vy);
    }
    // Height is capped at the section's height and y at zero, so the track stays inside the
    // section.
    height = std::min(height, sectionFrame.height());
    return QRectF(0, std::max(0.0, y), boundsWidth, height);
}

QPointF pinnedHeaderOrigin(const QRectF &track, double headerHeight)
{
    // The header's top meets the track's top. Clamping y at zero keeps a track shorter than the
    // header from pushing it below the section. For a track at y 50, height 150, a header 30 high
    // sits at y 170.
    return QPointF(track.x(), std::max(0.0, track.y() + track.height() - headerHeight));
}

QRectF normalizedBand(const QPointF &anchor, const QPointF &pointer)
{
    // The band starts at the anchor with a signed size. Each quadrant then moves the origin to the
    // pointer and makes the negative side positive, truncated toward zero. For anchor (10, 10) and
    // pointer (4.5, 3), the origin becomes (4.5, 3) and the size 5 by 7.
    QRectF band(anchor, QSizeF(pointer.x() - anchor.x(), pointer.y() - anchor.y()));
    const double width = band.width(), height = band.height();
    if (width > 0 && height < 0) {
        band.setY(pointer.y());
        band.setHeight(std::trunc(std::abs(height)));
    } else if (width < 0 && height < 0) {
        band = QRectF(pointer, QSizeF(std::trunc(std::abs(width)), std::trunc(std::abs(height))));
    } else if (width < 0 && height > 0) {
        band.setX(pointer.x());
        band.setWidth(std::trunc(std::abs(width)));
    }
    return band;
}

bool scrollTargetForItem(const QRectF &visible, const QRectF &item, double *targetY)
{
    // An item reaching below the visible bottom lines the bottom up with the item's bottom; this
    // is checked first, so it wins when the item is taller than the view. Visible (0, 100, w, 300)
    // with the item at y 50 gives target 50.
    if (visible.y() > item.y()) {
        *targetY = item.y();
        return true;
    }
    if (item.y() + item.height() > visible.y() + visible.height()) {
        *targetY = item.y() + item.height() - visible.height();
        return true;
    }
    return false;
}

QRectF toWidgetRect(const QRectF &viewRect, double frameHeight, double scrollTop)
{
    // The widget's top edge is the view rectangle's top, measured down from the frame's top, minus
    // the scroll. For frame 1000, a rectangle at y 900 height 50, and scroll 20, the top is 1000 -
    // 950 - 20 = 30.
    const double top = frameHeight - (viewRect.y() + viewRect.height()) - scrollTop;
    return QRectF(viewRect.x(), top, viewRect.width(), viewRect.height());
}

QPointF toViewPoint(const QPointF &widgetPoint, double frameHeight, double scrollTop)
{
    // The same flip applies to a point: widget y 30, with frame 1000 and scroll 20, is view y 950.
    return QPointF(widgetPoint.x(), frameHeight - scrollTop - widgetPoint.y());
}

} // namespace collectiongeometry

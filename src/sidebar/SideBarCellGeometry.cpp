#include "sidebar/SideBarCellGeometry.h"

#include <algorithm>
#include <cmath>

namespace sidebar {

namespace {

// What a part moves by: with a taller list the scroller's width to the left,
// given back in part when the scroller only floats over the rows; with a
// list that fits, floating scrollers leave some parts a little more room.
struct PartShift {
    double tallerOverlay;
    double fitsOverlay;
};

PartShift partShift(SideBarCellPart part)
{
    switch (part) {
    case SideBarCellPart::TitleLimit:
        return {12, 8};
    case SideBarCellPart::Control:
        return {12, 4};
    case SideBarCellPart::Warning:
        return {8, 0};
    case SideBarCellPart::Badge:
        return {16, 8};
    }
    return {0, 0};
}

double rightEdge(const QRectF &frame)
{
    return frame.x() + frame.width();
}

// The badge's left edge before rounding.
double badgeLeft(const QRectF &frame, double measuredTextWidth, const SideBarScroller &scroller)
{
    return rightEdge(frame) - (badgeTextWidth(measuredTextWidth) + kBadgePadding) - kBadgeRightMargin
        + scrollerShift(SideBarCellPart::Badge, scroller);
}

// The y of an image of `height` whose lower edge sits `below` under the
// middle of the row, rounded up as the row's half may be a half point.
double lowerEdgeAligned(const QRectF &frame, double height, double extra)
{
    return frame.y() + std::ceil((frame.height() + kIconSize) / 2) + extra - height;
}

} // namespace

double scrollerShift(SideBarCellPart part, const SideBarScroller &scroller)
{
    if (!scroller.present)
        return 0;
    const PartShift shift = partShift(part);
    if (scroller.taller)
        return -scroller.width + (scroller.overlay ? shift.tallerOverlay : 0);
    return scroller.overlay ? shift.fitsOverlay : 0;
}

double badgeTextWidth(double measuredTextWidth)
{
    return std::max(kBadgeMinimumTextWidth, measuredTextWidth);
}

QRectF titleRect(
    const QRectF &bounds, bool hasImage, qint64 number, double measuredBadgeWidth, const SideBarScroller &scroller)
{
    double x = bounds.x();
    double width = bounds.width();
    if (hasImage) {
        x += kTitleIconRoom;
        width -= kTitleIconRoom;
    }
    if (number > 0) {
        const double limit = bounds.x() + bounds.width() - (badgeTextWidth(measuredBadgeWidth) + kBadgePadding)
            - kBadgeRightMargin + scrollerShift(SideBarCellPart::TitleLimit, scroller);
        width = limit - (2 + x);
    }
    return QRectF(x, bounds.y(), std::max(0.0, width), bounds.height());
}

// The line's box is centred where the row's icon is (one point under the
// row's middle), so the letters stand level with the icon.
QRectF titleTextRect(const QRectF &titleRect, double textHeight)
{
    const double y = titleRect.y() + std::round((titleRect.height() - textHeight) / 2) + 1;
    return QRectF(titleRect.x(), y, titleRect.width(), textHeight);
}

QRectF iconRect(const QRectF &frame)
{
    return QRectF(frame.x() + kIconInset, lowerEdgeAligned(frame, kIconSize, 1), kIconSize, kIconSize);
}

QRectF badgeRect(const QRectF &frame, double measuredTextWidth, const SideBarScroller &scroller)
{
    const double left = std::round(badgeLeft(frame, measuredTextWidth, scroller));
    const double width = std::round(badgeTextWidth(measuredTextWidth) + kBadgePadding);
    return QRectF(left, frame.y() + frame.height() / 2 - kBadgeHeight / 2, width, kBadgeHeight);
}

QRectF badgeTextRect(const QRectF &frame, double measuredTextWidth, double textHeight, const SideBarScroller &scroller)
{
    const double left = badgeLeft(frame, measuredTextWidth, scroller) + kBadgePadding / 2;
    return QRectF(
        left, frame.y() + frame.height() / 2 - textHeight / 2 - 1, badgeTextWidth(measuredTextWidth), textHeight);
}

QRectF warningRect(const QRectF &frame, const QSizeF &imageSize, const SideBarScroller &scroller)
{
    const double x = rightEdge(frame) - 11 + scrollerShift(SideBarCellPart::Warning, scroller);
    return QRectF(QPointF(x, lowerEdgeAligned(frame, imageSize.height(), 0)), imageSize);
}

QPointF spinnerOrigin(const QRectF &frame, const SideBarScroller &scroller)
{
    return QPointF(rightEdge(frame) - kSpinnerSize + scrollerShift(SideBarCellPart::Control, scroller), frame.y() + 5);
}

QPointF rightButtonOrigin(const QRectF &frame, const SideBarScroller &scroller)
{
    return QPointF(
        rightEdge(frame) - kRightButtonSize + scrollerShift(SideBarCellPart::Control, scroller), frame.y() + 8);
}

QRectF triangleButtonRect(const QRectF &cellFrame)
{
    return QRectF(cellFrame.x() - 9, cellFrame.y() + 8, kTriangleSize, kTriangleSize);
}

} // namespace sidebar

#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where the parts of a side-bar row go: icon, title, badge, warning, spinner,
// add button and disclosure triangle, worked out from the row's frame alone
// (y down), so that the drawing code only paints what these place.
namespace sidebar {

// The vertical scroller of the scroll view around the side bar, as the row
// layout needs it. `present` is false when the rows never lie under it.
struct SideBarScroller {
    bool present = false;
    // The rows are taller than the scroll view shows.
    bool taller = false;
    // Scrollers float over the content and show only while scrolling.
    bool overlay = false;
    double width = 0;
};

// The row parts whose distance from the right edge follows the scroller.
enum class SideBarCellPart { TitleLimit, Control, Warning, Badge };

// How far that part moves right (negative: left) for that scroller.
double scrollerShift(SideBarCellPart part, const SideBarScroller &scroller);

constexpr double kIconSize = 16;
constexpr double kIconInset = 3;
constexpr double kTitleIconRoom = 22;
// A section header's title starts this far in, clear of the side bar's edge.
constexpr double kHeaderTitleInset = 8;
constexpr double kBadgeMinimumTextWidth = 12;
constexpr double kBadgePadding = 8;
constexpr double kBadgeRightMargin = 4;
constexpr double kBadgeHeight = 16;
constexpr double kBadgeCornerRadius = 3;
constexpr double kTriangleSize = 10;
constexpr double kSpinnerSize = 16;
constexpr double kRightButtonSize = 12;

// The width of the badge's text area: the text, but never under 12.
double badgeTextWidth(double measuredTextWidth);

// The title's rectangle in `bounds`. A count above 0 keeps the badge's room
// free even while badges are switched off, so titles do not jump when the
// setting changes. `measuredBadgeWidth` is the count's text width.
QRectF titleRect(
    const QRectF &bounds, bool hasImage, qint64 number, double measuredBadgeWidth, const SideBarScroller &scroller);

// Where the title text of `textHeight` is drawn inside the title rectangle.
QRectF titleTextRect(const QRectF &titleRect, double textHeight);

// The 16 x 16 icon at the left of the row, a little below the middle.
QRectF iconRect(const QRectF &frame);

// The rounded badge fill and the text inside it.
QRectF badgeRect(const QRectF &frame, double measuredTextWidth, const SideBarScroller &scroller);
QRectF badgeTextRect(const QRectF &frame, double measuredTextWidth, double textHeight, const SideBarScroller &scroller);

// The missing-folder mark of `imageSize`, at the right edge.
QRectF warningRect(const QRectF &frame, const QSizeF &imageSize, const SideBarScroller &scroller);

// Top-left corners of the busy spinner and of the add button.
QPointF spinnerOrigin(const QRectF &frame, const SideBarScroller &scroller);
QPointF rightButtonOrigin(const QRectF &frame, const SideBarScroller &scroller);

// The disclosure triangle, left of the icon in the indentation; clicks are
// hit-tested against the same rectangle.
QRectF triangleButtonRect(const QRectF &cellFrame);

} // namespace sidebar

#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>

// The arithmetic of a section's layout, in the section's own coordinates (y
// grows upward, origin at the section's lower left): where an item goes, how
// tall a section is, and which items meet a rectangle or a point, found from
// rows and columns rather than by visiting the items.
namespace sectionlayout {

// Everything a grid or list layout reads from its layout manager.
struct Metrics {
    double itemWidth = 0;
    double itemHeight = 0;
    double wSpacing = 0;
    double hSpacing = 0;
    double marginMinX = 0;
    double marginMaxX = 0;
    double marginMinY = 0;
    double marginMaxY = 0;
    double headerHeight = 0;
    double bottomHeight = 0;
    double layoutWidth = 0;
    bool autoWSpacing = true;
};

// Columns of a grid, at least 1.
qint64 gridColumnCount(const Metrics &m);
QRectF gridItemRect(const Metrics &m, qint64 index, double sectionHeight);
// An empty section is as tall as one row.
double gridContentHeight(const Metrics &m, qint64 count);

// Full-width rows stacked from the top under the header.
QRectF listItemRect(const Metrics &m, qint64 index, double sectionHeight);
// An empty section is just its header.
double listContentHeight(const Metrics &m, qint64 count);

using ItemRect = std::function<QRectF(qint64)>;

// Items laid out in rows of `columns`, row 0 at the top; `rowTop(r)` is the y
// of row r's items and `rowHeight` their height. The answers are those of a
// scan from item 0 that stops at the first row wholly below the rectangle,
// reached by arithmetic and confirmed with the exact rectangles of `rectOf`.
struct Rows {
    qint64 columns = 1;
    double firstRowY = 0;
    double rowStep = 0;
    double rowHeight = 0;
};

Rows gridRows(const Metrics &m, double sectionHeight);
Rows listRows(const Metrics &m, double sectionHeight);

// Ascending indexes of the items below `count` whose rectangle meets `rect`.
QList<qint64> itemsInRect(const Rows &rows, qint64 count, const QRectF &rect, const ItemRect &rectOf);
// The first item whose rectangle holds the point, or -1.
qint64 itemAtPoint(const Rows &rows, qint64 count, const QPointF &point, const ItemRect &rectOf);

// The same answers by visiting every item from 0, for layouts whose rows do
// not step downward.
QList<qint64> scanItemsInRect(qint64 count, const QRectF &rect, const ItemRect &rectOf);
qint64 scanItemAtPoint(qint64 count, const QPointF &point, const ItemRect &rectOf);

} // namespace sectionlayout

/*
 * Turns a layout's metrics into item rectangles and section heights, then finds the items that
 * meet a rectangle or contain a point. Grid and list rectangles are placed from the section's top
 * downward, with row 0 highest. `gridRows` and `listRows` condense that placement into a `Rows`.
 * `itemsInRect` and `itemAtPoint` use the `Rows` to compute a narrow run of candidate rows and
 * test only their items through `rectOf`. A `Rows` that does not step downward falls back to the
 * linear scans.
 */
#include "collectionview/SectionLayout.h"

#include "collectionview/CollectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace sectionlayout {

using collectiongeometry::isZeroRect;
using collectiongeometry::pointInRect;
using collectiongeometry::rectsIntersect;

qint64 gridColumnCount(const Metrics &m)
{
    const double avail = m.layoutWidth - (m.marginMaxX + m.marginMinX);
    // Example: width 1000, margins 20 and 20, item width 150, spacing 10. That gives 960 / 160,
    // which is 6 columns.
    const double columns = std::trunc(avail / (m.itemWidth + m.wSpacing));
    // A non-finite or non-positive quotient (no width, no item size) is one column.
    if (!std::isfinite(columns) || columns < 1)
        return 1;
    // The cap keeps a tiny item size from overflowing the integer.
    return qint64(std::min(columns, 1e9));
}

QRectF gridItemRect(const Metrics &m, qint64 index, double sectionHeight)
{
    const double avail = m.layoutWidth - (m.marginMaxX + m.marginMinX);
    const qint64 columns = gridColumnCount(m);
    // Automatic spacing shares the leftover width among columns + 1 gaps, the outer two included.
    // With the numbers above, (960 − 900) / 7 ≈ 8.57. Column 2 then lands at trunc(20 + 3·8.57 +
    // 300) = 345.
    const double gap = m.autoWSpacing ? (avail - double(columns) * m.itemWidth) / double(columns + 1) : m.wSpacing;
    const qint64 row = index / columns;
    const qint64 column = index % columns;
    // A tile wider than the room (a narrow view, large thumbnails) makes the
    // gap negative and is centred over the margins, but never past the view's
    // left edge: its left edge stays in view.
    const double x = std::max(0.0, std::trunc(m.marginMinX + double(column + 1) * gap + double(column) * m.itemWidth));
    // y is measured upward, so rows are counted down from below the top margin and header.
    // Example: section 500, margins 10 and 10, header 30, item 100, spacing 10. Row 0 is at 10 +
    // 500 − 40 − 100 = 370, and row 1 at 260.
    const double y = m.marginMinY
        + (sectionHeight - (m.marginMaxY + m.headerHeight)
            - (double(row) * m.itemHeight + m.hSpacing * double(row) + m.itemHeight));
    return QRectF(x, y, m.itemWidth, m.itemHeight);
}

double gridContentHeight(const Metrics &m, qint64 count)
{
    const qint64 columns = gridColumnCount(m);
    // This rounds the row count up. For 13 items in 6 columns it gives 2, then 3. Zero items give
    // 0 rows, which the next test turns into 1.
    qint64 rows = count / columns;
    if (columns < count && count % columns != 0)
        ++rows;
    if (columns > count || rows == 0)
        rows = 1;
    return m.hSpacing * double(rows - 1) + m.itemHeight * double(rows) + (m.marginMinY + m.marginMaxY)
        + (m.headerHeight + m.bottomHeight);
}

QRectF listItemRect(const Metrics &m, qint64 index, double sectionHeight)
{
    // List rows have no spacing between them. Row index sits (index + 1) item heights below the
    // header, and row 0 is highest.
    const double y = sectionHeight - (double(index + 1) * m.itemHeight + m.marginMaxY + m.headerHeight) + m.marginMinY;
    return QRectF(0, y, m.layoutWidth, m.itemHeight);
}

double listContentHeight(const Metrics &m, qint64 count)
{
    return double(std::max<qint64>(count, 0)) * m.itemHeight + m.marginMinY + m.marginMaxY + m.headerHeight
        + m.bottomHeight;
}

Rows gridRows(const Metrics &m, double sectionHeight)
{
    Rows rows;
    rows.columns = gridColumnCount(m);
    // Row r lies at firstRowY − r·rowStep. This holds only because the grid's rows step by exactly
    // itemHeight + hSpacing.
    rows.firstRowY = gridItemRect(m, 0, sectionHeight).y();
    rows.rowStep = m.itemHeight + m.hSpacing;
    rows.rowHeight = m.itemHeight;
    return rows;
}

Rows listRows(const Metrics &m, double sectionHeight)
{
    Rows rows;
    rows.firstRowY = listItemRect(m, 0, sectionHeight).y();
    rows.rowStep = m.itemHeight;
    rows.rowHeight = m.itemHeight;
    return rows;
}

namespace {

bool rowsStepDown(const Rows &rows)
{
    // Without a positive step and height and finite positions, the row arithmetic below could
    // divide by zero or yield NaN, so callers scan instead.
    return rows.columns >= 1 && rows.rowHeight > 0 && rows.rowStep > 0 && std::isfinite(rows.firstRowY)
        && std::isfinite(rows.rowStep);
}

// Row indexes that may meet the band [low, high), one row of slack on each
// side for rounding; the exact rectangles decide.
std::pair<qint64, qint64> candidateRows(const Rows &rows, qint64 lastRow, double low, double high)
{
    const auto clampRow = [lastRow](double row) {
        if (!(row > 0))
            return qint64(0);
        return row >= double(lastRow) ? lastRow : qint64(row);
    };
    // Row r meets the band when its bottom, firstRowY − r·step, is at most high, and its top is at
    // least low. Example: firstRowY 370, step 110, height 100, band [200, 300]. That gives
    // floor(70/110) − 1 = −1, clamped to 0, and ceil(270/110) + 1 = 4, clamped to lastRow. A NaN
    // falls to row 0.
    const qint64 first = clampRow(std::floor((rows.firstRowY - high) / rows.rowStep) - 1);
    const qint64 last = clampRow(std::ceil((rows.firstRowY + rows.rowHeight - low) / rows.rowStep) + 1);
    return {first, last};
}

} // namespace

QList<qint64> scanItemsInRect(qint64 count, const QRectF &rect, const ItemRect &rectOf)
{
    QList<qint64> found;
    for (qint64 i = 0; i < count; ++i) {
        const QRectF r = rectOf(i);
        // The scan ends at the first rectangle that `isZeroRect` accepts, as well as after the
        // first item whose top lies under the query rectangle's bottom.
        if (isZeroRect(r))
            break;
        if (rectsIntersect(r, rect))
            found.append(i);
        if (rect.y() > r.y() + r.height())
            break;
    }
    return found;
}

qint64 scanItemAtPoint(qint64 count, const QPointF &point, const ItemRect &rectOf)
{
    for (qint64 i = 0; i < count; ++i)
        if (pointInRect(point, rectOf(i)))
            return i;
    return -1;
}

QList<qint64> itemsInRect(const Rows &rows, qint64 count, const QRectF &rect, const ItemRect &rectOf)
{
    if (count <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return {};
    if (!rowsStepDown(rows))
        return scanItemsInRect(count, rect, rectOf);
    // Rows are visited in ascending order and indexes within each row ascend, so the result is in
    // ascending order. The last row may be partly filled, which `end` accounts for.
    const qint64 lastRow = (count - 1) / rows.columns;
    const auto [first, last] = candidateRows(rows, lastRow, rect.y(), rect.y() + rect.height());
    QList<qint64> found;
    for (qint64 row = first; row <= last; ++row) {
        const qint64 begin = row * rows.columns;
        const qint64 end = std::min(count, begin + rows.columns);
        for (qint64 i = begin; i < end; ++i)
            if (rectsIntersect(rectOf(i), rect))
                found.append(i);
    }
    return found;
}

qint64 itemAtPoint(const Rows &rows, qint64 count, const QPointF &point, const ItemRect &rectOf)
{
    if (count <= 0)
        return -1;
    if (!rowsStepDown(rows))
        return scanItemAtPoint(count, point, rectOf);
    const qint64 lastRow = (count - 1) / rows.columns;
    const auto [first, last] = candidateRows(rows, lastRow, point.y(), point.y());
    for (qint64 row = first; row <= last; ++row) {
        const qint64 begin = row * rows.columns;
        const qint64 end = std::min(count, begin + rows.columns);
        for (qint64 i = begin; i < end; ++i)
            if (pointInRect(point, rectOf(i)))
                return i;
    }
    return -1;
}

} // namespace sectionlayout

/*
 * Turns a subclass's virtual sizes, spacings and margins, plus the stored layout width and
 * auto-spacing flag, into a sectionlayout::Metrics snapshot, and passes it to the sectionlayout
 * functions. isListLayout picks the list or grid variant of each function. Every query builds a
 * fresh Metrics, so overrides are read again on each call. Hit tests combine the row structure
 * from rows() with an item-rect function of the same variant, so the two always agree on geometry.
 */
#include "collectionview/QWSectionContentLayoutManager.h"

sectionlayout::Metrics QWSectionContentLayoutManager::metrics() const
{
    sectionlayout::Metrics m;
    const QSizeF size = itemViewSize();
    m.itemWidth = size.width();
    m.itemHeight = size.height();
    m.wSpacing = itemViewWSpacing();
    m.hSpacing = itemViewHSpacing();
    m.marginMinX = itemViewMarginMinX();
    m.marginMaxX = itemViewMarginMaxX();
    m.marginMinY = itemViewMarginMinY();
    m.marginMaxY = itemViewMarginMaxY();
    m.headerHeight = sectionHeaderViewHeight();
    m.bottomHeight = sectionBottomViewHeight();
    m.layoutWidth = layoutWidth_;
    m.autoWSpacing = autoWSpacing_;
    return m;
}

double QWSectionContentLayoutManager::contentHeightWithItemCount(qint64 count) const
{
    const sectionlayout::Metrics m = metrics();
    return isListLayout() ? sectionlayout::listContentHeight(m, count) : sectionlayout::gridContentHeight(m, count);
}

QRectF QWSectionContentLayoutManager::itemRectOfIndex(qint64 index, double containerHeight) const
{
    const sectionlayout::Metrics m = metrics();
    return isListLayout() ? sectionlayout::listItemRect(m, index, containerHeight)
                          : sectionlayout::gridItemRect(m, index, containerHeight);
}

qint64 QWSectionContentLayoutManager::itemViewColWithContainerHeight(double) const
{
    // The column count uses the grid formula even when isListLayout is true, and the height
    // argument is not read.
    return sectionlayout::gridColumnCount(metrics());
}

sectionlayout::Rows QWSectionContentLayoutManager::rows(const sectionlayout::Metrics &m, double containerHeight) const
{
    return isListLayout() ? sectionlayout::listRows(m, containerHeight) : sectionlayout::gridRows(m, containerHeight);
}

sectionlayout::ItemRect QWSectionContentLayoutManager::itemRectFunction(
    const sectionlayout::Metrics &m, double containerHeight) const
{
    if (isListLayout())
        return [m, containerHeight](qint64 i) { return sectionlayout::listItemRect(m, i, containerHeight); };
    return [m, containerHeight](qint64 i) { return sectionlayout::gridItemRect(m, i, containerHeight); };
}

QList<qint64> QWSectionContentLayoutManager::itemIndexesInRect(
    const QRectF &rect, qint64 count, double containerHeight) const
{
    const sectionlayout::Metrics m = metrics();
    const sectionlayout::ItemRect rectOf = itemRectFunction(m, containerHeight);
    return sectionlayout::itemsInRect(rows(m, containerHeight), count, rect, rectOf);
}

qint64 QWSectionContentLayoutManager::itemIndexAtPoint(const QPointF &point, qint64 count, double containerHeight) const
{
    const sectionlayout::Metrics m = metrics();
    const sectionlayout::ItemRect rectOf = itemRectFunction(m, containerHeight);
    return sectionlayout::itemAtPoint(rows(m, containerHeight), count, point, rectOf);
}

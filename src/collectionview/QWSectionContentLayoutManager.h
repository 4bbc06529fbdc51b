#pragma once

#include "collectionview/SectionLayout.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The grid layout of one section: turns an item's index into its rectangle
// and a number of items into the section's height, in the section's own
// coordinates. Subclasses answer the margins and sizes; every computation
// reads them through the virtual members.
class QWSectionContentLayoutManager {
public:
    QWSectionContentLayoutManager() = default;
    virtual ~QWSectionContentLayoutManager() = default;
    QWSectionContentLayoutManager(const QWSectionContentLayoutManager &) = delete;
    QWSectionContentLayoutManager &operator=(const QWSectionContentLayoutManager &) = delete;

    virtual double itemViewMarginMinX() const { return 10; }
    virtual double itemViewMarginMaxX() const { return 10; }
    virtual double itemViewMarginMinY() const { return 5; }
    virtual double itemViewMarginMaxY() const { return 10; }
    virtual double itemViewWSpacing() const { return 10; }
    virtual double itemViewHSpacing() const { return 10; }
    virtual QSizeF itemViewSize() const { return {100, 100}; }
    virtual double sectionHeaderViewHeight() const { return 0; }
    virtual double sectionBottomViewHeight() const { return 0; }
    // Full-width rows instead of a grid.
    virtual bool isListLayout() const { return false; }

    double contentHeightWithItemCount(qint64 count) const;
    QRectF itemRectOfIndex(qint64 index, double containerHeight) const;
    // The height is not used: columns depend on the width alone.
    qint64 itemViewColWithContainerHeight(double containerHeight) const;

    // Ascending indexes of the items below `count` whose rectangles meet
    // `rect` (section coordinates), from the rows and columns it covers.
    QList<qint64> itemIndexesInRect(const QRectF &rect, qint64 count, double containerHeight) const;
    // The item whose rectangle holds the point, or -1.
    qint64 itemIndexAtPoint(const QPointF &point, qint64 count, double containerHeight) const;

    double layoutWidth() const { return layoutWidth_; }
    void setLayoutWidth(double width) { layoutWidth_ = width; }
    bool autoWSpacing() const { return autoWSpacing_; }
    void setAutoWSpacing(bool automatic) { autoWSpacing_ = automatic; }

    sectionlayout::Metrics metrics() const;

private:
    sectionlayout::Rows rows(const sectionlayout::Metrics &m, double containerHeight) const;
    sectionlayout::ItemRect itemRectFunction(const sectionlayout::Metrics &m, double containerHeight) const;

    double layoutWidth_ = 0;
    bool autoWSpacing_ = true;
};

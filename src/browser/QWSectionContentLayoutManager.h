#pragma once

#include "browser/SectionLayout.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QWViewSizeManager;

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

// A layout manager sized by the view-size settings: the item size and the
// upper margin follow them, and list mode stacks full-width rows.
class QWViewSizeLayoutManager : public QWSectionContentLayoutManager {
public:
    double itemViewMarginMinY() const override;
    double itemViewMarginMaxY() const override;
    QSizeF itemViewSize() const override;
    bool isListLayout() const override;

protected:
    // `sizes` must outlive the manager; null means the shared settings.
    explicit QWViewSizeLayoutManager(const QWViewSizeManager *sizes);

private:
    const QWViewSizeManager &sizes() const;
    const QWViewSizeManager *sizes_;
};

// The layout of titled sections: a 26-point header above the items.
class QWDefaultSectionLayoutManager : public QWViewSizeLayoutManager {
public:
    explicit QWDefaultSectionLayoutManager(const QWViewSizeManager *sizes = nullptr);
    double sectionHeaderViewHeight() const override { return 26; }
};

// The layout of the one untitled section of lists and tiles.
class QWNotTitleLayoutManager : public QWViewSizeLayoutManager {
public:
    explicit QWNotTitleLayoutManager(const QWViewSizeManager *sizes = nullptr);
};

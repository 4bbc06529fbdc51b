#pragma once

#include "collectionview/QWSectionContentLayoutManager.h"

class QWViewSizeManager;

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

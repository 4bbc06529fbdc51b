/*
 * Supplies item size and vertical margins from view-size settings. These come from the manager
 * given, or from the shared one when none is. List mode gives no margins; the two subclasses only
 * pass the settings on.
 */
#include "browser/QWViewSizeLayoutManager.h"

#include "browserdata/QWViewSizeManager.h"

QWViewSizeLayoutManager::QWViewSizeLayoutManager(const QWViewSizeManager *sizes)
    : sizes_(sizes)
{
}

const QWViewSizeManager &QWViewSizeLayoutManager::sizes() const
{
    // Asked on each call, so a null pointer always follows the shared settings.
    return sizes_ ? *sizes_ : QWViewSizeManager::viewSizeManager();
}

double QWViewSizeLayoutManager::itemViewMarginMinY() const
{
    // Outside list mode the lower margin is a fixed 5.
    return sizes().isListMode() ? 0 : 5;
}

double QWViewSizeLayoutManager::itemViewMarginMaxY() const
{
    return sizes().isListMode() ? 0 : sizes().marginMaxY();
}

QSizeF QWViewSizeLayoutManager::itemViewSize() const
{
    return sizes().itemSize();
}

bool QWViewSizeLayoutManager::isListLayout() const
{
    return sizes().isListMode();
}

QWDefaultSectionLayoutManager::QWDefaultSectionLayoutManager(const QWViewSizeManager *sizes)
    : QWViewSizeLayoutManager(sizes)
{
}

QWNotTitleLayoutManager::QWNotTitleLayoutManager(const QWViewSizeManager *sizes)
    : QWViewSizeLayoutManager(sizes)
{
}

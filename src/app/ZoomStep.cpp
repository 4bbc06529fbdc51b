/*
 * Zooms the view's items through the shared view-size manager. A changed scale reloads the view
 * and puts its selection back, then a single-shot timer marks items and redraws the visible area.
 */
#include "app/ZoomStep.h"

#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"

ZoomStep::ZoomStep(QWCollectionView *view, QObject *parent)
    : QObject(parent)
    , view_(view)
{
    updateThumbTimer_.setSingleShot(true);
    updateThumbTimer_.setInterval(kThumbnailDelayMilliseconds);
    connect(&updateThumbTimer_, &QTimer::timeout, this, &ZoomStep::onUpdateThumbTimer);
}

double ZoomStep::currentScale() const
{
    return QWViewSizeManager::viewSizeManager().itemScale();
}

bool ZoomStep::setScale(double scale)
{
    QWViewSizeManager &sizes = QWViewSizeManager::viewSizeManager();
    const double before = sizes.itemScale();
    sizes.setItemScale(scale);
    // The scale is compared after it is set, so a value the manager leaves as it was skips the
    // reload, the timer and the signal.
    if (sizes.itemScale() == before)
        return false;
    if (view_) {
        const QList<QWSectionIndexSet> selected = view_->selectedIndexs();
        view_->reloadData();
        view_->selectItemIndexWithSectionIndexSets(selected);
    }
    // Restarting an active timer delays the one thumbnail pass until the steps stop.
    updateThumbTimer_.start();
    emit scaleChanged(sizes.itemScale());
    return true;
}

void ZoomStep::onUpdateThumbTimer()
{
    if (markItems_)
        markItems_();
    if (view_)
        view_->updateDisplayWithRect(view_->visibleRect());
}

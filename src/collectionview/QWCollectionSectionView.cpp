/*
 * Manages a section as a plain object holding its frame, its item views and an owned header widget
 * that the collection view positions. Items join through addSubview, which first detaches them
 * from any earlier section, and leave through their own removeFromSuperview. The header is hidden
 * whenever the section is detached or has no collection view. It is placed again after every
 * change of frame, header origin, attachment or header.
 */
#include "collectionview/QWCollectionSectionView.h"

#include "collectionview/CollectionGeometry.h"
#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionView.h"

#include <QPainter>
#include <QWidget>

QWCollectionSectionView::QWCollectionSectionView(QObject *parent)
    : QObject(parent)
{
}

QWCollectionSectionView::~QWCollectionSectionView()
{
    // Clears each item's back pointer so that items outliving the section never call into it.
    for (QWCollectionItemView *item : std::as_const(itemViews_))
        item->superview_ = nullptr;
    delete headerView_;
}

void QWCollectionSectionView::setFrame(const QRectF &frame)
{
    frame_ = frame;
    placeHeader();
}

void QWCollectionSectionView::setHeaderView(QWidget *header)
{
    if (header == headerView_)
        return;
    // The old header is deleted, so callers must not keep it. The new one starts hidden, and
    // placeHeader keeps it hidden while the section is detached.
    delete headerView_;
    headerView_ = header;
    if (headerView_)
        headerView_->setVisible(false);
    placeHeader();
}

void QWCollectionSectionView::setHeaderOrigin(const QPointF &origin)
{
    headerOrigin_ = origin;
    placeHeader();
}

void QWCollectionSectionView::trackHeaderViewWithVisibleRect(const QRectF &track)
{
    if (!headerView_)
        return;
    // The track is the section's visible part, as headerTrackRect gives it; the header moves to
    // the track's top.
    setHeaderOrigin(collectiongeometry::pinnedHeaderOrigin(track, headerView_->height()));
    headerView_->update();
}

void QWCollectionSectionView::addSubview(QWCollectionItemView *item)
{
    if (item->superview_ == this)
        return;
    if (item->superview_)
        item->superview_->removeSubview(item);
    item->superview_ = this;
    // Prepending puts later items first in subviews(). Raising the header keeps it above the item
    // widgets.
    itemViews_.prepend(item);
    if (collectionView_)
        collectionView_->placeItemView(item);
    if (headerView_)
        headerView_->raise();
}

void QWCollectionSectionView::removeSubview(QWCollectionItemView *item)
{
    itemViews_.removeOne(item);
}

void QWCollectionSectionView::setAttached(bool attached)
{
    attached_ = attached;
    placeHeader();
}

void QWCollectionSectionView::removeFromSuperview()
{
    // Iterates a copy because each item's removeFromSuperview removes it from itemViews_ during
    // the loop.
    const QList<QWCollectionItemView *> items = itemViews_;
    for (QWCollectionItemView *item : items)
        item->removeFromSuperview();
    setAttached(false);
}

void QWCollectionSectionView::placeHeader()
{
    if (!headerView_)
        return;
    if (!attached_ || !collectionView_) {
        headerView_->setVisible(false);
        return;
    }
    collectionView_->placeSectionHeader(this);
}

void QWCollectionSectionView::paint(QPainter &painter, const QRectF &rect)
{
    // A placeholder that every concrete section replaces.
    painter.fillRect(rect, Qt::red);
}

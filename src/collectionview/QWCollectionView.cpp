/*
 * Keeps child widgets only for the sections and items that meet the visible rectangle, asking the
 * delegate for views and geometry and the data source for counts, objects and the selection after
 * a reload. refreshViewFrame caches each section's rect, applyFrame stores the content frame and
 * sizes the scroll bar, and synchronizedViewContentBoundsDidChange then displays what is visible
 * and recycles the rest. The same pass runs after a scroll, a resize or a layout change. Views
 * leaving the screen go into per-class pools keyed by their runtime type name, or are deleted once
 * a pool is full. View coordinates grow upward from the content's bottom, and the scroll bar value
 * counts points down from the content's top.
 */
#include "collectionview/QWCollectionView.h"

#include "collectionview/CollectionGeometry.h"
#include "collectionview/QWCollectionDrawRectView.h"
#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionSectionView.h"
#include "collectionview/QWSectionContentLayoutManager.h"

#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

using collectiongeometry::rectsIntersect;

namespace {

// Each of x, y, width and height is rounded on its own, so (0.4, 1.6, 10.4, 5.5) becomes (0, 2,
// 10, 6): the right edge comes from the rounded width, not from the rounded right.
QRect roundedRect(const QRectF &rect)
{
    return QRect(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
}

// The scroll bar counts points in an int: content beyond that cannot be
// reached, but nothing breaks.
int scrollRange(double frameHeight, double viewportHeight)
{
    // Example: a frame of 1000.7 in a viewport of 600 gives 400. The negated test also sends NaN
    // to 0, and the INT_MAX cap keeps an out-of-range double from being converted to int.
    const double range = std::floor(frameHeight - viewportHeight);
    if (!(range > 0))
        return 0;
    return range >= double(INT_MAX) ? INT_MAX : int(range);
}

// The ring that shows the view has the keyboard: over the viewport and the
// item views in it, letting the mouse and drops through.
class FocusRing : public QWidget {
public:
    // It is transparent to the mouse and takes no focus, so clicks reach the viewport and the
    // keyboard stays with the collection view.
    explicit FocusRing(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // A little inside the view: the panes' dividers and the window's
        // edge lie over its own edges.
        drawFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), palette());
    }
};

} // namespace

// Save and restore leave the caller's painter as it was. The ring is a 2-point pen in the
// palette's highlight colour at 80% opacity, with no fill. The default radius of 0 gives square
// corners.
void drawFocusRing(QPainter &painter, const QRectF &rect, const QPalette &palette, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette.color(QPalette::Highlight);
    ring.setAlphaF(0.8f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.restore();
}

// Mouse tracking lets moves reach the viewport without a button held, and drops are taken on the
// viewport, not on the scroll area. The timer only ticks autoscrollStep every
// kAutoscrollMilliseconds while something starts it.
QWCollectionView::QWCollectionView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    verticalScrollBar()->setSingleStep(20);
    autoscrollTimer_.setInterval(kAutoscrollMilliseconds);
    connect(&autoscrollTimer_, &QTimer::timeout, this, &QWCollectionView::autoscrollStep);
}

QWCollectionView::~QWCollectionView() = default;

// ---- Frame -------------------------------------------------------------

QRectF QWCollectionView::refreshViewFrame()
{
    // Without both sources the frame is an empty rect of height 0, so the data source is only read
    // below once both are set. A frame of no height clears the section cache and returns an empty
    // rect; visibleRect and scrollToViewY then treat the view as showing nothing.
    const QSizeF area = viewport()->size();
    const QRectF frame = dataSource_ && delegate_
        ? collectiongeometry::collectionFrame(delegate_->collectionViewContentHeight(this), area.width(), area.height())
        : QRectF();
    if (frame.height() <= 0) {
        sectionCacheFrames_.clear();
        return {};
    }
    // A negative section count is taken as 0. The delegate's rect for each section is collected in
    // index order, and the whole list replaces the cache at once.
    const qint64 count = std::max<qint64>(0, dataSource_->collectionViewSectionCount(this));
    std::vector<QRectF> frames;
    frames.reserve(size_t(count));
    for (qint64 s = 0; s < count; ++s)
        frames.push_back(delegate_->collectionViewSectionRect(this, s));
    sectionCacheFrames_.assign(std::move(frames));
    return frame;
}

void QWCollectionView::applyFrame(const QRectF &frame)
{
    // frame_ must be stored before syncScrollBar, which reads its height for the range.
    frame_ = frame;
    syncScrollBar();
    viewport()->update();
}

void QWCollectionView::syncScrollBar()
{
    // setRange can clamp the value and make the scroll area call scrollContentsBy. The flag makes
    // that call return at once, so no scroll or display runs halfway through a frame change;
    // callers redisplay afterwards.
    syncingScrollBar_ = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, scrollRange(frame_.height(), viewport()->height()));
    // The page step is at least 1 even while the viewport has no height.
    bar->setPageStep(std::max(1, viewport()->height()));
    syncingScrollBar_ = false;
}

double QWCollectionView::scrollTop() const
{
    return verticalScrollBar()->value();
}

QRectF QWCollectionView::visibleRect() const
{
    // Example: frame height 1000, viewport 300, scrollTop 0 gives y = 700 and height 300, the top
    // of the content. At the maximum value of 700, y is 0. Content shorter than the viewport gives
    // a height equal to the frame's and y = 0.
    if (frame_.height() <= 0)
        return {};
    const double height = std::min<double>(viewport()->height(), frame_.height());
    return QRectF(0, frame_.height() - scrollTop() - height, frame_.width(), height);
}

QRectF QWCollectionView::viewRectToWidget(const QRectF &viewRect) const
{
    return collectiongeometry::toWidgetRect(viewRect, frame_.height(), scrollTop());
}

QPointF QWCollectionView::widgetPointToView(const QPointF &widgetPoint) const
{
    return collectiongeometry::toViewPoint(widgetPoint, frame_.height(), scrollTop());
}

void QWCollectionView::reloadData()
{
    // Every view, pooled ones included, is deleted, because the old views may still show old data.
    // The frame is rebuilt before scrollToTop so the range is already right when the value is set.
    dropAllViews();
    setSelection(dataSource_ ? dataSource_->collectionViewSelectionAfterReload(this) : QList<QWSectionIndexSet>());
    tmpRegionSelecteds_.clear();
    hasLastMoveIndexSet_ = false;
    applyFrame(refreshViewFrame());
    scrollToTop();
    updateDisplayWithRect(visibleRect());
    doCollectionViewItemSelectedNotify();
}

void QWCollectionView::updateLayout()
{
    // A section folded: its items leave the selection, whether drawn or not.
    dropFoldedFromSelection();
    // The frame's height may change here. Saving before and restoring after keeps the distance
    // from the content's top. Example: height 1000 with y 700, then 1200: restore scrolls to y
    // 900, and with a viewport of 300 the value stays 0.
    saveScrollState();
    applyFrame(refreshViewFrame());
    restoreBeforeScrollState();
    synchronizedViewContentBoundsDidChange();
    doCollectionViewItemSelectedNotify();
}

void QWCollectionView::setFrame(const QRectF &)
{
    // Views are detached from their superviews but kept in the maps. The next display hands them
    // to the delegate as the current views, which are then placed again.
    detachAllViews();
    applyFrame(refreshViewFrame());
    synchronizedViewContentBoundsDidChange();
}

void QWCollectionView::resizeEvent(QResizeEvent *event)
{
    // The base class handles the event first. The frame is then rebuilt from the viewport's new
    // size, and the ring follows the viewport.
    QAbstractScrollArea::resizeEvent(event);
    setFrame({});
    if (focusRing_)
        focusRing_->setGeometry(viewport()->geometry());
}

// Focus the keyboard brought is shown by a ring around the view; a click
// shows by itself where the keyboard went. A menu or another window taking
// the keyboard for a while leaves the ring.
void QWCollectionView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Only keyboard-driven focus (Tab, Backtab, a shortcut) shows the ring.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        showFocusRing(true);
}

void QWCollectionView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Losing focus to a popup or to a window change keeps the ring for when focus returns.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        showFocusRing(false);
}

void QWCollectionView::showFocusRing(bool shown)
{
    if (!shown) {
        if (focusRing_)
            focusRing_->hide();
        return;
    }
    // The ring is made on first use as a child of the scroll area, not of the viewport. It takes
    // the viewport's geometry and is raised above the viewport and the item views in it.
    if (!focusRing_)
        focusRing_ = new FocusRing(this);
    focusRing_->setGeometry(viewport()->geometry());
    focusRing_->show();
    focusRing_->raise();
}

// ---- Display -----------------------------------------------------------

void QWCollectionView::synchronizedViewContentBoundsDidChange()
{
    // Display runs before removal, so views the delegate reuses for visible places are kept. Only
    // those still outside the visible rectangle are recycled.
    const QRectF visible = visibleRect();
    updateDisplayWithRect(visible);
    removeUnvisibleViews(visible);
}

void QWCollectionView::scrollContentsBy(int dx, int dy)
{
    // viewport()->scroll moves the child widgets with the pixels. The redisplay after it then
    // corrects their places from the new scroll value.
    if (syncingScrollBar_)
        return;
    viewport()->scroll(dx, dy);
    // The band overlay covers the viewport whatever scrolls under it.
    if (drawRectView_)
        drawRectView_->setGeometry(viewport()->rect());
    synchronizedViewContentBoundsDidChange();
}

void QWCollectionView::updateDisplayWithRect(const QRectF &rect)
{
    if (delegate_) {
        for (qint64 section : sectionIndexSetWithRect(rect))
            displaySection(section, rect);
        // The same item can be appended again on a later display pass. The pairs are therefore
        // deduplicated, keeping the first order, before they become the selection.
        if (regionSelecting_) {
            QList<QWSectionIndexSet> distinct;
            QSet<QWSectionIndexSet> seen;
            for (const QWSectionIndexSet &pair : std::as_const(tmpRegionSelecteds_))
                if (!seen.contains(pair)) {
                    seen.insert(pair);
                    distinct.append(pair);
                }
            setSelection(distinct);
        }
    }
    // The notice goes out on every pass of a band selection, even without a delegate.
    if (regionSelecting_)
        doCollectionViewItemSelectedNotify();
}

void QWCollectionView::displaySection(qint64 section, const QRectF &rect)
{
    // The delegate gets the current view for the section, or null, and returns the one to use.
    // Null skips the section and all its items. A replaced view is recycled.
    QWCollectionSectionView *current = usedSectionViews_.value(section);
    QWCollectionSectionView *sectionView
        = delegate_->collectionViewWillDisplaySectionViewSectionIndex(this, current, section);
    if (!sectionView)
        return;
    if (current && current != sectionView)
        removeSubViewToReusable(current);
    QWSectionContentLayoutManager *layoutManager = layoutManagerWithSectionIndex(section);
    const QRectF sectionFrame = sectionCacheFrames_.frame(section);
    // The frame is set before attaching because attachSection repaints the area the frame covers.
    sectionView->setupCollectionView(this);
    sectionView->setLayoutManager(layoutManager);
    sectionView->setFrame(sectionFrame);
    if (!sectionView->isAttached())
        attachSection(sectionView);
    if (!sectionView->fixedHeaderView())
        sectionView->trackHeaderViewWithVisibleRect(
            collectiongeometry::headerTrackRect(sectionFrame, visibleRect(), bounds().width()));
    usedSectionViews_.insert(section, sectionView);

    const qint64 count = itemCountWithSectionIndex(section);
    const QList<qint64> items = itemIndexSetWithRect(rect, section, count, layoutManager);
    // A folded section's items inside the rect lose their views, which are deleted rather than
    // pooled.
    if (!delegate_->collectionViewSectionIsExpand(this, section)) {
        hideCollapsedItems(section, items);
        return;
    }
    for (qint64 item : items)
        displayItem(sectionView, QWSectionIndexSet(section, item), sectionFrame, layoutManager);
}

void QWCollectionView::displayItem(QWCollectionSectionView *sectionView, const QWSectionIndexSet &pair,
    const QRectF &sectionFrame, QWSectionContentLayoutManager *layoutManager)
{
    // The delegate may keep, replace or withhold the item's view. A withheld view means the item
    // is not shown.
    QWCollectionItemView *current = visibleItemViews_.value(pair);
    QWCollectionItemView *itemView = delegate_->collectionViewWillDisplayItemViewIndexSet(this, current, pair);
    if (!itemView)
        return;
    if (current && current != itemView)
        removeSubViewToReusable(current);
    itemView->setupCollectionView(this);
    // The frame comes from the layout manager in section-local coordinates. placeItemView turns it
    // into viewport geometry.
    itemView->setFrame(itemRectWithIndex(pair.itemIndex(), sectionFrame.height(), layoutManager));
    sectionView->addSubview(itemView);
    placeItemView(itemView);
    visibleItemViews_.insert(pair, itemView);
    // Clearing first wipes any selection left on a recycled view before the band or the stored
    // selection sets it again.
    itemView->setSelected(false);
    if (regionSelecting_) {
        // The band is moved into the item's own coordinates. An item the band hits is selected and
        // recorded for updateDisplayWithRect, skipping the stored-selection check.
        const QRectF itemFrame = convertItemRect(itemView->frame(), sectionFrame);
        const QRectF band = selectingRect_.translated(-itemFrame.x(), -itemFrame.y());
        if (itemView->willSelectByRect(band)) {
            itemView->setSelected(true);
            tmpRegionSelecteds_.append(pair);
            return;
        }
    }
    if (selectedSet_.contains(pair))
        itemView->setSelected(true);
}

void QWCollectionView::hideCollapsedItems(qint64 section, const QList<qint64> &items)
{
    for (qint64 item : items) {
        const QWSectionIndexSet pair(section, item);
        // take removes the pair from the map before the view is deleted, so no stale pointer
        // stays.
        if (QWCollectionItemView *view = visibleItemViews_.take(pair))
            dropView(view);
    }
}

void QWCollectionView::attachSection(QWCollectionSectionView *section)
{
    // The header is reparented to the viewport so it can be placed in widget coordinates. The
    // section body itself is painted by the collection view's paintEvent.
    if (QWidget *header = section->headerView(); header && header->parentWidget() != viewport())
        header->setParent(viewport());
    section->setAttached(true);
    viewport()->update(roundedRect(viewRectToWidget(section->frame())));
}

void QWCollectionView::placeItemView(QWCollectionItemView *item)
{
    const QWCollectionSectionView *section = item->superview();
    // An item with no superview, or in a section not attached, is left where it is.
    if (!section || !section->isAttached())
        return;
    const QRect geometry = roundedRect(viewRectToWidget(convertItemRect(item->frame(), section->frame())));
    // Geometry is only set when it changes, avoiding needless move and resize events.
    if (item->geometry() != geometry)
        item->setGeometry(geometry);
    if (item->isHidden())
        item->show();
}

void QWCollectionView::placeSectionHeader(QWCollectionSectionView *section)
{
    QWidget *header = section->headerView();
    const QPointF origin = section->headerOrigin();
    // The header origin is relative to the section: only its y is offset by the section's y.
    const QRectF viewRect(origin.x(), section->frame().y() + origin.y(), header->width(), header->height());
    const QRect geometry = roundedRect(viewRectToWidget(viewRect));
    if (header->geometry() != geometry)
        header->setGeometry(geometry);
    if (header->isHidden())
        header->show();
    // Raising keeps the header above the item views that scroll under it.
    header->raise();
}

void QWCollectionView::updateDisplayWithIndexSet(const QWSectionIndexSet &pair)
{
    if (QWCollectionItemView *view = visibleItemViews_.value(pair))
        view->update();
}

void QWCollectionView::setEmptyText(const QString &text)
{
    // The same text again causes no repaint.
    if (text == emptyText_)
        return;
    emptyText_ = text;
    viewport()->update();
}

void QWCollectionView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // The empty text is drawn whenever it is set, before the sections, whatever the content is.
    if (!emptyText_.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
    }
    // Only attached sections whose widget rect meets the dirty area are painted, in the hash's
    // order.
    for (QWCollectionSectionView *section : std::as_const(usedSectionViews_)) {
        if (!section->isAttached())
            continue;
        const QRectF rect = viewRectToWidget(section->frame());
        if (rect.intersects(event->rect()))
            section->paint(painter, rect);
    }
}

// ---- Recycling ---------------------------------------------------------

QObject *QWCollectionView::takePooledView(const char *className)
{
    // operator[] creates an empty pool for a class the first time it is asked for.
    // removeSubViewToReusable only pools classes that already have a pool, so a class never
    // dequeued is deleted instead.
    std::deque<QObject *> &pool = reusableViews_[QByteArray(className)];
    if (pool.empty())
        return nullptr;
    // Views are pushed at the back, so the front is the oldest.
    QObject *view = pool.front();
    pool.pop_front();
    // A view faded out before it was recycled must show again.
    if (auto *item = qobject_cast<QWCollectionItemView *>(view))
        item->setAlphaValue(1);
    return view;
}

void QWCollectionView::removeSubViewToReusable(QObject *view)
{
    if (auto *section = qobject_cast<QWCollectionSectionView *>(view))
        section->removeFromSuperview();
    else if (auto *item = qobject_cast<QWCollectionItemView *>(view))
        item->removeFromSuperview();
    // typeid(*view) names the dynamic type, matching typeid(View) in dequeueReusableWithClass only
    // for that exact class. The check admits pools of size 0 to 50, so each pool holds up to 51
    // views.
    const auto pool = reusableViews_.find(QByteArray(typeid(*view).name()));
    if (pool != reusableViews_.end() && pool->size() < size_t(kPoolLimit))
        pool->push_back(view);
    else
        view->deleteLater();
}

void QWCollectionView::removeUnvisibleViews(const QRectF &rect)
{
    // erase returns the next iterator, so removing while walking the hash does not skip or
    // invalidate entries.
    for (auto it = usedSectionViews_.begin(); it != usedSectionViews_.end();) {
        if (rectsIntersect(it.value()->frame(), rect)) {
            ++it;
            continue;
        }
        removeSubViewToReusable(it.value());
        it = usedSectionViews_.erase(it);
    }
    for (auto it = visibleItemViews_.begin(); it != visibleItemViews_.end();) {
        QWCollectionItemView *item = it.value();
        // An item left without its section shows nowhere: it is recycled too.
        const QWCollectionSectionView *section = item->superview();
        if (section && rectsIntersect(convertItemRect(item->frame(), section->frame()), rect)) {
            ++it;
            continue;
        }
        removeSubViewToReusable(item);
        it = visibleItemViews_.erase(it);
    }
}

void QWCollectionView::detachAllViews()
{
    for (QWCollectionSectionView *section : std::as_const(usedSectionViews_))
        section->removeFromSuperview();
    for (QWCollectionItemView *item : std::as_const(visibleItemViews_))
        item->removeFromSuperview();
}

// The view is removed from its superview, and deleteLater defers deletion until control returns to
// the event loop. The maps are not touched: callers take the view out or clear the maps.
void QWCollectionView::dropView(QObject *view)
{
    if (auto *section = qobject_cast<QWCollectionSectionView *>(view))
        section->removeFromSuperview();
    else if (auto *item = qobject_cast<QWCollectionItemView *>(view))
        item->removeFromSuperview();
    view->deleteLater();
}

void QWCollectionView::dropAllViews()
{
    for (QWCollectionSectionView *section : std::as_const(usedSectionViews_))
        dropView(section);
    for (QWCollectionItemView *item : std::as_const(visibleItemViews_))
        dropView(item);
    for (const std::deque<QObject *> &pool : std::as_const(reusableViews_))
        for (QObject *view : pool)
            dropView(view);
    // The maps are cleared only after every view in them has been queued for deletion.
    usedSectionViews_.clear();
    visibleItemViews_.clear();
    reusableViews_.clear();
}

// ---- Look-ups ----------------------------------------------------------

QWCollectionItemView *QWCollectionView::itemViewWithIndexSet(const QWSectionIndexSet &pair) const
{
    return visibleItemViews_.value(pair);
}

QVariant QWCollectionView::itemDataAtIndexSet(const QWSectionIndexSet &pair)
{
    return dataSource_ ? dataSource_->collectionViewSectionItemObject(this, pair) : QVariant();
}

qint64 QWCollectionView::itemCountWithSectionIndex(qint64 section)
{
    // A negative item count is taken as 0, as is every count without a data source.
    return dataSource_ ? std::max<qint64>(0, dataSource_->collectionViewItemCount(this, section)) : 0;
}

QWSectionContentLayoutManager *QWCollectionView::layoutManagerWithSectionIndex(qint64 section)
{
    return delegate_ ? delegate_->collectionViewSectionLayoutManager(this, section) : nullptr;
}

QList<qint64> QWCollectionView::sectionIndexSetWithRect(const QRectF &rect) const
{
    return sectionCacheFrames_.sectionsInRect(rect);
}

QList<qint64> QWCollectionView::itemIndexSetWithRect(
    const QRectF &rect, qint64 section, qint64 count, const QWSectionContentLayoutManager *layoutManager) const
{
    if (!layoutManager || count <= 0)
        return {};
    const QRectF frame = sectionCacheFrames_.frame(section);
    // The rect is moved into section-local coordinates. Example: a section at y 400 with a rect at
    // y 500 gives a local y of 100.
    return layoutManager->itemIndexesInRect(rect.translated(0, -frame.y()), count, frame.height());
}

QList<QWSectionIndexSet> QWCollectionView::itemIndexsWithRectSectionIndex(const QRectF &rect, qint64 section)
{
    QList<QWSectionIndexSet> pairs;
    const QList<qint64> items = itemIndexSetWithRect(
        rect, section, itemCountWithSectionIndex(section), layoutManagerWithSectionIndex(section));
    pairs.reserve(items.size());
    for (qint64 item : items)
        pairs.append(QWSectionIndexSet(section, item));
    return pairs;
}

QList<QWSectionIndexSet> QWCollectionView::itemIndexsWithRect(const QRectF &rect)
{
    QList<QWSectionIndexSet> pairs;
    for (qint64 section : sectionIndexSetWithRect(rect))
        pairs += itemIndexsWithRectSectionIndex(rect, section);
    return pairs;
}

QList<QWSectionIndexSet> QWCollectionView::visibleSectionIndexSets() const
{
    QList<QWSectionIndexSet> pairs;
    for (qint64 section : sectionIndexSetWithRect(visibleRect()))
        pairs.append(QWSectionIndexSet(section, 0));
    return pairs;
}

bool QWCollectionView::itemIndexSetWithPoint(const QPointF &point, QWSectionIndexSet *pair)
{
    // On false, *pair is left unchanged.
    const qint64 section = sectionCacheFrames_.sectionAtPoint(point);
    if (section < 0)
        return false;
    const QWSectionContentLayoutManager *layoutManager = layoutManagerWithSectionIndex(section);
    if (!layoutManager)
        return false;
    const QRectF frame = sectionCacheFrames_.frame(section);
    // The point is made section-local by subtracting only the section's y.
    const qint64 item = layoutManager->itemIndexAtPoint(
        point - QPointF(0, frame.y()), itemCountWithSectionIndex(section), frame.height());
    if (item < 0)
        return false;
    *pair = QWSectionIndexSet(section, item);
    return true;
}

QRectF QWCollectionView::itemRectWithIndex(
    qint64 index, double containerHeight, const QWSectionContentLayoutManager *layoutManager)
{
    return layoutManager ? layoutManager->itemRectOfIndex(index, containerHeight) : QRectF();
}

QRectF QWCollectionView::itemRectWithSectionIndexSet(const QWSectionIndexSet &pair)
{
    // A section without a cached frame gives a zero rect, which scrollItemWithSectionIndexSet
    // checks for.
    if (!sectionCacheFrames_.contains(pair.sectionIndex()))
        return {};
    const QRectF frame = sectionCacheFrames_.frame(pair.sectionIndex());
    return convertItemRect(
        itemRectWithIndex(pair.itemIndex(), frame.height(), layoutManagerWithSectionIndex(pair.sectionIndex())), frame);
}

QRectF QWCollectionView::convertItemRect(const QRectF &itemRect, const QRectF &sectionFrame)
{
    // Only y is shifted: item x coordinates are used as they are.
    return itemRect.translated(0, sectionFrame.y());
}

// ---- Scrolling ---------------------------------------------------------

void QWCollectionView::scrollToViewY(double y)
{
    if (frame_.height() <= 0)
        return;
    // The inverse of visibleRect. Example: frame 1000, viewport 300, y 400 gives top 300. Rounding
    // and clamping to the bar's range keep the value valid, and setValue leads to
    // scrollContentsBy.
    const double top = frame_.height() - y - std::min<double>(viewport()->height(), frame_.height());
    QScrollBar *bar = verticalScrollBar();
    const double clamped = std::clamp(std::round(top), double(bar->minimum()), double(bar->maximum()));
    bar->setValue(int(clamped));
}

void QWCollectionView::scrollItemWithSectionIndexSet(const QWSectionIndexSet &pair)
{
    // A pair the sources do not know has no place to scroll to.
    if (pair.itemIndex() < 0 || pair.itemIndex() >= itemCountWithSectionIndex(pair.sectionIndex()))
        return;
    const QRectF item = itemRectWithSectionIndexSet(pair);
    double target = 0;
    // Scrolls only when scrollTargetForItem reports a target. A zero item rect (no cached frame)
    // is skipped.
    if (!collectiongeometry::isZeroRect(item) && collectiongeometry::scrollTargetForItem(visibleRect(), item, &target))
        scrollToViewY(target);
}

void QWCollectionView::saveScrollState()
{
    // The flag makes a restore without a save do nothing, and restore clears it, so each save is
    // applied at most once.
    scrollRectBeforeState_ = true;
    scrollBeforeHeight_ = frame_.height();
    scrollBeforeY_ = visibleRect().y();
}

void QWCollectionView::restoreBeforeScrollState()
{
    if (!scrollRectBeforeState_)
        return;
    scrollToViewY(scrollBeforeY_ + (frame_.height() - scrollBeforeHeight_));
    scrollRectBeforeState_ = false;
}

void QWCollectionView::scrollToTop()
{
    // A value of 0 is the content's top, since the bar counts downward from there.
    verticalScrollBar()->setValue(0);
}

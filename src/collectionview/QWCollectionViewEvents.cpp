// Selection, mouse, keys, swipes and drops of the collection view.
#include "collectionview/CollectionGeometry.h"
#include "collectionview/QWCollectionDrawRectView.h"
#include "collectionview/QWCollectionItemView.h"
#include "collectionview/QWCollectionView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Command is Ctrl and Control is Meta on this platform.
constexpr Qt::KeyboardModifier kCommand = Qt::ControlModifier;
// A left click with this modifier is handled as a right click.
constexpr Qt::KeyboardModifier kControl = Qt::MetaModifier;

// Swipe distances are summed over the fingers and measured against the width
// of the trackpad; gesture deltas arrive in device units, of which a trackpad
// is taken to be this wide.
constexpr double kTrackpadWidth = 1000;
// Fraction of the trackpad width that a finger-weighted swipe must reach before it counts.
constexpr double kSwipeFraction = 0.3;

// Codes handed to collectionViewSwipeChange by both side mouse buttons and trackpad swipes.
constexpr int kSwipeForward = 1;
constexpr int kSwipeBack = 2;

} // namespace

// ---- Selection ---------------------------------------------------------

bool QWCollectionView::isSectionShown(qint64 section)
{
    // With no delegate, every section counts as expanded.
    return !delegate_ || delegate_->collectionViewSectionIsExpand(this, section);
}

// A folded section's items are drawn nowhere: they are never selected, so
// that what is highlighted is all a command acts on.
QList<QWSectionIndexSet> QWCollectionView::shownOnly(const QList<QWSectionIndexSet> &pairs)
{
    QList<QWSectionIndexSet> shown;
    shown.reserve(pairs.size());
    for (const QWSectionIndexSet &pair : pairs)
        if (isSectionShown(pair.sectionIndex()))
            shown.append(pair);
    return shown;
}

void QWCollectionView::setSelection(const QList<QWSectionIndexSet> &pairs)
{
    // The list and the set must always change together. The list keeps click order, and its last
    // entry is the shift-click anchor; the set answers membership.
    selecteds_ = shownOnly(pairs);
    selectedSet_ = QSet<QWSectionIndexSet>(selecteds_.begin(), selecteds_.end());
}

void QWCollectionView::dropFoldedFromSelection()
{
    // Re-filters the current selection, dropping items of sections that have since been folded.
    setSelection(selecteds_);
}

void QWCollectionView::appendToSelection(const QWSectionIndexSet &pair)
{
    // Duplicates and items of folded sections are ignored.
    if (selectedSet_.contains(pair) || !isSectionShown(pair.sectionIndex()))
        return;
    selecteds_.append(pair);
    selectedSet_.insert(pair);
}

void QWCollectionView::removeFromSelection(const QWSectionIndexSet &pair)
{
    if (selectedSet_.remove(pair))
        selecteds_.removeAll(pair);
}

void QWCollectionView::clearSelection()
{
    selecteds_.clear();
    selectedSet_.clear();
}

void QWCollectionView::doCollectionViewItemSelectedNotify()
{
    if (delegate_)
        delegate_->collectionViewItemDidSelected(this);
}

void QWCollectionView::selectItemIndexWithSectionIndexSet(const QWSectionIndexSet &pair)
{
    selectItemIndexWithSectionIndexSets({pair});
}

// Only shown pairs are selected. The view scrolls to the first of them, redraws and notifies. If
// none is shown, the selection is untouched and no notification is sent.
void QWCollectionView::selectItemIndexWithSectionIndexSets(const QList<QWSectionIndexSet> &pairs)
{
    const QList<QWSectionIndexSet> shown = shownOnly(pairs);
    if (shown.isEmpty())
        return;
    setSelection(shown);
    scrollItemWithSectionIndexSet(shown.first());
    updateDisplayWithRect(visibleRect());
    doCollectionViewItemSelectedNotify();
}

void QWCollectionView::deselect()
{
    // No notification here; the Escape handler sends its own.
    if (!enabled_)
        return;
    clearSelection();
    updateDisplayWithRect(visibleRect());
}

void QWCollectionView::selectAll()
{
    if (!enabled_)
        return;
    QList<QWSectionIndexSet> all;
    // A negative section count is treated as zero.
    const qint64 sections = dataSource_ ? std::max<qint64>(0, dataSource_->collectionViewSectionCount(this)) : 0;
    for (qint64 s = 0; s < sections; ++s) {
        const qint64 count = isSectionShown(s) ? itemCountWithSectionIndex(s) : 0;
        all.reserve(all.size() + count);
        for (qint64 i = 0; i < count; ++i)
            all.append(QWSectionIndexSet(s, i));
    }
    setSelection(all);
    updateDisplayWithRect(visibleRect());
    // Whoever keeps the chosen documents hears of it, whoever asked.
    doCollectionViewItemSelectedNotify();
}

// Appends the items from `from` to `to` inclusive, walking in either direction. Example: with 5
// items, from 7 to 2 clamps `from` to 4, steps by -1, and appends 4, 3, 2.
void QWCollectionView::appendSectionItems(qint64 section, qint64 from, qint64 to)
{
    // An anchor or hit past the section's end takes only the items it has.
    const qint64 last = itemCountWithSectionIndex(section) - 1;
    if (last < 0 || !isSectionShown(section))
        return;
    from = std::clamp<qint64>(from, 0, last);
    to = std::clamp<qint64>(to, 0, last);
    const qint64 step = from <= to ? 1 : -1;
    for (qint64 i = from; step > 0 ? i <= to : i >= to; i += step)
        appendToSelection(QWSectionIndexSet(section, i));
}

// Selects the shift-click range between the anchor and the hit, across sections if needed.
// Example: anchor (2,3) and hit (0,5) take items 3 down to 0 of section 2, all of section 1, then
// section 0 from its last item down to 5.
void QWCollectionView::appendShiftRange(const QWSectionIndexSet &anchor, const QWSectionIndexSet &hit)
{
    const qint64 a = anchor.sectionIndex(), h = hit.sectionIndex();
    if (a == h) {
        if (hit.itemIndex() <= anchor.itemIndex())
            appendSectionItems(a, hit.itemIndex(), anchor.itemIndex() - 1);
        else
            appendSectionItems(a, anchor.itemIndex(), hit.itemIndex());
        return;
    }
    if (h < a) {
        appendSectionItems(a, anchor.itemIndex(), 0);
        for (qint64 s = a - 1; s > h; --s)
            appendSectionItems(s, 0, itemCountWithSectionIndex(s) - 1);
        appendSectionItems(h, itemCountWithSectionIndex(h) - 1, hit.itemIndex());
        return;
    }
    appendSectionItems(a, anchor.itemIndex(), itemCountWithSectionIndex(a) - 1);
    for (qint64 s = a + 1; s < h; ++s)
        appendSectionItems(s, 0, itemCountWithSectionIndex(s) - 1);
    appendSectionItems(h, 0, hit.itemIndex());
}

QPointF QWCollectionView::eventViewPoint(const QMouseEvent *event) const
{
    // Maps through global coordinates into view coordinates, so events that reach the viewport
    // through its mouse grab are mapped too.
    return widgetPointToView(viewport()->mapFromGlobal(event->globalPosition()));
}

// Command toggles the hit item. Shift extends from the last selected item. A plain click on an
// unselected item replaces the selection, and a click on empty space clears it. Only paths that
// reach the end redraw and notify; every early return leaves the selection as it was.
void QWCollectionView::doSelectViewItemWithEvent(QMouseEvent *event)
{
    if (!allowSelection_)
        return;
    QWSectionIndexSet hit;
    const bool hasHit = itemIndexSetWithPoint(eventViewPoint(event), &hit);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    setFocus(Qt::MouseFocusReason);
    if (modifiers & kCommand) {
        if (!hasHit)
            return;
        if (selectedSet_.contains(hit))
            removeFromSelection(hit);
        else
            appendToSelection(hit);
    } else if ((modifiers & Qt::ShiftModifier) && !selecteds_.isEmpty()) {
        // The anchor is the most recently added pair.
        const QWSectionIndexSet anchor = selecteds_.last();
        if (!hasHit || hit == anchor)
            return;
        appendShiftRange(anchor, hit);
    } else if (hasHit) {
        // A plain click on a selected item keeps a multi-selection, so that
        // it can be dragged.
        if (selectedSet_.contains(hit))
            return;
        setSelection({hit});
    } else {
        if (selecteds_.isEmpty())
            return;
        clearSelection();
    }
    updateDisplayWithRect(visibleRect());
    doCollectionViewItemSelectedNotify();
}

// ---- Mouse -------------------------------------------------------------

void QWCollectionView::mousePressEvent(QMouseEvent *event)
{
    // Side buttons report a swipe even while input is disabled.
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        if (delegate_)
            delegate_->collectionViewSwipeChange(this, event->button() == Qt::BackButton ? kSwipeBack : kSwipeForward);
        return;
    }
    if (!enabled_)
        return;
    const bool controlClick = event->button() == Qt::LeftButton && (event->modifiers() & kControl);
    if (event->button() == Qt::RightButton || controlClick) {
        rightMouseDown(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        mouseDownOnEmptySpace(event);
}

void QWCollectionView::mouseDownOnEmptySpace(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // The press point is the fixed corner of the selection band.
    mouseDownFirstPoint_ = eventViewPoint(event);
    if (!allowSelection_)
        return;
    // Without Command, a new band starts from an empty selection, and listeners hear of it at
    // once.
    if (!(event->modifiers() & kCommand) && !selecteds_.isEmpty()) {
        clearSelection();
        doCollectionViewItemSelectedNotify();
        updateDisplayWithRect(visibleRect());
    }
    trackingBand_ = true;
    // Read by trackMouseDragged to decide whether the band replaces or adds to the selection.
    bandModifiers_ = event->modifiers();
    // The press may have landed on a header that scrolls away during the
    // drag: the viewport keeps the pointer until the button comes up.
    viewport()->grabMouse();
}

void QWCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with no button held drive hover tracking; other moves outside a band are ignored.
    if (!trackingBand_ || !(event->buttons() & Qt::LeftButton)) {
        if (event->buttons() == Qt::NoButton)
            mouseMoved(event);
        return;
    }
    // Kept in widget coordinates, so the autoscroll timer can map it again after the content
    // scrolls.
    lastDragWidgetPoint_ = viewport()->mapFromGlobal(event->globalPosition());
    bandModifiers_ = event->modifiers();
    // The band view is created on the first drag move, as a child covering the viewport.
    if (allowRegionSelection_ && !drawRectView_) {
        drawRectView_ = new QWCollectionDrawRectView(viewport());
        drawRectView_->setGeometry(viewport()->rect());
        drawRectView_->show();
        drawRectView_->raise();
    }
    trackMouseDragged(widgetPointToView(lastDragWidgetPoint_));
    // The pointer above or below the viewport starts autoscrolling; coming back inside stops it.
    const bool outside = lastDragWidgetPoint_.y() < 0 || lastDragWidgetPoint_.y() >= viewport()->height();
    if (outside && !autoscrollTimer_.isActive())
        autoscrollTimer_.start();
    else if (!outside)
        autoscrollTimer_.stop();
}

void QWCollectionView::trackMouseDragged(const QPointF &viewPoint)
{
    if (!allowSelection_ || !allowRegionSelection_)
        return;
    regionSelecting_ = true;
    // The band always runs from the press point to the current point, so each move recomputes it
    // from scratch. Without Command, the selection is replaced by the band's hits; with Command,
    // the hits are added to it.
    selectingRect_ = collectiongeometry::normalizedBand(mouseDownFirstPoint_, viewPoint);
    const QList<QWSectionIndexSet> hits = itemIndexsWithRect(selectingRect_);
    const QSet<QWSectionIndexSet> hitSet(hits.begin(), hits.end());
    tmpRegionSelecteds_.removeIf([&hitSet](const QWSectionIndexSet &pair) { return !hitSet.contains(pair); });
    if (!(bandModifiers_ & kCommand))
        clearSelection();
    for (const QWSectionIndexSet &pair : hits)
        appendToSelection(pair);
    const QRectF visible = visibleRect();
    updateDisplayWithRect(visible);
    if (drawRectView_) {
        // The band is drawn in viewport coordinates: clipped to the visible rect, then shifted up
        // by its top. Example: visible y 400 and band y 450 to 500 draw at 50 to 100.
        QRectF band = visible.intersected(selectingRect_);
        band.translate(0, -visible.y());
        drawRectView_->drawFrameWithRect(band);
    }
}

void QWCollectionView::autoscrollStep()
{
    const double y = lastDragWidgetPoint_.y();
    // Distance past the edge gives the step per tick. Example: y -12 scrolls up 12; with a height
    // of 300, y 310 scrolls down 11.
    const double beyond = y < 0 ? y : (y >= viewport()->height() ? y - viewport()->height() + 1 : 0);
    if (!trackingBand_ || beyond == 0) {
        autoscrollTimer_.stop();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + int(std::lround(beyond)));
    // After scrolling, the same widget point covers different content, so the band is reapplied.
    trackMouseDragged(widgetPointToView(lastDragWidgetPoint_));
}

void QWCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (trackingBand_ && event->button() == Qt::LeftButton)
        mouseUp();
}

void QWCollectionView::mouseUp()
{
    trackingBand_ = false;
    // Ends the grab taken on press.
    viewport()->releaseMouse();
    autoscrollTimer_.stop();
    // When no drag happened, this deletes a null pointer, which does nothing.
    delete drawRectView_;
    regionSelecting_ = false;
    tmpRegionSelecteds_.clear();
    viewport()->update();
}

// Sends mouseExited to the item last entered and mouseEntered to the one now under the pointer, if
// that item accepts it through trackMouseEnterWithEvent. Moving within the same item does nothing.
void QWCollectionView::mouseMoved(QMouseEvent *event)
{
    QWSectionIndexSet hit;
    const bool hasHit = itemIndexSetWithPoint(eventViewPoint(event), &hit);
    if (hasHit && hasLastMoveIndexSet_ && lastMoveIndexSet_ == hit)
        return;
    if (hasLastMoveIndexSet_) {
        if (QWCollectionItemView *last = itemViewWithIndexSet(lastMoveIndexSet_))
            last->mouseExited(event);
        hasLastMoveIndexSet_ = false;
    }
    if (!hasHit)
        return;
    if (QWCollectionItemView *view = itemViewWithIndexSet(hit); view && view->trackMouseEnterWithEvent(event)) {
        view->mouseEntered(event);
        lastMoveIndexSet_ = hit;
        hasLastMoveIndexSet_ = true;
    }
}

void QWCollectionView::rightMouseDown(QMouseEvent *event)
{
    QWSectionIndexSet hit;
    if (!itemIndexSetWithPoint(eventViewPoint(event), &hit)) {
        if (selecteds_.isEmpty())
            return;
        clearSelection();
        updateDisplayWithRect(visibleRect());
        doCollectionViewItemSelectedNotify();
        return;
    }
    // Example: with {A,B} selected, a right click on B keeps both. With only A selected, a right
    // click on A reselects A and scrolls to it, but sends no notification.
    const bool keepsSelection = selecteds_.size() >= 2 && selectedSet_.contains(hit);
    const bool changes = !keepsSelection && !(selecteds_.size() == 1 && selecteds_.first() == hit);
    if (!keepsSelection) {
        setSelection({hit});
        scrollItemWithSectionIndexSet(hit);
    }
    updateDisplayWithRect(visibleRect());
    // The menu acts on the selection: whoever shows it must know it first.
    if (changes)
        doCollectionViewItemSelectedNotify();
    if (delegate_)
        if (QMenu *menu = delegate_->collectionViewMenu(this, hit))
            showContextMenu(menu, event->globalPosition().toPoint());
}

void QWCollectionView::showContextMenu(QMenu *menu, const QPoint &globalPosition)
{
    // The menu font is set to 11 points, and WA_DeleteOnClose frees the menu once it closes, as
    // the delegate contract states.
    QFont font = menu->font();
    font.setPointSize(11);
    menu->setFont(font);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// ---- Keys, gestures, input switch ---------------------------------------

void QWCollectionView::keyPressEvent(QKeyEvent *event)
{
    if (!enabled_)
        return;
    // Escape clears, notifies, and still reaches the delegate; Command+A returns before the
    // delegate sees it.
    if (event->key() == Qt::Key_Escape) {
        deselect();
        doCollectionViewItemSelectedNotify();
    } else if ((event->modifiers() & kCommand) && event->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    if (delegate_)
        delegate_->collectionViewKeyDown(this, event);
}

void QWCollectionView::setInputEnabled(bool enabled)
{
    enabled_ = enabled;
    // The scroll bar follows the input state; while disabled, wheel events are ignored and passed
    // on to the parent.
    verticalScrollBar()->setEnabled(enabled);
}

void QWCollectionView::wheelEvent(QWheelEvent *event)
{
    if (!enabled_) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool QWCollectionView::viewportEvent(QEvent *event)
{
    // Gestures handled here are consumed; everything else gets the default viewport handling.
    if (event->type() == QEvent::NativeGesture && handleGesture(static_cast<QNativeGestureEvent *>(event)))
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

bool QWCollectionView::handleGesture(QNativeGestureEvent *event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        // A new gesture resets the distance and takes its starting finger count.
        swipeTracking_ = true;
        swipeDistance_ = 0;
        swipeFingers_ = event->fingerCount();
        return true;
    case Qt::SwipeNativeGesture:
        // A swipe or end with no begin before it is not consumed.
        if (!swipeTracking_)
            return false;
        swipeDistance_ += event->delta().x();
        swipeFingers_ = std::max(swipeFingers_, event->fingerCount());
        return true;
    case Qt::EndNativeGesture: {
        if (!swipeTracking_)
            return false;
        swipeTracking_ = false;
        // Example: two fingers with a summed delta of 160 give 160*2/1000 = 0.32, which reaches
        // 0.3, so a swipe is reported. A single finger never counts.
        const double sum = swipeDistance_ * swipeFingers_ / kTrackpadWidth;
        if (swipeFingers_ >= 2 && std::abs(sum) >= kSwipeFraction && delegate_)
            delegate_->collectionViewSwipeChange(this, sum > 0 ? kSwipeBack : kSwipeForward);
        return true;
    }
    default:
        return false;
    }
}

// ---- Drops -------------------------------------------------------------

void QWCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    // Reset for every drag; the delegate is asked only about drags that carry URLs.
    enteredDropAction_ = Qt::IgnoreAction;
    if (delegate_ && event->mimeData()->hasUrls())
        enteredDropAction_ = delegate_->onCollectionViewDraggingEnter(this, event);
    answerDrag(event, enteredDropAction_);
}

void QWCollectionView::answerDrag(QDragMoveEvent *event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void QWCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action
        = delegate_ ? delegate_->onCollectionViewDraggingUpdated(this, event, enteredDropAction_) : Qt::IgnoreAction;
    answerDrag(event, action);
}

void QWCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (delegate_)
        delegate_->onCollectionViewDraggingExited(this, event);
}

void QWCollectionView::dropEvent(QDropEvent *event)
{
    if (!delegate_) {
        event->ignore();
        return;
    }
    if (delegate_->onCollectionViewPerformDragOperation(this, event))
        event->acceptProposedAction();
    else
        event->ignore();
    // Called whether or not the drop was performed.
    delegate_->onCollectionViewConcludeDragOperation(this, event);
}

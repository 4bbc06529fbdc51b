/*
 * Base behaviour shared by item views: they stay hidden until placed, record their frame and
 * selection, and hand placement and selection back to the collection view. The section that shows
 * an item is kept in superview_ and in step both ways, so removal or destruction takes the item
 * out of that section's list. The base hit tests return false, so a bare base item never selects
 * and lets presses through.
 */
#include "collectionview/QWCollectionItemView.h"

#include "collectionview/QWCollectionSectionView.h"
#include "collectionview/QWCollectionView.h"

#include <QMouseEvent>
#include <QPainter>

QWCollectionItemView::QWCollectionItemView(QWidget *parent)
    : QWidget(parent)
{
    // Moves over an item go on to the collection view, which tracks hovering.
    setMouseTracking(true);
    // Hidden until a section adds it and the collection view places it.
    setVisible(false);
}

QWCollectionItemView::~QWCollectionItemView()
{
    // Leaves the section's list so the section keeps no pointer to a destroyed item.
    if (superview_)
        superview_->removeSubview(this);
}

void QWCollectionItemView::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void QWCollectionItemView::setFrame(const QRectF &frame)
{
    frame_ = frame;
    // Only an item shown in a section is repositioned now; otherwise the frame is stored for the
    // next placement.
    if (superview_ && collectionView_)
        collectionView_->placeItemView(this);
}

void QWCollectionItemView::setAlphaValue(qreal alpha)
{
    alphaValue_ = alpha;
    update();
}

void QWCollectionItemView::removeFromSuperview()
{
    if (superview_)
        superview_->removeSubview(this);
    superview_ = nullptr;
    setVisible(false);
}

bool QWCollectionItemView::willSelectByPoint(const QPointF &) const
{
    return false;
}

bool QWCollectionItemView::willSelectByRect(const QRectF &) const
{
    return false;
}

bool QWCollectionItemView::trackMouseEnterWithEvent(QMouseEvent *)
{
    return false;
}

void QWCollectionItemView::mouseEntered(QMouseEvent *)
{
}

void QWCollectionItemView::mouseExited(QMouseEvent *)
{
}

void QWCollectionItemView::doSelectedWithEvent(QMouseEvent *event)
{
    if (collectionView_)
        collectionView_->doSelectViewItemWithEvent(event);
}

QPointF QWCollectionItemView::itemPoint(const QPointF &widgetPoint) const
{
    // Flips y: a press 5 points below the top of a 60-high item is at y 55.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

void QWCollectionItemView::paintEvent(QPaintEvent *)
{
    // A placeholder that every concrete item view replaces.
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    painter.fillRect(rect(), Qt::blue);
}

void QWCollectionItemView::mousePressEvent(QMouseEvent *event)
{
    // Another button or the Meta modifier skips selection; an ignored press goes on to the parent
    // widget.
    const bool plainLeft = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier);
    if (plainLeft && willSelectByPoint(itemPoint(event->position()))) {
        doSelectedWithEvent(event);
        event->accept();
        return;
    }
    event->ignore();
}

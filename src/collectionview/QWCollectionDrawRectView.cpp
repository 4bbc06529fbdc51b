/*
 * Paints the collection view's rubber band as a faint white fill with a one-point outline. Mouse
 * events pass through to the view beneath, and each new band rectangle repaints.
 */
#include "collectionview/QWCollectionDrawRectView.h"

#include <QPainter>

QWCollectionDrawRectView::QWCollectionDrawRectView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void QWCollectionDrawRectView::drawFrameWithRect(const QRectF &rect)
{
    frameRect_ = rect;
    update();
}

void QWCollectionDrawRectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The band is stored y-up, so a band at y 10, height 20 in a 100-high overlay paints from y
    // 70.
    const QRectF band(
        frameRect_.x(), height() - frameRect_.y() - frameRect_.height(), frameRect_.width(), frameRect_.height());
    painter.fillRect(band, QColor::fromRgbF(1, 1, 1, 0.1));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1));
    painter.drawRect(band);
}

#pragma once

#include <QRectF>
#include <QWidget>

// The rubber band of the collection view, an overlay over its viewport that
// lets the mouse through.
class QWCollectionDrawRectView : public QWidget {
    Q_OBJECT

public:
    explicit QWCollectionDrawRectView(QWidget *parent = nullptr);

    // The band in the overlay's coordinates, y growing upward.
    QRectF frameRect() const { return frameRect_; }
    void drawFrameWithRect(const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF frameRect_;
};

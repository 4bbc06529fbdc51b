#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QMouseEvent;
class QWCollectionSectionView;
class QWCollectionView;

// Base of every view the collection view shows for an item. Its frame is in
// its section's coordinates; the collection view places the widget. Item
// views paint with alphaValue() so that removals can fade them out.
class QWCollectionItemView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QRectF frame READ frame WRITE setFrame)
    Q_PROPERTY(qreal alphaValue READ alphaValue WRITE setAlphaValue)

public:
    explicit QWCollectionItemView(QWidget *parent = nullptr);
    ~QWCollectionItemView() override;

    void setupCollectionView(QWCollectionView *view) { collectionView_ = view; }
    QWCollectionView *collectionView() const { return collectionView_; }

    bool selected() const { return selected_; }
    virtual void setSelected(bool selected);

    QRectF frame() const { return frame_; }
    void setFrame(const QRectF &frame);
    qreal alphaValue() const { return alphaValue_; }
    void setAlphaValue(qreal alpha);

    // The section view showing it, or null while it is off screen.
    QWCollectionSectionView *superview() const { return superview_; }
    void removeFromSuperview();

    // Points and rectangles in the item's own coordinates, y upward.
    virtual bool willSelectByPoint(const QPointF &point) const;
    virtual bool willSelectByRect(const QRectF &rect) const;
    virtual bool trackMouseEnterWithEvent(QMouseEvent *event);
    // Hover reports from the collection view.
    virtual void mouseEntered(QMouseEvent *event);
    virtual void mouseExited(QMouseEvent *event);
    void doSelectedWithEvent(QMouseEvent *event);

    // A widget position in the item's own coordinates.
    QPointF itemPoint(const QPointF &widgetPoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A left press on the content selects through the collection view; other
    // presses go on to it as clicks on empty space.
    void mousePressEvent(QMouseEvent *event) override;

private:
    friend class QWCollectionSectionView;
    QPointer<QWCollectionView> collectionView_;
    QWCollectionSectionView *superview_ = nullptr;
    QRectF frame_;
    qreal alphaValue_ = 1;
    bool selected_ = false;
};

#pragma once

#include "controls/ControlSupport.h"

#include <QWidget>

class QWRatingView;

// What a rating view tells its owner.
class QWRatingViewDelegate {
public:
    virtual ~QWRatingViewDelegate() = default;
    // The user set a rating: once per press-drag-release, once per key.
    virtual void onRatingViewValueChanged(QWRatingView *) { }
};

// Five stars showing a rating of 0 to 5, set by a click, a drag across the
// stars, or the keys Left, Right and 0 to 5.
class QWRatingView : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr int kStarSize = 14;
    static constexpr int kStarPitch = 16;
    static constexpr int kMaxRating = 5;

    explicit QWRatingView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    qint64 rateValue() const { return rateValue_; }
    // Values outside 0 to 5 are clamped; the same value does not redraw.
    // Never tells the delegate.
    void setRateValue(qint64 value);
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWRatingViewDelegate *delegate() const { return delegate_.get(); }

    // The rating a point (view coordinates, x from the left edge) stands for.
    static int ratingByPoint(const QPointF &point);

    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleTitle() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tellDelegate();

    qint64 rateValue_ = 0;
    bool tracking_ = false;
    controls::DelegatePointer<QWRatingViewDelegate> delegate_;
};

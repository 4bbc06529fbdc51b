#pragma once

#include "controls/AttachedWindowGeometry.h"
#include "controls/ControlSupport.h"

#include <QBrush>
#include <QColor>
#include <QPointer>
#include <QWidget>

// A translucent call-out window that shows one view in a rounded frame whose
// arrow points at a point, on a chosen side of it or on the side that fits
// the screen. It closes when the user clicks outside it.
//
// Points are given as Qt gives them: in the parent window's widget
// coordinates, or in global screen coordinates without a parent window.
class MAAttachedWindow : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    // Null when `view` is null. The window is a child of `window` (deleted
    // with it) when one is given; the caller owns it otherwise.
    static MAAttachedWindow *create(QWidget *view, const QPointF &point, QWidget *window = nullptr,
        int side = attached::Automatic, qreal distance = 0);

    QWidget *view() const { return view_; }
    QPointF point() const { return point_; }
    int side() const { return side_; }
    qreal distance() const { return distance_; }
    // Moves the arrow's point and side; side 12 puts the window's origin at the point.
    void setPointSide(const QPointF &point, int side);

    QBrush windowBackgroundColor() const { return background_; }
    void setBackgroundColor(const QBrush &fill);
    // A non-null image becomes the fill as a pattern.
    void setBackgroundImage(const QImage &image);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor &colour);
    qreal borderWidth() const { return style_.borderWidth; }
    void setBorderWidth(qreal width);
    qreal viewMargin() const { return style_.viewMargin; }
    void setViewMargin(qreal margin);
    qreal cornerRadius() const { return style_.cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal arrowBaseWidth() const { return style_.arrowBaseWidth; }
    void setArrowBaseWidth(qreal width);
    qreal arrowHeight() const { return style_.arrowHeight; }
    void setArrowHeight(qreal height);
    bool hasArrow() const { return style_.hasArrow; }
    void setHasArrow(bool hasArrow);
    bool drawsRoundCornerBesideArrow() const { return style_.drawsRoundCornerBesideArrow; }
    void setDrawsRoundCornerBesideArrow(bool round);
    // Whether the window takes the keyboard when shown. One that does not is
    // shown beside the window that has it, which keeps the keyboard; it
    // still closes at a click outside it.
    bool canBeKeyWindow() const { return canBeKeyWindow_; }
    void setCanBeKeyWindow(bool canBeKey);
    bool canBecomeKeyWindow() const { return canBeKeyWindow_; }
    bool canBecomeMainWindow() const { return false; }
    bool isExcludedFromWindowsMenu() const { return true; }

    // The view's frame inside the window (y down, widget coordinates).
    QRect viewFrame() const;
    // The outline of frame and arrow (y down, widget coordinates).
    QPainterPath backgroundPath() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }
    QString accessibleTitle() const override { return view_ ? view_->accessibleName() : QString(); }

public slots:
    // Closes the parent window when there is one, else this window.
    void performClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    MAAttachedWindow(QWidget *view, const QPointF &point, QWidget *window, int side, qreal distance);
    void redisplay();
    void updateGeometry();
    QPointF screenPoint() const;
    QRectF visibleScreen() const;
    // The side asked for, or the one chosen for it, that keeps the window on
    // the screen.
    int fittedSide(int requested) const;
    QSizeF viewSize() const;

    QPointer<QWidget> view_;
    QPointer<QWidget> myWindow_;
    QPointF point_;
    int side_;
    qreal distance_;
    attached::Style style_;
    attached::Frames frames_;
    QBrush background_ = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f);
    QColor borderColor_ = Qt::white;
    bool canBeKeyWindow_ = true;
    bool resizing_ = false;
};

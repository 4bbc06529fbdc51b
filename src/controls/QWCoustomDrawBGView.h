#pragma once

#include "controls/ControlSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

// A plain container that hands its drawing and its mouse events to its owner,
// so a panel gets a themed background without a view class of its own.
class QWCoustomDrawBGView : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    // Draws the background: the view, a painter on it and the dirty rectangle.
    using DrawAction = std::function<void(QWCoustomDrawBGView *, QPainter &, const QRect &)>;
    // Receives presses, releases, moves, entries and exits; the event's type
    // tells them apart.
    using MouseAction = std::function<void(QEvent *)>;

    explicit QWCoustomDrawBGView(const QRect &frame = {}, QWidget *parent = nullptr);

    void setDrawBackgroudWithSelector(DrawAction action);
    void setMouseEventSelector(MouseAction action) { mouseAction_ = std::move(action); }
    QColor bgColor() const { return bgColor_; }
    void setBgColor(const QColor &colour) { bgColor_ = colour; }
    // Moves (with no button held), entries and exits reach the owner only
    // while this is on.
    bool trackMouseMoveEvent() const { return trackMouseMoveEvent_; }
    void setTrackMouseMoveEvent(bool track);

    QAccessible::Role accessibleRole() const override { return QAccessible::Pane; }
    QString accessibleTitle() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void forward(QEvent *event);

    QColor bgColor_;
    DrawAction drawAction_;
    MouseAction mouseAction_;
    bool trackMouseMoveEvent_ = false;
};

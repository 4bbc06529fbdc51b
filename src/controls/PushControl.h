#pragma once

#include "controls/ControlSupport.h"

#include <QRect>
#include <QWidget>

#include <optional>

namespace controls {

// A push button drawn from images: the pointer, press and keyboard handling
// the image buttons share. It follows hover and the left button held on it,
// and takes Space as a click; the button says what a press and a release do.
class PushControl : public QWidget, public AccessibleControl {
    Q_OBJECT
public:
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // A click as the keyboard gives it: an enabled button sends its action.
    virtual void performClick();

protected:
    PushControl(const QRect &frame, QWidget *parent);

    // Whether the held press is over the button now.
    bool isPressedInside() const { return pressedInside_; }
    // Hover is followed only while on (off at first); turning it off keeps
    // the hover as it is.
    void setTracksHover(bool tracks) { tracksHover_ = tracks; }
    // Hover is followed, by pointer moves, over this fixed area instead of
    // by entering and leaving the whole button.
    void setHoverArea(const QRect &area);
    void setHovered(bool hovered);
    // A press held inside the button, or none.
    void setPressed(bool pressed);
    // Marks a press held inside and draws it, as a left-button press does.
    void beginPress() { setPressed(true); }
    // Ends the press as a left-button release over the button (inside) or off it.
    void endPress(bool inside);

    // A left-button press was marked and drawn.
    virtual void pressStarted(QMouseEvent *event);
    // A left-button release; `wasPressed` whether a press was still held.
    // Ending a held press redraws, and one inside an enabled button sends
    // the action.
    virtual void pressEnded(bool inside, bool wasPressed);
    // Sends the button's action, when it has one.
    virtual void sendAction() = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setPressedInside(bool inside);

    std::optional<QRect> hoverArea_;
    bool tracksHover_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool pressedInside_ = false;
};

} // namespace controls

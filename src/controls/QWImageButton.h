#pragma once

#include "controls/PushControl.h"
#include "controls/StyledText.h"
#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

// A push button drawn from state images cut out of one sprite, with an
// optional second set the owner can switch to, an optional title over the
// image, and an optional dimmed look while no window has the keyboard.
//
// The settings (`ImageButtonSetting`): "Image" (a path or a QImage) with the
// rectangles "1" to "5" (normal, pushed down, mouse over, highlighted,
// disabled), and "SecondStatusImage" with "6" to "10"; rectangles in sprite
// pixels from the top-left corner, as QRectF or "{{x, y}, {w, h}}" text.
class QWImageButton : public controls::PushControl {
    Q_OBJECT
public:
    using Action = std::function<void(QWImageButton *)>;
    enum StateImage { NormalImage, PushDownImage, MouseOverImage, HighlightImage, DisabledImage };
    enum TextPosition { TextTop = 0, TextMiddle = 1, TextBottom = 2 };

    QWImageButton(const QRect &frame, const QVariantMap &setting, QWidget *parent = nullptr);

    void setAction(Action action) { action_ = std::move(action); }
    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }
    // The title's style; none draws it in the built-in one.
    const std::optional<TextStyle> &txtStyle() const { return txtStyle_; }
    void setTxtStyle(const std::optional<TextStyle> &style);
    int textPosition() const { return textPosition_; }
    void setTextPosition(int position) { textPosition_ = position; }
    double imageOffsetY() const { return imageOffsetY_; }
    void setImageOffsetY(double offset) { imageOffsetY_ = offset; }
    bool isHighlight() const { return isHighlight_; }
    void setIsHighlight(bool highlight);
    bool isSecondStatus() const { return isSecondStatus_; }
    void setIsSecondStatus(bool second);
    bool isActiveLostFoucsStatus() const { return isActiveLostFoucsStatus_; }
    void setIsActiveLostFoucsStatus(bool dims) { isActiveLostFoucsStatus_ = dims; }
    bool isLostFoucs() const { return isLostFoucs_; }
    bool trackMouseDown() const { return trackMouseDown_; }
    void setTrackMouseDown(bool track) { trackMouseDown_ = track; }

    // A state image of a set (0 first, 1 second); null when not given.
    ThemeImage stateImage(int set, StateImage state) const { return images_[size_t(set)][size_t(state)]; }
    // The image drawn now and its opacity; null image for none.
    std::pair<ThemeImage, qreal> currentImage() const;
    // The built-in title style: 11-point system font, light grey, centred.
    static const TextStyle &defaultTextStyle();

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleTitle() const override { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void sendAction() override;

private:
    void loadSet(int set, const QVariant &sprite, const QVariantMap &setting, int firstKey);
    void focusWindowChanged(QWindow *window);

    QString title_;
    std::optional<TextStyle> txtStyle_;
    int textPosition_ = TextBottom;
    double imageOffsetY_ = 0;
    Action action_;
    bool isHighlight_ = false;
    bool isSecondStatus_ = false;
    bool isActiveLostFoucsStatus_ = false;
    bool isLostFoucs_ = false;
    bool trackMouseDown_ = false;
    std::array<std::array<ThemeImage, 5>, 2> images_ {};
    StyledText titleText_;
};

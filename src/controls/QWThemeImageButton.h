#pragma once

#include "controls/PushControl.h"
#include "theme/ThemeImage.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QWThemeClass;

// A small button drawn from the state images of a four-state theme class
// ("Normal", "Highlight", "Disabled", "Over", "Down"). A click sends its
// action; a press may pop up a menu instead. While disabled it does nothing.
class QWThemeImageButton : public controls::PushControl {
    Q_OBJECT
public:
    using Action = std::function<void(QWThemeImageButton *)>;
    using DrawBGAction = std::function<void(QWThemeImageButton *, QPainter &, const QRectF &)>;
    using PopMenuBlock = std::function<void(QWThemeImageButton *, QMouseEvent *)>;

    // How long a quick click shows the "Down" image before the resting one.
    static constexpr int kDownImageMilliseconds = 100;

    explicit QWThemeImageButton(const QRect &frame = {}, QWidget *parent = nullptr);

    QWThemeClass *themeClass() const { return themeClass_; }
    void setThemeClass(QWThemeClass *themeClass);
    void setupAction(Action action) { action_ = std::move(action); }
    // Drawn before the image, with the rectangle being drawn.
    void setupDrawBGAction(DrawBGAction action) { drawBGAction_ = std::move(action); }
    // Called on a press instead of anything else; it shows its own menu.
    void setupCoustomPopMenuBlock(PopMenuBlock block) { popMenuBlock_ = std::move(block); }
    QMenu *popMenu() const { return popMenu_; }
    void setPopMenu(QMenu *menu) { popMenu_ = menu; }
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }
    bool enabled() const { return isEnabled(); }
    bool isFillAll() const { return isFillAll_; }
    void setIsFillAll(bool fillAll) { isFillAll_ = fillAll; }
    bool isHighlight() const { return isHighlight_; }
    void setIsHighlight(bool highlight);

    // The key of the state image drawn now; empty when there is none.
    QString currentImageKey() const;
    // A click as the keyboard gives it: press and release inside.
    void performClick() override;

    QAccessible::Role accessibleRole() const override;
    QString accessibleTitle() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void pressStarted(QMouseEvent *event) override;
    void pressEnded(bool inside, bool wasPressed) override;
    void sendAction() override;

private:
    void popUpMenu(QMouseEvent *event, const QPoint &menuAt);
    ThemeImage image(const QString &key) const;

    QWThemeClass *themeClass_ = nullptr;
    Action action_;
    DrawBGAction drawBGAction_;
    PopMenuBlock popMenuBlock_;
    QPointer<QMenu> popMenu_;
    qint64 tag_ = 0;
    bool isFillAll_ = true;
    bool isHighlight_ = false;
    QElapsedTimer pressTime_;
};

// The view-mode control of fixed size 56 x 23: the first of four strips of
// the bundle image "QWViewModeButton.png". Not themed; it does not act.
class QWViewModeButton : public QWidget, public controls::AccessibleControl {
    Q_OBJECT
public:
    static constexpr QSize kSize {56, 23};

    explicit QWViewModeButton(const QPoint &origin = {}, QWidget *parent = nullptr);
    // The four strips, at y 0, 25, 50 and 75 of the image; null when missing.
    const std::array<ThemeImage, 4> &strips() const { return strips_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }
    QString accessibleTitle() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<ThemeImage, 4> strips_;
};

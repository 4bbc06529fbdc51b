#pragma once

#include "controls/PushControl.h"
#include "controls/StyledText.h"
#include "theme/QWThemeManager.h"
#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <functional>
#include <optional>

class QMenu;
class QWHorizontalStretchButton;
class QWThemeClass;

// What the owner of a stretchable button may supply.
class QWHorizontalStretchButtonDelegate {
public:
    virtual ~QWHorizontalStretchButtonDelegate() = default;
    // The menu to pop up on a press; null for none (a plain button).
    virtual QMenu *onHorizontalStretchButtonMenu(QWHorizontalStretchButton *button);
};

// A themed push button of any width: a left cap, a stretched middle and a
// right cap from its theme class, an optional icon and a title in the
// theme's text styles. It can fit its width to its title and pop up a menu
// its delegate supplies. While disabled it does nothing. After a theme
// switch it takes the new theme's class of the same name.
class QWHorizontalStretchButton : public controls::PushControl, public QWThemeBaseObjectProtocol {
    Q_OBJECT
public:
    using Action = std::function<void(QWHorizontalStretchButton *)>;
    enum State { Normal, Over, Down, Highlight, Disabled };

    static constexpr qreal kMinimumWidth = 30.0;
    static constexpr qreal kMaximumWidth = 300.0;

    explicit QWHorizontalStretchButton(const QRect &frame = {}, QWidget *parent = nullptr);
    ~QWHorizontalStretchButton() override;

    QWThemeClass *themeClass() const { return themeClass_; }
    // A button sized by its title is sized again for the class's font.
    void setThemeClass(QWThemeClass *themeClass);
    void themeUpdate() override;
    void setupTargetAndAction(Action action) { action_ = std::move(action); }
    bool enabled() const { return isEnabled(); }
    bool isHightlight() const { return isHightlight_; }
    void setIsHightlight(bool highlight);
    QString title() const { return title_; }
    // The title as last drawn, shortened when it did not fit.
    QString shownTitle() const { return titleText_.shown(); }
    void setTitle(const QString &title);
    ThemeImage icon() const { return icon_; }
    void setIcon(ThemeImage icon) { icon_ = std::move(icon); }
    QPointF imageOff() const { return imageOff_; }
    void setImageOff(const QPointF &offset) { imageOff_ = offset; }
    qreal popMenuFontSize() const { return popMenuFontSize_; }
    void setPopMenuFontSize(qreal size) { popMenuFontSize_ = size; }
    // Offset of the menu from the button's bottom-left corner (y up).
    QPointF popMenuPopupOffPoint() const { return popMenuPopupOffPoint_; }
    void setPopMenuPopupOffPoint(const QPointF &offset) { popMenuPopupOffPoint_ = offset; }
    bool autoResizeByTitle() const { return autoResizeByTitle_; }
    void setAutoResizeByTitle(bool autoResize) { autoResizeByTitle_ = autoResize; }
    template<class Owner> void setDelegate(Owner *owner) { delegate_.reset(owner); }
    QWHorizontalStretchButtonDelegate *delegate() const { return delegate_.get(); }

    // The text style of the current state.
    const TextStyle &textAttributes() const;
    // The state whose slices are drawn now.
    State currentState() const;
    // The width the title asks for: title, margins and icon, 30 to 300.
    qreal widthForTitle() const;
    // Closing the popped-up menu clears the pressed look.
    void menuDidClose();
    // A click as the keyboard gives it: the menu when there is one, else the action.
    void performClick() override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleTitle() const override { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void pressStarted(QMouseEvent *event) override;
    void sendAction() override;

private:
    QSizeF margins() const;
    TextStyle makeTextAttributes() const;
    bool popUpMenu();

    QWThemeClass *themeClass_ = nullptr;
    Action action_;
    QString title_;
    ThemeImage icon_;
    QPointF imageOff_;
    bool isHightlight_ = false;
    qreal popMenuFontSize_ = 12.0;
    QPointF popMenuPopupOffPoint_;
    bool autoResizeByTitle_ = false;
    controls::DelegatePointer<QWHorizontalStretchButtonDelegate> delegate_;
    StyledText titleText_;
    // The text style, made again when the class or the state it depends on changes.
    struct StyleKey {
        const QWThemeClass *themeClass;
        bool enabled;
        bool highlighted;
        bool operator==(const StyleKey &) const = default;
    };
    mutable std::optional<StyleKey> styleKey_;
    mutable TextStyle style_;
};

/*
 * Implements a push button drawn from three theme slices per state (left cap, stretched middle,
 * right cap), with an optional icon and a title styled from its theme class. The class decides
 * hover tracking, the margins, the text style and, when autoResizeByTitle is on, the width. The
 * text style is cached against the class, enabled and highlight. A press first asks the delegate
 * for a menu and runs it modally; a keyboard click does the same and otherwise sends the action.
 * The button stays registered with the theme manager for its lifetime, and themeUpdate re-fetches
 * its class by name.
 */
#include "controls/QWHorizontalStretchButton.h"

#include "theme/QWThemeClass.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

QMenu *QWHorizontalStretchButtonDelegate::onHorizontalStretchButtonMenu(QWHorizontalStretchButton *)
{
    return nullptr;
}

namespace {

// Indexed by State, so the order must match the enum.
const char *const kStateWords[] = {"Normal", "Over", "Down", "Highlight", "Disabled"};

QString sliceKey(QWHorizontalStretchButton::State state, int part)
{
    // Gives keys such as "Over_2": the state word, an underscore and the slice number, 1 left, 2
    // middle or 3 right.
    return QString::fromLatin1(kStateWords[state]) + QLatin1Char('_') + QString::number(part);
}

QFont systemFont(qreal size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    return font;
}

} // namespace

QWHorizontalStretchButton::QWHorizontalStretchButton(const QRect &frame, QWidget *parent)
    : PushControl(frame, parent)
{
    // Paired with the removal in the destructor, so the manager never keeps a destroyed button.
    QWThemeManager::themeManager().addThemeObject(this);
}

QWHorizontalStretchButton::~QWHorizontalStretchButton()
{
    QWThemeManager::themeManager().removeThemeObject(this);
}

void QWHorizontalStretchButton::setThemeClass(QWThemeClass *themeClass)
{
    themeClass_ = themeClass;
    // Hover is tracked only when the class has a left hover slice, so classes without hover art
    // draw no hover state.
    setTracksHover(themeClass_ && themeClass_->image(QStringLiteral("Over_1")));
    if (autoResizeByTitle_)
        resize(int(widthForTitle()), height());
    update();
}

void QWHorizontalStretchButton::themeUpdate()
{
    // A class the new theme lacks is kept rather than lost.
    if (!themeClass_)
        return;
    // If the current theme has no class of that name, the old pointer is kept.
    if (QWThemeClass *current = QWThemeClass::themeClassWithName(themeClass_->themeClassName()))
        setThemeClass(current);
}

void QWHorizontalStretchButton::setIsHightlight(bool highlight)
{
    // Repaints only when the value actually changes.
    if (std::exchange(isHightlight_, highlight) != highlight)
        update();
}

void QWHorizontalStretchButton::setTitle(const QString &title)
{
    title_ = title;
    if (autoResizeByTitle_)
        resize(int(widthForTitle()), height());
    update();
}

QSizeF QWHorizontalStretchButton::margins() const
{
    // BGLeftRightSize carries the left margin as its width and the right margin as its height;
    // negative values become 0.
    if (!themeClass_ || !themeClass_->themeClassObject())
        return QSizeF(0, 0);
    const QSizeF size = themeClass_->themeClassObject()->value(QStringLiteral("BGLeftRightSize")).toSizeF();
    return QSizeF(std::max(0.0, size.width()), std::max(0.0, size.height()));
}

const TextStyle &QWHorizontalStretchButton::textAttributes() const
{
    // The class pointer is part of the key, so a new class, or a change of enabled or highlight,
    // rebuilds the style on the next call; hover and press don't affect text.
    const StyleKey key {themeClass_, isEnabled(), isHightlight_};
    if (styleKey_ != key) {
        style_ = makeTextAttributes();
        styleKey_ = key;
    }
    return style_;
}

TextStyle QWHorizontalStretchButton::makeTextAttributes() const
{
    TextStyle style;
    style.elideMode = Qt::ElideRight;
    const QPalette palette = QApplication::palette();
    const QVariantMap *object = themeClass_ ? themeClass_->themeClassObject() : nullptr;
    // With no class, the style is the 12-point application font in the palette's text colour, left
    // aligned.
    if (!object) {
        style.font = systemFont(12);
        style.color = palette.color(QPalette::Active, QPalette::WindowText);
        style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        return style;
    }
    style.font = FontRegistry::font(
        object->value(QStringLiteral("TextFont")).toString(), object->value(QStringLiteral("TextSize")).toDouble(), 12);
    const auto colour = [this](const char *key, const QColor &fallback) {
        const QColor c = themeClass_->color(QString::fromLatin1(key));
        return c.isValid() ? c : fallback;
    };
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor shadow = palette.color(QPalette::Active, QPalette::Shadow);
    const QColor disabledText = palette.color(QPalette::Disabled, QPalette::WindowText);
    // The platform's codes: 0 left, 1 right, 2 centre.
    const int alignment = object->value(QStringLiteral("TextAligment")).toInt();
    style.alignment = (alignment == 1          ? Qt::AlignRight
                              : alignment == 2 ? Qt::AlignHCenter
                                               : Qt::AlignLeft)
        | Qt::AlignVCenter;
    // A shadow is set only if the class names TextShadowColor, TextSelectedColor or
    // TextDisabledShadowColor.
    const bool hasShadow = object->contains(QStringLiteral("TextShadowColor"))
        || object->contains(QStringLiteral("TextSelectedColor"))
        || object->contains(QStringLiteral("TextDisabledShadowColor"));
    if (hasShadow) {
        // Disabled wins over highlight, and highlight over normal; any colour the class lacks
        // falls back to the palette.
        style.shadowColor = !isEnabled() ? colour("TextDisabledShadowColor", shadow)
            : isHightlight_              ? colour("TextSelectedShadowColor", shadow)
                                         : colour("TextShadowColor", shadow);
        // One point down on the screen.
        style.shadowOffset = QPointF(0, 1);
    }
    style.color = !isEnabled() ? colour("TextDisabledColor", disabledText)
        : isHightlight_        ? colour("TextSelectedColor", text)
                               : colour("TextColor", text);
    return style;
}

qreal QWHorizontalStretchButton::widthForTitle() const
{
    const QSizeF m = margins();
    // Rounded up: the title's rectangle is what is left of this width, and
    // a fraction less would shorten the title.
    qreal w = std::ceil(
        QFontMetricsF(textAttributes().font).horizontalAdvance(title_.simplified()) + m.width() + m.height() + 4.0);
    if (icon_)
        w += icon_->size().width() + 4.0;
    return std::clamp(w, kMinimumWidth, kMaximumWidth);
}

QWHorizontalStretchButton::State QWHorizontalStretchButton::currentState() const
{
    // Later checks win: disabled over highlight, highlight over pressed, and pressed over hover.
    State state = Normal;
    if (isHovered())
        state = Over;
    if (isPressed())
        state = Down;
    if (isHightlight_)
        state = Highlight;
    if (!isEnabled())
        state = Disabled;
    return state;
}

void QWHorizontalStretchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (themeClass_) {
        const State state = currentState();
        const ThemeImage left = themeClass_->image(sliceKey(state, 1));
        const ThemeImage middle = themeClass_->image(sliceKey(state, 2));
        const ThemeImage right = themeClass_->image(sliceKey(state, 3));
        // A missing cap counts as zero width, so the middle slice spreads into its place.
        const qreal leftWidth = left ? left->size().width() : 0;
        const qreal rightWidth = right ? right->size().width() : 0;
        // Slices stand on the bottom edge at their natural heights.
        const auto bottomAligned = [this](qreal x, qreal w, const ThemeImage &image) {
            return QRectF(x, height() - image->size().height(), w, image->size().height());
        };
        if (left)
            controls::drawImage(painter, left, bottomAligned(0, leftWidth, left));
        if (right)
            controls::drawImage(painter, right, bottomAligned(width() - rightWidth, rightWidth, right));
        // The middle is drawn only while the caps leave a positive gap.
        if (middle && width() - leftWidth - rightWidth > 0)
            controls::drawImage(painter, middle, bottomAligned(leftWidth, width() - leftWidth - rightWidth, middle));
    }
    const QSizeF m = margins();
    // The icon starts at the left margin, centred vertically, and the title starts 4 points after
    // it.
    qreal x = m.width();
    if (icon_) {
        const QSizeF size = icon_->size();
        controls::drawImage(painter, icon_, QRectF(QPointF(x, std::round((height() - size.height()) * 0.5)), size));
        x += size.width() + 4.0;
    }
    if (title_.isEmpty())
        return;
    const TextStyle &style = textAttributes();
    const qreal textHeight = titleText_.lineHeight(style.font);
    // y up: centred and raised by 2 points.
    const qreal y = std::round((height() - textHeight) * 0.5) + 2.0;
    // The title gets the width minus its start, the right margin and 4; e.g. width 100, margins 8
    // and 8, no icon: 100 - 20 = 80 points.
    const QRectF textRect(x, y, width() - (m.height() + x + 4.0), textHeight);
    if (textRect.width() > 0)
        titleText_.draw(painter, controls::flipped(textRect, height()), title_, style);
}

bool QWHorizontalStretchButton::popUpMenu()
{
    QWHorizontalStretchButtonDelegate *d = delegate_.get();
    QMenu *menu = d ? d->onHorizontalStretchButtonMenu(this) : nullptr;
    if (!menu)
        return false;
    // The font is set again on each pop-up, so a size changed since the last one takes effect.
    menu->setFont(systemFont(popMenuFontSize_));
    // From the button's origin, its bottom-left corner, plus the offset (y up).
    const QPoint at = mapToGlobal(QPointF(popMenuPopupOffPoint_.x(), height() - popMenuPopupOffPoint_.y()).toPoint());
    // exec blocks until the menu closes; only then is the pressed look cleared.
    menu->exec(at);
    menuDidClose();
    return true;
}

void QWHorizontalStretchButton::menuDidClose()
{
    setPressed(false);
}

void QWHorizontalStretchButton::pressStarted(QMouseEvent *)
{
    // Every press asks for a menu; when there is none, this does nothing more.
    popUpMenu();
}

void QWHorizontalStretchButton::sendAction()
{
    if (action_)
        action_(this);
}

void QWHorizontalStretchButton::performClick()
{
    // A disabled button neither pops up a menu nor sends its action.
    if (!isEnabled())
        return;
    if (!popUpMenu())
        sendAction();
}

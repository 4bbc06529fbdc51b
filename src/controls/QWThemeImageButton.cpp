#include "controls/QWThemeImageButton.h"

#include "controls/SpriteCache.h"
#include "theme/QWThemeClass.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

const QString kNormal = QStringLiteral("Normal");
const QString kHighlight = QStringLiteral("Highlight");
const QString kDisabled = QStringLiteral("Disabled");
const QString kOver = QStringLiteral("Over");
const QString kDown = QStringLiteral("Down");

} // namespace

QWThemeImageButton::QWThemeImageButton(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(frame);
    setFocusPolicy(Qt::TabFocus);
}

void QWThemeImageButton::setThemeClass(QWThemeClass *themeClass)
{
    themeClass_ = themeClass;
    // A class with a hover image starts hover tracking; one without leaves
    // earlier tracking in place.
    if (image(kOver))
        tracksHover_ = true;
    update();
}

void QWThemeImageButton::setIsHighlight(bool highlight)
{
    if (std::exchange(isHighlight_, highlight) != highlight)
        update();
}

ThemeImage QWThemeImageButton::image(const QString &key) const
{
    return themeClass_ ? themeClass_->image(key) : nullptr;
}

QString QWThemeImageButton::currentImageKey() const
{
    if (!themeClass_)
        return {};
    // Each later rule replaces the earlier choice even without an image; the
    // fall-back is "Normal", not the earlier choice.
    QString key = kNormal;
    if (hover_)
        key = kOver;
    if (pressed_)
        key = kDown;
    if (isHighlight_)
        key = kHighlight;
    if (!isEnabled())
        key = kDisabled;
    if (!image(key))
        key = kNormal;
    return image(key) ? key : QString();
}

void QWThemeImageButton::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (drawBGAction_)
        drawBGAction_(this, painter, event->rect());
    const QString key = currentImageKey();
    if (key.isEmpty())
        return;
    const ThemeImage picture = image(key);
    const qreal opacity = isEnabled() ? 1.0 : 0.3;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (isFillAll_) {
        controls::drawImage(painter, picture, rect(), opacity);
        return;
    }
    const QSizeF size = picture->size();
    // Centred on whole points, the same whichever way y counts.
    const QPointF at(std::round((width() - size.width()) * 0.5), std::round((height() - size.height()) * 0.5));
    controls::drawImage(painter, picture, QRectF(at, size), opacity);
}

void QWThemeImageButton::press(QMouseEvent *event, const QPoint &menuAt)
{
    pressed_ = true;
    pressTime_.start();
    update();
    if (popMenuBlock_) {
        popMenuBlock_(this, event);
    } else if (popMenu_) {
        popMenu_->exec(menuAt);
    } else {
        return;
    }
    pressed_ = false;
    update();
}

void QWThemeImageButton::release(bool inside)
{
    if (pressed_) {
        pressed_ = false;
        // A quick click shows "Down" a moment longer, but always comes back
        // to the resting image.
        if (pressTime_.elapsed() < kDownImageMilliseconds)
            QTimer::singleShot(kDownImageMilliseconds, this, qOverload<>(&QWidget::update));
        else
            update();
    }
    if (hover_) {
        hover_ = false;
        update();
    }
    // Only a release inside an enabled button acts.
    if (inside && isEnabled() && !popMenu_ && action_)
        action_(this);
}

void QWThemeImageButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(event, event->globalPosition().toPoint());
}

void QWThemeImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    release(rect().contains(event->position().toPoint()));
}

void QWThemeImageButton::enterEvent(QEnterEvent *)
{
    if (!tracksHover_)
        return;
    hover_ = true;
    update();
}

void QWThemeImageButton::leaveEvent(QEvent *)
{
    if (!tracksHover_)
        return;
    hover_ = false;
    update();
}

void QWThemeImageButton::performClick()
{
    if (!isEnabled())
        return;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(rect().center()), mapToGlobal(QPointF(rect().center())),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press(&event, mapToGlobal(rect().bottomLeft()));
    release(true);
}

void QWThemeImageButton::keyPressEvent(QKeyEvent *event)
{
    if (controls::isClickKey(event)) {
        performClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

QAccessible::Role QWThemeImageButton::accessibleRole() const
{
    return (popMenu_ || popMenuBlock_) ? QAccessible::ButtonMenu : QAccessible::Button;
}

// ---------------------------------------------------------------------------

QWViewModeButton::QWViewModeButton(const QPoint &origin, QWidget *parent)
    : QWidget(parent)
{
    controls::installAccessibility();
    setGeometry(QRect(origin, kSize));
    const int tops[] = {0, 25, 50, 75};
    for (size_t i = 0; i < strips_.size(); ++i)
        strips_[i] = controls::spriteFromBundle(
            QStringLiteral("QWViewModeButton.png"), QRectF(QPointF(0, tops[i]), QSizeF(kSize)));
}

void QWViewModeButton::paintEvent(QPaintEvent *)
{
    if (!strips_[0])
        return;
    QPainter painter(this);
    controls::drawImage(painter, strips_[0], rect());
}

#include "controls/QWThemeImageButton.h"

#include "controls/SpriteCache.h"
#include "theme/QWThemeClass.h"

#include <QMouseEvent>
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
    : PushControl(frame, parent)
{
}

void QWThemeImageButton::setThemeClass(QWThemeClass *themeClass)
{
    themeClass_ = themeClass;
    // A class with a hover image starts hover tracking; one without leaves
    // earlier tracking in place.
    if (image(kOver))
        setTracksHover(true);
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
    if (isHovered())
        key = kOver;
    if (isPressed())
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

void QWThemeImageButton::pressStarted(QMouseEvent *event)
{
    popUpMenu(event, event->globalPosition().toPoint());
}

void QWThemeImageButton::popUpMenu(QMouseEvent *event, const QPoint &menuAt)
{
    pressTime_.start();
    if (popMenuBlock_) {
        popMenuBlock_(this, event);
    } else if (popMenu_) {
        popMenu_->exec(menuAt);
    } else {
        return;
    }
    setPressed(false);
}

void QWThemeImageButton::pressEnded(bool inside, bool wasPressed)
{
    // A quick click shows "Down" a moment longer, but always comes back to
    // the resting image.
    if (wasPressed && pressTime_.elapsed() < kDownImageMilliseconds)
        QTimer::singleShot(kDownImageMilliseconds, this, qOverload<>(&QWidget::update));
    else if (wasPressed)
        update();
    // After a click the button rests until the pointer enters again.
    setHovered(false);
    // Only a release inside an enabled button acts.
    if (inside && isEnabled())
        sendAction();
}

void QWThemeImageButton::sendAction()
{
    // A button with a fixed menu never acts.
    if (!popMenu_ && action_)
        action_(this);
}

void QWThemeImageButton::performClick()
{
    if (!isEnabled())
        return;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(rect().center()), mapToGlobal(QPointF(rect().center())),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    beginPress();
    popUpMenu(&event, mapToGlobal(rect().bottomLeft()));
    endPress(true);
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

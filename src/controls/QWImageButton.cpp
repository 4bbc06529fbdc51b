/*
 * Implements an image button whose look in each state comes from a sprite sheet described in a
 * settings map. There are two sets of five state images, chosen by the second-status flag, and an
 * optional title in a given or default style. currentImage picks the image and its opacity from
 * hover, press, highlight and enabled. When the lost-focus look is on, window focus loss also dims
 * it, tracked through the application's focusWindowChanged signal.
 */
#include "controls/QWImageButton.h"

#include "controls/SpriteCache.h"
#include "platform/foundation/Geometry.h"

#include <QApplication>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace {

QRectF rectValue(const QVariant &value)
{
    // A string is always parsed as rectangle text, even where the variant could convert to a
    // rectangle.
    if (value.canConvert<QRectF>() && value.typeId() != QMetaType::QString)
        return value.toRectF();
    return platform::NSRectFromString(value.toString());
}

} // namespace

QWImageButton::QWImageButton(const QRect &frame, const QVariantMap &setting, QWidget *parent)
    : PushControl(frame, parent)
{
    // Set 0 reads keys "1" to "5" and set 1 reads keys "6" to "10", one sprite rectangle per state
    // index 0 to 4.
    loadSet(0, setting.value(QStringLiteral("Image")), setting, 1);
    loadSet(1, setting.value(QStringLiteral("SecondStatusImage")), setting, 6);
    // Hover is tracked over the bounds the button had when it was made.
    setHoverArea(rect());
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &QWImageButton::focusWindowChanged);
}

void QWImageButton::loadSet(int set, const QVariant &sprite, const QVariantMap &setting, int firstKey)
{
    const bool isPath = sprite.typeId() == QMetaType::QString;
    const bool isImage = sprite.typeId() == QMetaType::QImage;
    // A sprite that is neither a path nor a QImage leaves the whole set empty.
    if (!isPath && !isImage)
        return;
    for (int state = 0; state < 5; ++state) {
        const QString key = QString::number(firstKey + state);
        // A missing key leaves that state empty, and currentImage then falls back to the normal
        // image.
        if (!setting.contains(key))
            continue;
        const QRectF rect = rectValue(setting.value(key));
        images_[size_t(set)][size_t(state)] = isPath ? controls::spriteFromFile(sprite.toString(), rect)
                                                     : controls::spriteFromImage(sprite.value<QImage>(), rect);
    }
}

void QWImageButton::setTxtStyle(const std::optional<TextStyle> &style)
{
    txtStyle_ = style;
    update();
}

void QWImageButton::setIsHighlight(bool highlight)
{
    isHighlight_ = highlight;
    update();
}

void QWImageButton::setIsSecondStatus(bool second)
{
    isSecondStatus_ = second;
    update();
}

std::pair<ThemeImage, qreal> QWImageButton::currentImage() const
{
    const auto &set = images_[isSecondStatus_ ? 1 : 0];
    // Later rules override earlier ones, even with no image of their own.
    ThemeImage image;
    if (isHovered())
        image = set[MouseOverImage];
    // A press dragged outside the button shows the normal image.
    if (isPressed())
        image = isPressedInside() ? set[PushDownImage] : set[NormalImage];
    if (isHighlight_)
        image = set[HighlightImage];
    if (!isEnabled())
        image = set[DisabledImage];
    // A disabled button without a disabled image shows its current image at 0.2 opacity; with one,
    // it draws fully opaque.
    qreal opacity = (!isEnabled() && !set[DisabledImage]) ? 0.2 : 1.0;
    if (!image)
        image = set[NormalImage];
    // The lost-focus dimming to 0.4 replaces any other opacity, including the disabled 0.2.
    if (isActiveLostFoucsStatus_ && isLostFoucs_)
        opacity = 0.4;
    return {image, opacity};
}

const TextStyle &QWImageButton::defaultTextStyle()
{
    static const TextStyle style = [] {
        TextStyle style;
        style.font = QApplication::font();
        style.font.setPointSizeF(11);
        style.color = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
        style.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        style.elideMode = Qt::ElideRight;
        style.shadowColor = QColor(Qt::black);
        // One point up on the screen.
        style.shadowOffset = QPointF(0, -1);
        return style;
    }();
    return style;
}

void QWImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto [image, opacity] = currentImage();
    if (image) {
        const QSizeF size = image->size();
        // Hanging from the top edge, moved down by the offset (it counts up).
        const QRectF target(std::round((width() - size.width()) * 0.5), -imageOffsetY_, size.width(), size.height());
        painter.save();
        controls::drawImage(painter, image, target, opacity);
        painter.restore();
    }
    if (title_.isEmpty())
        return;
    const TextStyle &style = txtStyle_ ? *txtStyle_ : defaultTextStyle();
    const qreal textHeight = titleText_.lineHeight(style.font);
    qreal y = 0; // y up
    switch (textPosition_) {
    case TextTop:
        y = height() - textHeight;
        break;
    case TextMiddle:
        // The middle position is raised by 1 point (y up).
        y = (height() - textHeight) * 0.5 + 1.0;
        break;
    case TextBottom:
        y = 0;
        break;
    default:
        y = 0;
        break;
    }
    const QRectF textRect = controls::flipped(QRectF(0, y, width(), textHeight), height());
    titleText_.draw(painter, textRect, title_, style);
}

void QWImageButton::sendAction()
{
    if (action_)
        action_(this);
}

void QWImageButton::focusWindowChanged(QWindow *window)
{
    // Focus counts as lost only when no window of the application has it; moving between its own
    // windows keeps it.
    isLostFoucs_ = window == nullptr;
    // A repaint is needed only when the lost-focus look is on.
    if (isActiveLostFoucsStatus_)
        update();
}

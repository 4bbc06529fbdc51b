/*
 * Decodes theme objects: by its "Type" a description becomes either a list of colours from
 * comma-separated "ColorValue" or a sprite whose state images are cut from the theme's sheet as
 * "SpriteRect" lists them. Decoding happens on the first load only. QWSpriteImage keeps the six
 * state images in slots counted from state 1.
 */
#include "theme/QWThemeObject.h"

#include "platform/foundation/Geometry.h"
#include "support/Utilities.h"
#include "theme/QWThemeManager.h"

ThemeImage QWSpriteImage::image(int state) const
{
    // State 1 maps to slot 0, so MouseDown (4) reads images_[3]; any state outside 1 to 6 gives a
    // null image.
    return state >= Normal && state <= Inactive ? images_[size_t(state - 1)] : nullptr;
}

void QWSpriteImage::setImage(int state, ThemeImage image)
{
    if (state >= Normal && state <= Inactive)
        images_[size_t(state - 1)] = std::move(image);
}

QWThemeObject::QWThemeObject(QVariantMap description, QString name, const ThemeSheet *sheet)
    : description_(std::move(description))
    , name_(std::move(name))
    , sheet_(sheet)
{
}

QWThemeObject *QWThemeObject::themeObjectWithName(const QString &name)
{
    return QWThemeManager::themeManager().themeObjectWithName(name);
}

void QWThemeObject::load()
{
    if (loaded_)
        return;
    // Set before decoding, so a description whose type is neither "Color" nor "Sprite" is never
    // looked at again and yields neither colours nor a sprite.
    loaded_ = true;
    const QString type = description_.value(QStringLiteral("Type")).toString();
    if (type == QLatin1String("Color"))
        loadColors();
    else if (type == QLatin1String("Sprite"))
        loadSprite();
}

void QWThemeObject::loadColors()
{
    const QString value = description_.value(QStringLiteral("ColorValue")).toString();
    if (value.isEmpty())
        return;
    // Each comma-separated item, trimmed, becomes one colour, in order.
    for (const QString &item : value.split(QLatin1Char(',')))
        colors_.append(ColorFromHexString(item.trimmed()));
}

void QWThemeObject::loadSprite()
{
    // Made even when "SpriteRect" is missing, so any "Sprite" object has a sprite whose states are
    // all null.
    sprite_ = std::make_unique<QWSpriteImage>();
    const QString value = description_.value(QStringLiteral("SpriteRect")).toString();
    for (const QString &entry : value.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        // "SpriteRect" is a '|'-separated list of "state:rectangle" entries; an entry without
        // exactly one ':' is skipped.
        if (parts.size() == 2)
            readImageWithInfo(parts);
    }
}

void QWThemeObject::readImageWithInfo(const QStringList &info)
{
    // Being public, this can be called before the sprite exists, and then does nothing.
    if (info.size() != 2 || !sheet_ || !sprite_)
        return;
    const int state = info[0].trimmed().toInt();
    const QRectF rect = platform::NSRectFromString(info[1]);
    // An empty rectangle or an unknown state is ignored. A later entry for the same state replaces
    // the earlier image, but only when its cut succeeds.
    if (rect.isEmpty() || state < QWSpriteImage::Normal || state > QWSpriteImage::Inactive)
        return;
    if (ThemeImage image = cutThemeImage(*sheet_, rect))
        sprite_->setImage(state, std::move(image));
}

#pragma once

#include "theme/ThemeImage.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <memory>

// The state images of a sprite; a state the theme does not give is null.
class QWSpriteImage {
public:
    enum State { Normal = 1, Highlight, MouseOver, MouseDown, Disabled, Inactive };

    ThemeImage normal() const { return image(Normal); }
    ThemeImage hightlight() const { return image(Highlight); }
    ThemeImage mouseover() const { return image(MouseOver); }
    ThemeImage mousedown() const { return image(MouseDown); }
    ThemeImage disabled() const { return image(Disabled); }
    ThemeImage unactive() const { return image(Inactive); }
    ThemeImage image(int state) const;
    // States outside 1 to 6 are ignored.
    void setImage(int state, ThemeImage image);

private:
    std::array<ThemeImage, 6> images_;
};

// One named entry of a theme: a list of colours or a sprite, decoded from its
// description on first use.
class QWThemeObject {
public:
    // `sheet` is the sprite sheet of the theme the object belongs to.
    QWThemeObject(QVariantMap description, QString name, const ThemeSheet *sheet);

    // The current theme's object of that name, decoded; null for an empty
    // name or one the theme does not define.
    static QWThemeObject *themeObjectWithName(const QString &name);

    const QString &name() const { return name_; }
    const QVariantMap &description() const { return description_; }
    bool isLoaded() const { return loaded_; }
    // Decodes the description the first time; later calls do nothing.
    void load();
    // Cuts one state image from `info`: the state number and the rectangle.
    void readImageWithInfo(const QStringList &info);

    const QList<QColor> &colors() const { return colors_; }
    const QWSpriteImage *spriteImage() const { return sprite_.get(); }

private:
    void loadColors();
    void loadSprite();

    QVariantMap description_;
    QString name_;
    const ThemeSheet *sheet_;
    bool loaded_ = false;
    QList<QColor> colors_;
    std::unique_ptr<QWSpriteImage> sprite_;
};

#pragma once

#include "theme/TextStyle.h"
#include "theme/ThemeImage.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The style of one interface class in a theme: the description from the
// theme file, parsed on first use into ready colours, text styles and images.
class QWThemeClass {
public:
    // `sheet` is the sprite sheet of the theme the class belongs to.
    QWThemeClass(QVariantMap description, QString name, const ThemeSheet *sheet);

    // The current theme's class of that name, parsed; null for an empty name
    // or one the theme does not define.
    static QWThemeClass *themeClassWithName(const QString &name);

    const QString &themeClassName() const { return name_; }
    const QVariantMap &themeClassDesc() const { return description_; }
    bool isLoaded() const { return loaded_; }
    // Parses the description the first time; later calls do nothing.
    void load();
    // The parsed style; null before `load` and when parsing gave nothing.
    const QVariantMap *themeClassObject() const { return parsed_ ? &*parsed_ : nullptr; }

    // Typed reads of the parsed style; empty when the key is missing.
    QColor color(const QString &key) const;
    ThemeImage image(const QString &key) const;
    std::optional<TextStyle> textStyle(const QString &key) const;

private:
    QVariantMap description_;
    QString name_;
    const ThemeSheet *sheet_;
    bool loaded_ = false;
    std::optional<QVariantMap> parsed_;
};

// Turns a theme class description into its parsed style. Only the interface
// classes the program knows are read, each with its own keys.
class QWThemeParse {
public:
    // Nothing for an empty name, and for "NavButton" missing one of its
    // rectangles; an empty style for a name it does not know.
    static std::optional<QVariantMap> parseThemeClassWithName(
        const QString &name, const QVariantMap &data, const ThemeSheet &sheet);
    // Stores the images of three rectangles as "<state>_1" to "<state>_3",
    // only when all three cut.
    static void cutThreePartImages(
        const QStringList &parts, QVariantMap &out, const QString &state, const ThemeSheet &sheet);
    static void parseButtonThemeClass(const QVariantMap &data, QVariantMap &out, const ThemeSheet &sheet);
};

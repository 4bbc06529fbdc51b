#include "controls/ThemePalette.h"

#include "controls/IndicatorStyle.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"
#include "theme/ThemeNames.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace themepalette {

namespace {

// The colours a palette is made of, read from the theme classes every
// theme has.
struct ThemeColours {
    QColor window;
    QColor text;
    QColor dimText;
    QColor accent;
    QColor onAccent;
    QColor button;
};

QColor classColour(const char *className, const char *key)
{
    const QWThemeClass *themeClass = QWThemeClass::themeClassWithName(QString::fromLatin1(className));
    return themeClass ? themeClass->color(QString::fromLatin1(key)) : QColor();
}

std::optional<ThemeColours> currentColours()
{
    ThemeColours colours;
    colours.window = classColour("LSSideBarView", "BackgroundColor");
    if (!colours.window.isValid())
        return std::nullopt;
    const QWThemeObject *text = QWThemeManager::themeManager().themeObjectWithName(themenames::kTextColourObject);
    colours.text
        = text && !text->colors().isEmpty() ? text->colors().first() : classColour("LSSideBarView", "ItemFontColor");
    colours.dimText = classColour("LSSideBarView", "SectionFontColor");
    colours.accent = classColour("LSSideBarView", "ItemBackgroundColor");
    colours.onAccent = classColour("LSSideBarView", "ItemSelectedFontColor");
    colours.button = classColour("MainWindow", "EndColor");
    if (!colours.button.isValid())
        colours.button = colours.window;
    return colours;
}

bool isDark(const QColor &colour)
{
    return colour.lightness() < 128;
}

// The least contrast of text on its ground.
constexpr double kReadableContrast = 4.5;

double relativeLuminance(const QColor &colour)
{
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// `ground` made darker (under light text) or lighter (under dark text), a
// little at a time, until `text` reads on it; the hue stays.
QColor groundUnder(const QColor &text, QColor ground)
{
    const bool darken = relativeLuminance(text) > relativeLuminance(ground);
    for (int step = 0; step < 40 && contrast(text, ground) < kReadableContrast; ++step)
        ground = darken ? ground.darker(104) : ground.lighter(104);
    return ground;
}

} // namespace

QPalette paletteOfCurrentTheme()
{
    const std::optional<ThemeColours> colours = currentColours();
    if (!colours)
        return QApplication::palette();
    // In a dark theme the platform style outlines check boxes and radio
    // buttons darker than the window, where no one sees it: their fill, the
    // fields' colour, is what must stand out, so it is lighter than the window.
    const QColor base = isDark(colours->window) ? colours->window.lighter(165) : colours->window.lighter(112);
    // The accent marks selections; selected text must read on it.
    const QColor selection = groundUnder(colours->onAccent, colours->accent);
    QPalette palette(colours->button, colours->window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, colours->window);
        palette.setColor(group, QPalette::WindowText, colours->text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, isDark(base) ? base.lighter(115) : base.darker(106));
        palette.setColor(group, QPalette::Text, colours->text);
        palette.setColor(group, QPalette::Button, colours->button);
        palette.setColor(group, QPalette::ButtonText, colours->text);
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, colours->onAccent);
        palette.setColor(group, QPalette::ToolTipBase, colours->window);
        palette.setColor(group, QPalette::ToolTipText, colours->text);
        palette.setColor(group, QPalette::PlaceholderText, colours->dimText);
        palette.setColor(group, QPalette::Link, colours->accent);
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colours->dimText);
    palette.setColor(QPalette::Disabled, QPalette::Window, colours->window);
    palette.setColor(QPalette::Disabled, QPalette::Base, colours->window);
    palette.setColor(QPalette::Disabled, QPalette::Button, colours->button);
    return palette;
}

double contrast(const QColor &one, const QColor &other)
{
    const double a = relativeLuminance(one) + 0.05;
    const double b = relativeLuminance(other) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

bool currentThemeIsDark()
{
    const std::optional<ThemeColours> colours = currentColours();
    return colours && isDark(colours->window);
}

void followTheme(QObject *owner)
{
    // Set before the palette: a new style brings its own.
    if (!dynamic_cast<IndicatorStyle *>(QApplication::style()))
        QApplication::setStyle(new IndicatorStyle);
    QApplication::setPalette(paletteOfCurrentTheme());
    platform::NotificationCenter::defaultCenter().observe(owner, QWThemeManager::kThemeChangeNotification,
        [](const platform::Notification &) { QApplication::setPalette(paletteOfCurrentTheme()); });
}

} // namespace themepalette

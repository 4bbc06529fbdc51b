#pragma once

#include <QPalette>

class QObject;

// The application's palette in the current theme's colours. Menus, alerts
// and dialogs draw with the platform style rather than the theme's sprites;
// with this palette they wear the theme as the themed views do.
namespace themepalette {

// The palette of the current theme; the application's own palette when no
// theme is loaded.
QPalette paletteOfCurrentTheme();
// Whether the current theme is a dark one: views that draw fixed light art
// draw from the palette instead.
bool currentThemeIsDark();
// The contrast of two colours as the eye weighs their light, from 1 (the
// same) to 21 (black on white); text reads well from 4.5.
double contrast(const QColor &one, const QColor &other);
// Sets the application's palette now and again after every theme switch,
// for as long as `owner` lives, and a style whose radio buttons show on it.
void followTheme(QObject *owner);

} // namespace themepalette

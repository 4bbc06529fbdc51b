#pragma once

#include "theme/ThemeImage.h"

#include <QString>

// The bundle image `name` (a PNG, in `subdirectory` when given) with its
// double-resolution twin "<name>@2x.png" when the bundle has it; null when
// the image is missing.
ThemeImage bundleImageWithDoubleResolution(const QString &name, const QString &subdirectory = QString());

// The normal state of the current theme's sprite object `name`; null when
// the theme has none.
ThemeImage themeSpriteNormal(const QString &name);

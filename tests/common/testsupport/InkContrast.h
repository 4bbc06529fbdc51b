#pragma once

#include "controls/ThemePalette.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace testsupport {

// The colour most pixels of `area` of `picture` have: the ground that what
// is drawn there stands on.
inline QRgb groundOf(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            ground = it.key();
            most = it.value();
        }
    return ground;
}

// How far what is drawn in `area` of `picture` stands out from `ground`:
// the contrast of the pixel that differs most from it.
inline double strongestContrast(const QImage &picture, const QRect &area, const QColor &ground)
{
    double strongest = 1;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, themepalette::contrast(ground, QColor(picture.pixel(x, y))));
    return strongest;
}

// How far what is drawn in `area` of `picture` stands out from the ground
// most of the area has.
inline double strongestContrast(const QImage &picture, const QRect &area)
{
    return strongestContrast(picture, area, QColor(groundOf(picture, area)));
}

} // namespace testsupport

#pragma once

#include "theme/ThemeImage.h"

#include <QImage>
#include <QRectF>
#include <QString>

// Images cut from sprite files outside the themes. Every control that cuts
// the same rectangle of the same file shares one image, and so one pixmap per
// device pixel ratio. Main thread only.
namespace controls {

// The rectangle (pixels from the top-left corner) of the image file at
// `path`; null when the file is missing, unreadable or no image, or when the
// rectangle lies outside the image or is empty.
ThemeImage spriteFromFile(const QString &path, const QRectF &rect);
// The same for the bundle's image resource `name`.
ThemeImage spriteFromBundle(const QString &name, const QRectF &rect);
// The same for an image in memory (not shared).
ThemeImage spriteFromImage(const QImage &image, const QRectF &rect);

} // namespace controls

#pragma once

#include "Palette.h"

#include <QSizeF>
#include <QString>

class QPainter;

// Draws the normal look of the image `name` (a sprite name, or
// "<class>/<key>" for a class image) into (0, 0, size), in points.
void drawGlyph(QPainter &painter, const QString &name, const QSizeF &size, const Palette &palette);

// Whether `drawGlyph` draws the look of the image's state itself, so that
// no tint of that state is laid over it.
bool drawsOwnState(const QString &name);

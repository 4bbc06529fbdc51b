#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace platform {

// Rectangles and sizes written as text ("{{x, y}, {w, h}}" and "{w, h}").
// Reading is lenient, since the texts come from files anyone may edit: the
// first numbers found are taken in order and missing ones read as 0; a text
// without any number, or with a value that is not finite or beyond
// kGeometryLimit, reads as empty.
constexpr double kGeometryLimit = 1'000'000.0;

QRectF NSRectFromString(const QString &text);
QSizeF NSSizeFromString(const QString &text);
QString NSStringFromRect(const QRectF &rect);
QString NSStringFromSize(const QSizeF &size);

} // namespace platform

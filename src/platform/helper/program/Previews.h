#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Renders the preview of one document inside the helper process.
namespace helperprocess {

// Images declaring more pixels than this are refused before decoding.
constexpr qint64 kMaxDeclaredPixels = 200LL * 1000 * 1000;
constexpr int kMaxDeclaredSide = 65535;

// A preview of the file at `path` that fits in `size`; a null image and
// `error` set when the file has no preview.
QImage renderPreview(const QString &path, const QSize &size, QString *error);

} // namespace helperprocess

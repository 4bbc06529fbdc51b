#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace helperprocess {

// The start of the file at `path`, as text, drawn as the top of a page that
// fits in `size`; a null image and `error` set when the file cannot be read.
QImage textFilePreview(const QString &path, const QSize &size, QString *error);
// `text` drawn as the top of a page that fits in `size`.
QImage textPreview(const QString &text, const QSize &size);

} // namespace helperprocess

#pragma once

#include "DocumentReader.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace helperprocess {

// The start of the file at `path`, as text, drawn as the top of a page that
// fits in `size`; a null image and `error` set when the file cannot be read.
QImage textFilePreview(const QString &path, const QSize &size, QString *error);

// A reader of a format stored as text: its preview is the start of the
// file as it stands, and it has text to extract.
class TextFileReader : public DocumentReader {
public:
    QImage preview(const QString &path, const QSize &size, QString *error) const override
    {
        return textFilePreview(path, size, error);
    }
    bool extractsText() const override { return true; }
};

} // namespace helperprocess

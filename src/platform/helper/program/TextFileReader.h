#pragma once

#include "DocumentReader.h"

#include <QByteArray>

namespace helperprocess {

// Enough source bytes to fill the text limit in any markup the readers
// meet: no reader of a text format reads more of a file than this.
constexpr qint64 kMaxTextSourceBytes = 64LL * 1024 * 1024;

// A reader of a format stored as text: its preview is the start of the file
// as it stands, and its text is read from the start of the file, never
// more of it than `sourceLimit()`.
class TextFileReader : public DocumentReader {
public:
    QImage preview(const QString &path, const QSize &size, QString *error) const override;
    bool extractsText() const override { return true; }
    bool extractText(const QString &path, TextSink &sink, QString *error) const final;

protected:
    virtual qint64 sourceLimit() const { return kMaxTextSourceBytes; }
    // Appends the text of `source`, the start of the file, to `sink`.
    virtual bool extractFromSource(const QByteArray &source, TextSink &sink, QString *error) const = 0;
};

} // namespace helperprocess

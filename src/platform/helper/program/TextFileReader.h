#pragma once

#include "DocumentReader.h"

#include <QByteArray>

namespace helperprocess {

// Enough source bytes to fill the text limit in any markup the readers
// meet: no reader of a text format reads more of a file than this.
constexpr qint64 kMaxTextSourceBytes = 64LL * 1024 * 1024;

// A reader of a format stored as text: its text is read from the start of
// the file, never more of it than `sourceLimit()`. Its preview is the start
// of the file as it stands, or, for markup, the start of the text read out
// of it, so that a page shows what a reader of the document sees.
class TextFileReader : public DocumentReader {
public:
    QImage preview(const QString &path, const QSize &size, QString *error) const override;
    bool extractsText() const override { return true; }
    bool extractText(const QString &path, TextSink &sink, QString *error) const final;

protected:
    virtual qint64 sourceLimit() const { return kMaxTextSourceBytes; }
    // The file's own characters are what a reader sees (plain text), not
    // markup around them.
    virtual bool showsSourceAsText() const { return false; }
    // Appends the text of `source`, the start of the file, to `sink`.
    virtual bool extractFromSource(const QByteArray &source, TextSink &sink, QString *error) const = 0;
};

} // namespace helperprocess

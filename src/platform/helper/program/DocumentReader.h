#pragma once

#include <QImage>
#include <QMimeType>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace helperprocess {

class TextSink;

// The authors and title a document names for itself.
struct DocumentMetadata {
    QStringList authors;
    QString title;
};

// A document's preview and metadata, read together.
struct PreviewWithMetadata {
    QImage preview;
    DocumentMetadata metadata;
};

// Everything the helper knows about one document format: whether a file is
// of that format, and its preview, metadata and text. A reader answers only
// what its format has; the defaults say "none".
class DocumentReader {
public:
    virtual ~DocumentReader() = default;

    // Whether this reader reads the file at `path`, whose content and name
    // make it of MIME type `type`.
    virtual bool reads(const QString &path, const QMimeType &type) const = 0;

    // A preview that fits in `size`; a null image and `error` set when there
    // is none.
    virtual QImage preview(const QString &path, const QSize &size, QString *error) const;
    // Metadata of the document; none is not an error.
    virtual DocumentMetadata metadata(const QString &path) const;
    // Both of the above, as an import asks for them; a format whose files
    // are costly to parse parses the file once for both.
    virtual PreviewWithMetadata previewAndMetadata(const QString &path, const QSize &size, QString *error) const;

    // Whether the format has text to extract at all.
    virtual bool extractsText() const { return false; }
    // Appends the document's text to `sink`, stopping when the sink says so;
    // false and `error` set when the document cannot be read.
    virtual bool extractText(const QString &path, TextSink &sink, QString *error) const;
};

// The reader of the file at `path`. Null with `error` set when the path is
// not a readable regular file (a folder, a FIFO, a device, a vanished file),
// null with `error` empty when no reader knows the file's format.
const DocumentReader *readerFor(const QString &path, QString *error);

// `image` scaled down to fit in `size`, keeping its proportions.
QImage fittedImage(const QImage &image, const QSize &size);

// Adds a reader to those asked by `readerFor`, at start-up: each format's
// file declares one of these. Readers of lower `rank` are asked first, so a
// format that is a special case of another (HTML of text) ranks before it.
class ReaderRegistration {
public:
    ReaderRegistration(int rank, std::unique_ptr<DocumentReader> reader);
};

// Ranks of the registered readers: specific formats before the general ones
// they are a case of.
namespace rank {
constexpr int kContainer = 10;
constexpr int kMarkup = 20;
constexpr int kPlainText = 30;
constexpr int kImage = 40;
} // namespace rank

} // namespace helperprocess

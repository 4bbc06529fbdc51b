/*
 * Builds a document reader's preview and text from the start of its file. Plain-text formats draw
 * the file's first bytes directly. Other formats fill a sink limited in size and time through
 * `extractText` and draw what it collected. `extractText` reads at most `sourceLimit()` bytes and
 * hands them to the subclass's `extractFromSource`.
 */
#include "TextFileReader.h"

#include "TextPreview.h"
#include "TextSink.h"

#include <QFile>

namespace helperprocess {

namespace {

// More text than a page shows, read within a preview's share of the time.
constexpr qsizetype kPreviewTextBytes = 8192;
constexpr int kPreviewTimeLimitMs = 5000;

} // namespace

QImage TextFileReader::preview(const QString &path, const QSize &size, QString *error) const
{
    if (showsSourceAsText())
        return textFilePreview(path, size, error);
    TextSink sink(kPreviewTextBytes, kPreviewTimeLimitMs);
    if (!extractText(path, sink, error))
        return {};
    return textPreview(sink.text(), size);
}

bool TextFileReader::extractText(const QString &path, TextSink &sink, QString *error) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray source = file.read(sourceLimit());
    // `read()` reports a failure only through the device's error state, so that state is checked
    // before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return extractFromSource(source, sink, error);
}

} // namespace helperprocess

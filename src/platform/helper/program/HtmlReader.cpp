/*
 * Registers the reader for HTML and XHTML files at markup rank, so these files are claimed before
 * the plain-text reader is asked. extractFromSource decodes the bytes it is given, scans them as
 * HTML into the sink and always reports success.
 */
#include "HtmlText.h"
#include "TextDecoding.h"
#include "TextFileReader.h"
#include "TextSink.h"

namespace helperprocess {

namespace {

// Web pages, HTML or XHTML, saved as files.
class HtmlReader : public TextFileReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.inherits(QStringLiteral("text/html")) || type.inherits(QStringLiteral("application/xhtml+xml"));
    }

protected:
    bool extractFromSource(const QByteArray &bytes, TextSink &sink, QString *) const override
    {
        appendHtmlText(decodeText(bytes), sink);
        return true;
    }
};

const ReaderRegistration registration(rank::kMarkup, std::make_unique<HtmlReader>());

} // namespace

} // namespace helperprocess

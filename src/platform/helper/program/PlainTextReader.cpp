#include "TextDecoding.h"
#include "TextFileReader.h"
#include "TextSink.h"

#include "platform/helper/Wire.h"

namespace helperprocess {

namespace {

// No encoding takes more than two bytes for a character of one UTF-8 byte,
// so a file larger than this is read no further than the text kept reaches.
constexpr qint64 kPlainTextSourceBytes = 2LL * platform::helper::kMaxTextBytes;

// Text files, and any format whose type is a kind of text that no other
// reader knows better.
class PlainTextReader : public TextFileReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.inherits(QStringLiteral("text/plain"));
    }

protected:
    qint64 sourceLimit() const override { return kPlainTextSourceBytes; }
    bool showsSourceAsText() const override { return true; }

    bool extractFromSource(const QByteArray &bytes, TextSink &sink, QString *error) const override
    {
        const QString text = decodeText(bytes);
        if (isBinaryData(text)) {
            *error = QStringLiteral("the file holds binary data, not text");
            return false;
        }
        sink.append(text);
        return true;
    }
};

const ReaderRegistration registration(rank::kPlainText, std::make_unique<PlainTextReader>());

} // namespace

} // namespace helperprocess

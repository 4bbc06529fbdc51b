#include "DocumentReader.h"
#include "TextPreview.h"

namespace helperprocess {

namespace {

// Text files, and any format whose type is a kind of text that no other
// reader knows better.
class PlainTextReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.inherits(QStringLiteral("text/plain"));
    }

    QImage preview(const QString &path, const QSize &size, QString *error) const override
    {
        return textFilePreview(path, size, error);
    }
};

const ReaderRegistration registration(rank::kPlainText, std::make_unique<PlainTextReader>());

} // namespace

} // namespace helperprocess

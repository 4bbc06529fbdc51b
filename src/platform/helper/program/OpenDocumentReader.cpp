#include "DocumentReader.h"
#include "XmlReading.h"
#include "ZipArchive.h"

namespace helperprocess {

namespace {

// Text documents, spreadsheets and presentations in OpenDocument.
class OpenDocumentReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.name().startsWith(QLatin1String("application/vnd.oasis.opendocument."));
    }

    DocumentMetadata metadata(const QString &path) const override
    {
        const QByteArray meta = ZipArchive(path).member(QStringLiteral("meta.xml"), kMaxMetadataPartBytes);
        QStringList authors = elementTexts(meta, xmlns::kOpenDocumentMeta, QStringLiteral("initial-creator"));
        if (authors.isEmpty())
            authors = elementTexts(meta, xmlns::kDublinCore, QStringLiteral("creator"));
        return {splitAuthors(authors), firstOf(elementTexts(meta, xmlns::kDublinCore, QStringLiteral("title")))};
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<OpenDocumentReader>());

} // namespace

} // namespace helperprocess

#include "DocumentReader.h"
#include "TextSink.h"
#include "XmlReading.h"
#include "XmlText.h"
#include "ZipArchive.h"

namespace helperprocess {

namespace {

// Everything inside the body is text; spans split words anywhere, while
// paragraphs, headings, cells and slides end them.
const XmlTextRules kContentRules {{}, {"body"}, {"p", "h", "table-cell", "list-item", "page", "frame"},
    {{"s", " "}, {"tab", "\t"}, {"line-break", "\n"}}, {"tracked-changes", "annotation", "note-citation"}};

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

    bool extractsText() const override { return true; }

    bool extractText(const QString &path, TextSink &sink, QString *error) const override
    {
        ZipArchive archive(path);
        return readXmlParts(archive, {QStringLiteral("content.xml")}, kContentRules, sink, error);
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<OpenDocumentReader>());

} // namespace

} // namespace helperprocess

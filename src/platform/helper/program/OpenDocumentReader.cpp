/*
 * Reads metadata and text from OpenDocument packages, chosen by the prefix of their MIME type
 * name. Metadata comes from meta.xml. Text of text documents, spreadsheets and presentations alike
 * comes from content.xml alone, read with one set of rules.
 */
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
        ZipArchive archive(path);
        const std::vector<QStringList> fields = readMetadataFields(archive, QStringLiteral("meta.xml"),
            {{xmlns::kOpenDocumentMeta, QStringLiteral("initial-creator")},
                {xmlns::kDublinCore, QStringLiteral("creator")}, {xmlns::kDublinCore, QStringLiteral("title")}});
        // The fields follow the order asked for: initial creator, creator, title. The creator is
        // used only when no initial creator was found.
        return {splitAuthors(fields[0].isEmpty() ? fields[1] : fields[0]), firstOf(fields[2])};
    }

    bool extractsText() const override { return true; }

    bool extractText(const QString &path, TextSink &sink, QString *error) const override
    {
        ZipArchive archive(path);
        // The archive's open state is not checked here; any failure is what readXmlParts reports.
        return readXmlParts(archive, {QStringLiteral("content.xml")}, kContentRules, sink, error);
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<OpenDocumentReader>());

} // namespace

} // namespace helperprocess

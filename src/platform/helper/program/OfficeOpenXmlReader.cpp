#include "DocumentReader.h"
#include "XmlReading.h"
#include "ZipArchive.h"

namespace helperprocess {

namespace {

// Word, spreadsheet and presentation documents in Office Open XML.
class OfficeOpenXmlReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.name().startsWith(QLatin1String("application/vnd.openxmlformats-officedocument."));
    }

    DocumentMetadata metadata(const QString &path) const override
    {
        const QByteArray core = ZipArchive(path).member(QStringLiteral("docProps/core.xml"), kMaxMetadataPartBytes);
        return {splitAuthors(elementTexts(core, xmlns::kDublinCore, QStringLiteral("creator"))),
            firstOf(elementTexts(core, xmlns::kDublinCore, QStringLiteral("title")))};
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<OfficeOpenXmlReader>());

} // namespace

} // namespace helperprocess

#include "DocumentReader.h"
#include "XmlReading.h"
#include "ZipArchive.h"

namespace helperprocess {

namespace {

// Electronic books: zipped XHTML chapters listed by a package document.
class EpubReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        return type.name() == QLatin1String("application/epub+zip");
    }

    DocumentMetadata metadata(const QString &path) const override
    {
        ZipArchive archive(path);
        const QByteArray package = packageDocument(archive);
        return {splitAuthors(elementTexts(package, xmlns::kDublinCore, QStringLiteral("creator"))),
            firstOf(elementTexts(package, xmlns::kDublinCore, QStringLiteral("title")))};
    }

private:
    static QString packagePath(ZipArchive &archive)
    {
        const QByteArray container = archive.member(QStringLiteral("META-INF/container.xml"), kMaxMetadataPartBytes);
        return attributeOfFirst(container, xmlns::kContainer, QStringLiteral("rootfile"), QStringLiteral("full-path"));
    }

    static QByteArray packageDocument(ZipArchive &archive)
    {
        const QString path = packagePath(archive);
        return path.isEmpty() ? QByteArray() : archive.member(path, kMaxMetadataPartBytes);
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<EpubReader>());

} // namespace

} // namespace helperprocess

/*
 * Registers the reader for EPUB books at container rank, ahead of the markup and plain-text
 * readers. Both metadata and text start from META-INF/container.xml, which names the package
 * document. The package's manifest maps item ids to chapter files, and its spine lists those ids
 * in reading order. Text extraction reads each chapter in that order, decodes it and passes it
 * through the HTML scanner into the sink.
 */
#include "DocumentReader.h"
#include "HtmlText.h"
#include "TextDecoding.h"
#include "TextSink.h"
#include "XmlReading.h"
#include "ZipArchive.h"

#include <QDir>
#include <QHash>
#include <QUrl>

namespace helperprocess {

namespace {

// The most one chapter may inflate to.
constexpr qint64 kMaxChapterBytes = 64LL * 1024 * 1024;

// Only manifest items of these two media types count as chapters; spine entries that point at
// anything else are left out of the reading order.
bool isChapterType(const QString &mediaType)
{
    return mediaType == QLatin1String("application/xhtml+xml") || mediaType == QLatin1String("text/html");
}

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
        const QString package = packagePath(archive);
        if (package.isEmpty())
            return {};
        // One list comes back per requested element, in the order asked: [0] holds the creators
        // and [1] the titles.
        const std::vector<QStringList> fields = readMetadataFields(archive, package,
            {{xmlns::kDublinCore, QStringLiteral("creator")}, {xmlns::kDublinCore, QStringLiteral("title")}});
        return {splitAuthors(fields[0]), firstOf(fields[1])};
    }

    bool extractsText() const override { return true; }

    // The chapters in reading order, each read as HTML.
    bool extractText(const QString &path, TextSink &sink, QString *error) const override
    {
        ZipArchive archive(path);
        if (!archive.isOpen(error))
            return false;
        const QString package = packagePath(archive);
        if (package.isEmpty()) {
            *error = QStringLiteral("the book names no package document");
            return false;
        }
        for (const QString &chapter : readingOrder(archive.member(package, kMaxStreamedMetadataBytes), package)) {
            // Checked before each chapter, so a full sink stops further members from being
            // inflated.
            if (sink.done())
                break;
            QByteArray content;
            // Unlike metadata, one missing, damaged or oversized chapter fails the whole
            // extraction, even though the earlier chapters are already in the sink.
            if (!archive.readMember(chapter, kMaxChapterBytes, &content)) {
                *error = QStringLiteral("the chapter %1 is missing, damaged or over the size limit").arg(chapter);
                return false;
            }
            appendHtmlText(decodeText(content), sink);
            // The break keeps the last word of one chapter from running into the first word of the
            // next.
            sink.breakWords();
        }
        return true;
    }

private:
    // The archive paths of the spine's chapters, resolved against the
    // package document's folder.
    static QStringList readingOrder(const QByteArray &package, const QString &packagePath)
    {
        // Maps manifest ids to hrefs; a later item with the same id replaces an earlier one.
        QHash<QString, QString> chapters;
        visitElements(package, xmlns::kPackage, QStringLiteral("item"), [&](QXmlStreamReader &reader) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (isChapterType(attributes.value(QStringLiteral("media-type")).toString()))
                chapters.insert(attributes.value(QStringLiteral("id")).toString(),
                    attributes.value(QStringLiteral("href")).toString());
            return true;
        });
        const QString folder = QFileInfo(packagePath).path();
        QStringList order;
        visitElements(package, xmlns::kPackage, QStringLiteral("itemref"), [&](QXmlStreamReader &reader) {
            // A spine reference to an unknown id or a non-chapter item finds an empty href and is
            // skipped.
            const QString href = chapters.value(reader.attributes().value(QStringLiteral("idref")).toString());
            if (!href.isEmpty()) {
                // The fragment after '#' is dropped and percent escapes are decoded, then the path
                // is joined to the package's folder. A package at OEBPS/content.opf with href
                // Text/ch%201.xhtml#p3 gives OEBPS/Text/ch 1.xhtml. A package at the archive root
                // has folder ".", and then the href is used as it stands.
                const QString relative = QUrl::fromPercentEncoding(href.section(QLatin1Char('#'), 0, 0).toUtf8());
                order.append(QDir::cleanPath(folder == QLatin1String(".") ? relative : folder + '/' + relative));
            }
            return true;
        });
        return order;
    }

    static QString packagePath(ZipArchive &archive)
    {
        const QByteArray container = archive.member(QStringLiteral("META-INF/container.xml"), kMaxMetadataPartBytes);
        return attributeOfFirst(container, xmlns::kContainer, QStringLiteral("rootfile"), QStringLiteral("full-path"));
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<EpubReader>());

} // namespace

} // namespace helperprocess

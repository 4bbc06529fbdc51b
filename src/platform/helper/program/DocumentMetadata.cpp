/*
 * Reads a document's authors and title according to its kind. PDFs are read through Poppler's info
 * dictionary. The zip-based formats are read by pulling one XML member out of the archive and
 * picking Dublin Core or OpenDocument elements from it. ZipArchive caps the inflated size of each
 * member, and visitElements streams the XML so that malformed input just ends the scan. Any
 * failure inside a format gives empty fields rather than an error; only documentKind writes
 * `error`.
 */
#include "DocumentMetadata.h"

#include "DocumentKind.h"

#include <QFile>
#include <QXmlStreamReader>

#include <poppler-qt6.h>
#include <unzip.h>

#include <functional>
#include <memory>

namespace helperprocess {

namespace {

// Metadata parts are small; anything larger is not worth reading.
constexpr qint64 kMaxMetadataPartBytes = 1024 * 1024;

const QString kDublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kOpenDocumentMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString kContainer = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container");

// Each field may list several authors separated by ';'. Parts have their whitespace collapsed, and
// empty parts and repeats are dropped, keeping first-seen order: "Smith;  Jones ; Smith" becomes
// Smith, Jones.
QStringList splitAuthors(const QStringList &fields)
{
    QStringList authors;
    for (const QString &field : fields) {
        for (const QString &part : field.split(QLatin1Char(';'))) {
            const QString author = part.simplified();
            if (!author.isEmpty() && !authors.contains(author))
                authors.append(author);
        }
    }
    return authors;
}

// One member of a zip archive, read only up to a size limit.
class ZipArchive {
public:
    explicit ZipArchive(const QString &path)
        : file_(unzOpen64(QFile::encodeName(path).constData()))
    {
    }
    ~ZipArchive()
    {
        if (file_)
            unzClose(file_);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The member's bytes; empty when it is missing, encrypted or too large.
    QByteArray member(const QString &name)
    {
        // The 1 asks minizip for a case-sensitive name match. An archive that failed to open gives
        // empty for every member.
        if (!file_ || unzLocateFile(file_, name.toUtf8().constData(), 1) != UNZ_OK)
            return {};
        unz_file_info64 info {};
        // Bit 0 of the member's general-purpose flag marks it as encrypted; such a member is
        // skipped, as is one whose declared size is over the limit.
        if (unzGetCurrentFileInfo64(file_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.uncompressed_size > quint64(kMaxMetadataPartBytes) || (info.flag & 1) != 0)
            return {};
        if (unzOpenCurrentFile(file_) != UNZ_OK)
            return {};
        QByteArray content;
        char buffer[16384];
        int got = 0;
        // The declared size may lie; the limit holds for what is inflated.
        while ((got = unzReadCurrentFile(file_, buffer, sizeof buffer)) > 0 && content.size() <= kMaxMetadataPartBytes)
            content.append(buffer, got);
        // got is 0 only when the member was read to its end: a read cut off by the limit leaves it
        // positive, and an inflate error leaves it negative. Either way, a member cut short or
        // damaged comes back empty.
        const bool intact = unzCloseCurrentFile(file_) == UNZ_OK && got == 0;
        return intact && content.size() <= kMaxMetadataPartBytes ? content : QByteArray();
    }

private:
    unzFile file_;
};

// Calls `visit` on each element named `name` in namespace `ns` until it
// answers false.
void visitElements(
    const QByteArray &xml, const QString &ns, const QString &name, const std::function<bool(QXmlStreamReader &)> &visit)
{
    // A parse error makes atEnd() true, so truncated or malformed XML quietly ends the walk after
    // the elements before the error. Both the local name and the namespace URI must match, so the
    // prefix used in the file does not matter.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name && reader.namespaceUri() == ns
            && !visit(reader))
            return;
    }
}

QStringList elementTexts(const QByteArray &xml, const QString &ns, const QString &name)
{
    QStringList texts;
    visitElements(xml, ns, name, [&](QXmlStreamReader &reader) {
        // IncludeChildElements joins the text of nested elements too, and simplified() collapses
        // runs of whitespace.
        texts.append(reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified());
        return true;
    });
    return texts;
}

QString firstOf(const QStringList &texts)
{
    return texts.isEmpty() ? QString() : texts.first();
}

QString attributeOfFirst(const QByteArray &xml, const QString &ns, const QString &name, const QString &attribute)
{
    QString value;
    visitElements(xml, ns, name, [&](QXmlStreamReader &reader) {
        value = reader.attributes().value(attribute).toString();
        // Returning false stops at the first match. A first element without the attribute gives an
        // empty value, even if later elements have it.
        return false;
    });
    return value;
}

DocumentMetadata pdfMetadata(const QString &path)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    // A locked PDF gives no metadata rather than an error.
    if (!document || document->isLocked())
        return {};
    return {splitAuthors({document->info(QStringLiteral("Author"))}), document->info(QStringLiteral("Title"))};
}

DocumentMetadata officeOpenXmlMetadata(const QString &path)
{
    // A missing core.xml comes back as an empty array, which holds no elements and so yields empty
    // metadata.
    const QByteArray core = ZipArchive(path).member(QStringLiteral("docProps/core.xml"));
    return {splitAuthors(elementTexts(core, kDublinCore, QStringLiteral("creator"))),
        firstOf(elementTexts(core, kDublinCore, QStringLiteral("title")))};
}

DocumentMetadata openDocumentMetadata(const QString &path)
{
    const QByteArray meta = ZipArchive(path).member(QStringLiteral("meta.xml"));
    // meta:initial-creator is preferred; dc:creator is used only when there is no initial creator.
    QStringList authors = elementTexts(meta, kOpenDocumentMeta, QStringLiteral("initial-creator"));
    if (authors.isEmpty())
        authors = elementTexts(meta, kDublinCore, QStringLiteral("creator"));
    return {splitAuthors(authors), firstOf(elementTexts(meta, kDublinCore, QStringLiteral("title")))};
}

DocumentMetadata epubMetadata(const QString &path)
{
    ZipArchive archive(path);
    // container.xml names the package document in the full-path attribute of its first rootfile,
    // and the package holds the Dublin Core fields.
    const QByteArray container = archive.member(QStringLiteral("META-INF/container.xml"));
    const QString packagePath
        = attributeOfFirst(container, kContainer, QStringLiteral("rootfile"), QStringLiteral("full-path"));
    if (packagePath.isEmpty())
        return {};
    const QByteArray package = archive.member(packagePath);
    return {splitAuthors(elementTexts(package, kDublinCore, QStringLiteral("creator"))),
        firstOf(elementTexts(package, kDublinCore, QStringLiteral("title")))};
}

} // namespace

DocumentMetadata readMetadata(const QString &path, QString *error)
{
    // Unreadable, PlainText and Other all fall to the default and give empty metadata; only
    // documentKind has set `error`, for an unreadable file.
    switch (documentKind(path, error)) {
    case DocumentKind::Pdf:
        return pdfMetadata(path);
    case DocumentKind::OfficeOpenXml:
        return officeOpenXmlMetadata(path);
    case DocumentKind::OpenDocument:
        return openDocumentMetadata(path);
    case DocumentKind::Epub:
        return epubMetadata(path);
    default:
        return {};
    }
}

} // namespace helperprocess

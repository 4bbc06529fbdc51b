/*
 * Reads metadata and text from Office Open XML packages. The MIME type selects the reader, but the
 * kind of document is told by which main part the zip archive holds, and the parts of that kind
 * are handed to readXmlParts with rules of their own. Worksheets and slides are found by their
 * member names and read in the order of their numbers; a workbook's shared strings come before its
 * sheets. Metadata comes from the core properties part.
 */
#include "DocumentReader.h"
#include "TextSink.h"
#include "XmlReading.h"
#include "XmlText.h"
#include "ZipArchive.h"

#include <QRegularExpression>

#include <algorithm>

namespace helperprocess {

namespace {

// Runs split words at any letter, so only paragraph, cell and slide ends
// separate them.
const XmlTextRules kWordRules {{"t"}, {}, {"p", "tc"}, {{"tab", "\t"}, {"br", "\n"}, {"cr", "\n"}}, {}};
const XmlTextRules kSharedStringRules {{"t"}, {}, {"si"}, {}, {"rPh"}};
const XmlTextRules kSheetRules {{"t"}, {}, {"c", "row"}, {}, {"rPh"}};
const XmlTextRules kSlideRules {{"t"}, {}, {"p"}, {{"br", "\n"}}, {}};

// The members named `prefix` + number + ".xml", in the order of their
// numbers.
QStringList numberedMembers(const QStringList &names, const QString &prefix)
{
    // The anchors and the escaped prefix keep out names such as xl/worksheets/sheet1.xml.rels.
    const QRegularExpression pattern(
        QLatin1Char('^') + QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)\\.xml$"));
    QList<QPair<qulonglong, QString>> numbered;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            numbered.append({match.captured(1).toULongLong(), name});
    }
    // Sorting by number puts sheet2 before sheet10. Pairs with equal numbers, such as sheet1 and
    // sheet01, are ordered by name. A number too long for qulonglong converts to 0 and sorts
    // first.
    std::sort(numbered.begin(), numbered.end());
    QStringList ordered;
    for (const auto &entry : numbered)
        ordered.append(entry.second);
    return ordered;
}

// Word, spreadsheet and presentation documents in Office Open XML.
class OfficeOpenXmlReader : public DocumentReader {
public:
    bool reads(const QString &, const QMimeType &type) const override
    {
        // Only the type name is looked at here; extractText finds out from the parts whether the
        // package really is one.
        return type.name().startsWith(QLatin1String("application/vnd.openxmlformats-officedocument."));
    }

    DocumentMetadata metadata(const QString &path) const override
    {
        ZipArchive archive(path);
        const std::vector<QStringList> fields = readMetadataFields(archive, QStringLiteral("docProps/core.xml"),
            {{xmlns::kDublinCore, QStringLiteral("creator")}, {xmlns::kDublinCore, QStringLiteral("title")}});
        // The fields come back in the order asked for: creators, then titles.
        return {splitAuthors(fields[0]), firstOf(fields[1])};
    }

    bool extractsText() const override { return true; }

    // The kind is told by the parts the package holds, whatever its name.
    bool extractText(const QString &path, TextSink &sink, QString *error) const override
    {
        ZipArchive archive(path);
        // A package that cannot be opened stops here, with `error` filled by the archive.
        if (!archive.isOpen(error))
            return false;
        const QStringList names = archive.memberNames();
        if (names.contains(QStringLiteral("word/document.xml")))
            return readXmlParts(archive, {QStringLiteral("word/document.xml")}, kWordRules, sink, error);
        if (names.contains(QStringLiteral("xl/workbook.xml"))) {
            // Shared strings are optional; when present and failing to read, the sheets are not
            // read either.
            if (names.contains(QStringLiteral("xl/sharedStrings.xml"))
                && !readXmlParts(archive, {QStringLiteral("xl/sharedStrings.xml")}, kSharedStringRules, sink, error))
                return false;
            // With no numbered sheets, an empty list is passed on.
            return readXmlParts(
                archive, numberedMembers(names, QStringLiteral("xl/worksheets/sheet")), kSheetRules, sink, error);
        }
        if (names.contains(QStringLiteral("ppt/presentation.xml")))
            return readXmlParts(
                archive, numberedMembers(names, QStringLiteral("ppt/slides/slide")), kSlideRules, sink, error);
        *error = QStringLiteral("the document is no Office Open XML package");
        return false;
    }
};

const ReaderRegistration registration(rank::kContainer, std::make_unique<OfficeOpenXmlReader>());

} // namespace

} // namespace helperprocess

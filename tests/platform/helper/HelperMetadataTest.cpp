/*
 * Drives the helper's metadata reading through one shared HelperClient. Inputs are PDFs and
 * zip-based Office Open XML, OpenDocument and EPUB files, all written at test time under the
 * temporary home. Tests check that authors are split on "; ", that titles are read and that
 * oversized fields are cut to kMaxMetadataFieldBytes. They also check that megabytes of unrelated
 * elements around the fields don't hide them, and that inputs without readable metadata answer ok
 * with no authors. Missing paths and folders answer with an error.
 */
#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

using platform::helper::HelperClient;

namespace {

HelperClient &client()
{
    // Function-local static: started on first use and shared by every test in the process.
    static HelperClient instance(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    return instance;
}

QString zipAt(const QString &name, const QList<QPair<QString, QByteArray>> &members)
{
    // A failed write is recorded with EXPECT but the path is still returned, so the test goes on
    // and fails at the metadata check.
    const QString path = testsupport::homePath() + QLatin1Char('/') + name;
    EXPECT_TRUE(helperfixtures::writeZip(path, members));
    return path;
}

// One creator element holding two names joined by "; ", expected back as two authors.
const QByteArray kCoreXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
  xmlns:dc="http://purl.org/dc/elements/1.1/">
  <dc:title>Quarterly Report</dc:title><dc:creator>Grace Hopper; Alan Turing</dc:creator>
</cp:coreProperties>)";

// Carries both an initial creator and a later creator; the test expects only the initial one, with
// its non-ASCII letters intact.
const QByteArray kMetaXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <office:meta><meta:initial-creator>Émilie du Châtelet</meta:initial-creator>
  <dc:creator>Someone Who Edited</dc:creator><dc:title>Principia</dc:title></office:meta>
</office:document-meta>)";

// Points the reader at OEBPS/content.opf, the path where each EPUB here stores its package.
const QByteArray kContainerXml = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

// Two separate creator elements, expected back as two authors in document order.
const QByteArray kOpf = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
  <dc:title>A Tale</dc:title><dc:creator>First Writer</dc:creator><dc:creator>Second Writer</dc:creator>
</metadata></package>)";

TEST(HelperMetadata, readsPdfInfo)
{
    const QString path = testsupport::writeFile(
        QStringLiteral("paper.pdf"), helperfixtures::pdf({100, 100}, "Ada Lovelace; Charles Babbage", "Notes"));
    // writeFile returns the full path it wrote.
    const auto result = client().metadata(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.authors, QStringList({"Ada Lovelace", "Charles Babbage"}));
    EXPECT_EQ(result.title, "Notes");
}

TEST(HelperMetadata, aHugeFieldIsCutWithoutLosingTheOthers)
{
    // 200,000 ASCII letters, so the byte limit and the character count agree when the expected
    // value is cut with left().
    const QString hugeAuthor(200'000, QLatin1Char('A'));
    const QString path = testsupport::writeFile(
        QStringLiteral("huge.pdf"), helperfixtures::pdf({100, 100}, hugeAuthor + "; Second Author", "Kept Title"));
    const auto result = client().metadata(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.title, "Kept Title");
    ASSERT_EQ(result.authors.size(), 2);
    EXPECT_EQ(result.authors[0], hugeAuthor.left(qsizetype(platform::helper::kMaxMetadataFieldBytes)));
    EXPECT_EQ(result.authors[1], "Second Author");
}

TEST(HelperMetadata, readsOfficeOpenXmlCoreProperties)
{
    const auto result = client().metadata(
        zipAt("report.docx", {{"[Content_Types].xml", "<Types/>"}, {"docProps/core.xml", kCoreXml}}));
    EXPECT_EQ(result.authors, QStringList({"Grace Hopper", "Alan Turing"}));
    EXPECT_EQ(result.title, "Quarterly Report");
}

TEST(HelperMetadata, readsOpenDocumentInitialCreator)
{
    const auto result = client().metadata(
        zipAt("book.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"meta.xml", kMetaXml}}));
    EXPECT_EQ(result.authors, QStringList({QStringLiteral("Émilie du Châtelet")}));
    EXPECT_EQ(result.title, "Principia");
}

// A metadata part of any size: `before` and `after` are elements around the
// fields of the document's kind.
QByteArray coreXml(const QByteArray &before, const QByteArray &after = {})
{
    // Whatever `before` and `after` hold sits outside the title and creator elements, so a large
    // element can be placed ahead of or behind the fields.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
  xmlns:dc="http://purl.org/dc/elements/1.1/">)"
        + before + "<dc:title>Quarterly Report</dc:title><dc:creator>Grace Hopper; Alan Turing</dc:creator>" + after
        + "</cp:coreProperties>";
}

QByteArray metaXml(const QByteArray &before, const QByteArray &after = {})
{
    // The names sit in an initial-creator element here, so OpenDocument cases expect the same two
    // authors as the others.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <office:meta>)"
        + before
        + "<meta:initial-creator>Grace Hopper; Alan Turing</meta:initial-creator><dc:title>Quarterly Report</dc:title>"
        + after + "</office:meta></office:document-meta>";
}

QByteArray opfXml(const QByteArray &before, const QByteArray &after = {})
{
    return R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)"
        + before + "<dc:title>Quarterly Report</dc:title><dc:creator>Grace Hopper; Alan Turing</dc:creator>" + after
        + "</metadata></package>";
}

// name becomes the test-name suffix through the generator below. make is a captureless lambda that
// writes the archive when the test runs, and authors is the list expected back.
struct LargePartCase {
    const char *name;
    QString (*make)();
    QStringList authors;
};

// 2 MiB of filler; repeated(10) makes 20 MiB for the stream-limit case.
const QByteArray kTwoMebibytes(2 * 1024 * 1024, 'x');
const QString kHugeName(200'000, QLatin1Char('A'));

QString docx(const QByteArray &core)
{
    return zipAt("large.docx", {{"[Content_Types].xml", "<Types/>"}, {"docProps/core.xml", core}});
}

QString odt(const QByteArray &meta)
{
    return zipAt("large.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"meta.xml", meta}});
}

QString epub(const QByteArray &package)
{
    return zipAt("large.epub",
        {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", kContainerXml},
            {"OEBPS/content.opf", package}});
}

const QStringList kBoth {QStringLiteral("Grace Hopper"), QStringLiteral("Alan Turing")};

class LargeMetadataPart : public testing::TestWithParam<LargePartCase> { };

// However large the part, its fields are read, each within its own limits.
TEST_P(LargeMetadataPart, keepsItsFields)
{
    // The archive is built here, inside the running test, not when the cases are instantiated.
    const auto result = client().metadata(GetParam().make());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.authors, GetParam().authors);
    EXPECT_EQ(result.title, "Quarterly Report");
}

// In wordHugeAuthorFirst the extra creator comes before the standard one, so its cut name is
// expected first, followed by both usual names.
INSTANTIATE_TEST_SUITE_P(HelperMetadata, LargeMetadataPart,
    testing::Values(
        LargePartCase {"wordDescriptionAfter",
            [] { return docx(coreXml({}, "<dc:description>" + kTwoMebibytes + "</dc:description>")); }, kBoth},
        LargePartCase {"wordDescriptionBefore",
            [] { return docx(coreXml("<dc:description>" + kTwoMebibytes + "</dc:description>")); }, kBoth},
        LargePartCase {"wordHugeAuthorFirst",
            [] { return docx(coreXml("<dc:creator>" + kHugeName.toUtf8() + "</dc:creator>")); },
            QStringList {kHugeName.left(qsizetype(platform::helper::kMaxMetadataFieldBytes))} + kBoth},
        LargePartCase {"wordPartPastTheStreamLimit",
            [] { return docx(coreXml({}, "<dc:description>" + kTwoMebibytes.repeated(10) + "</dc:description>")); },
            kBoth},
        LargePartCase {"openDocumentUserFieldBefore",
            [] {
                // A 2 MiB user-defined field ahead of the initial creator and title.
                return odt(
                    metaXml(R"(<meta:user-defined meta:name="notes">)" + kTwoMebibytes + "</meta:user-defined>"));
            },
            kBoth},
        LargePartCase {"openDocumentKeywordAfter",
            [] { return odt(metaXml({}, "<meta:keyword>" + kTwoMebibytes + "</meta:keyword>")); }, kBoth},
        LargePartCase {"bookDescriptionBefore",
            [] { return epub(opfXml("<dc:description>" + kTwoMebibytes + "</dc:description>")); }, kBoth},
        LargePartCase {"bookManifestAfter",
            [] { return epub(opfXml({}, "<dc:description>" + kTwoMebibytes + "</dc:description>")); }, kBoth}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HelperMetadata, readsEpubCreators)
{
    // The creators are only reachable by following full-path from container.xml to the package.
    const auto result = client().metadata(zipAt("tale.epub",
        {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", kContainerXml},
            {"OEBPS/content.opf", kOpf}}));
    EXPECT_EQ(result.authors, QStringList({"First Writer", "Second Writer"}));
    EXPECT_EQ(result.title, "A Tale");
}

TEST(HelperMetadata, documentsWithoutMetadataAnswerNothing)
{
    // The inputs are plain text, bytes that only start like a zip, a PDF header followed by
    // garbage, a core part with 2 MiB of spaces before its XML declaration (so not well-formed
    // XML), and an EPUB holding nothing but its mimetype.
    const QList<QString> paths = {
        testsupport::writeFile(QStringLiteral("plain.txt"), "text"),
        testsupport::writeFile(QStringLiteral("broken.docx"), "PK\x03\x04 not really a zip"),
        testsupport::writeFile(QStringLiteral("broken.pdf"), "%PDF-1.4\ngarbage"),
        zipAt("huge.docx", {{"docProps/core.xml", QByteArray(2 * 1024 * 1024, ' ') + kCoreXml}}),
        zipAt("hollow.epub", {{"mimetype", "application/epub+zip"}}),
    };
    for (const QString &path : paths) {
        const auto result = client().metadata(path);
        // The path is printed so a failure names the input that caused it.
        EXPECT_TRUE(result.ok()) << path.toStdString() << result.error.toStdString();
        EXPECT_TRUE(result.authors.isEmpty()) << path.toStdString();
    }
}

TEST(HelperMetadata, unreadablePathsAreErrors)
{
    EXPECT_FALSE(client().metadata(testsupport::homePath() + QStringLiteral("/missing.pdf")).ok());
    // The home folder itself is a readable path that is not a document file, and it must answer
    // with an error like the missing file.
    EXPECT_FALSE(client().metadata(testsupport::homePath()).ok());
}

} // namespace

/*
 * Runs the helper's text extraction on documents built at test time and checks the words it
 * returns. GoodText writes each case's file through its write function, asks the shared client for
 * text, and compares it with the expected words after folding whitespace. HostileText feeds
 * malformed or oversized inputs, checks any expected error fragment and the output cap, then
 * requires the same client still to read a plain file. The remaining tests cover unreadable files,
 * the time and part limits set through environment variables on a client of their own, kinds
 * without text, the output cap on a sparse file, and paths that are not text at all.
 */
#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::helper;

namespace {

// A function-local static, so it is built on first call and every later test reuses the same
// client. The HostileText check that the helper goes on after a bad input relies on this sharing.
HelperClient &client()
{
    static HelperClient instance(QStringLiteral(PAPERLOFT_TEST_HELPER), 2);
    return instance;
}

// Writes the two-byte order mark for the chosen byte order, then one code unit per QChar;
// characters outside the basic plane therefore come out as their surrogate pair. For example, "€"
// (U+20AC) little-endian adds the bytes AC 20 after the mark. The no-mark cases drop the mark with
// mid(2).
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes(littleEndian ? "\xff\xfe" : "\xfe\xff");
    for (const QChar c : text) {
        // Each 16-bit code unit is split into its high and low byte; the next line swaps their
        // order when little-endian is asked for.
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
// The path is returned even if writing failed, so the extraction then fails on its own.
QString pdfAt(const QString &name, const QStringList &pages)
{
    const QString path = testsupport::homePath() + QLatin1Char('/') + name;
    EXPECT_TRUE(helperfixtures::writePdf(path, pages));
    return path;
}

// A document made at test time and the words expected from it, blanks
// and line ends folded to single spaces.
struct TextCase {
    const char *name;
    // Called only inside the test body, so the file is written when the case runs rather than when
    // the suite is instantiated; it returns the path to extract.
    std::function<QString()> write;
    QString expected;
};

std::function<QString()> file(const char *name, const QByteArray &content)
{
    // Captures name and content by value, so the lambda still holds them when it runs long after
    // the Values list was built.
    return [=] { return testsupport::writeFile(QString::fromUtf8(name), content); };
}

std::function<QString()> zip(const char *name, const QList<QPair<QString, QByteArray>> &members)
{
    // Members are written in the order given. Several zipped cases list them out of reading order
    // to show that the helper orders parts itself.
    return [=] {
        const QString path = testsupport::homePath() + QLatin1Char('/') + QString::fromUtf8(name);
        EXPECT_TRUE(helperfixtures::writeZip(path, members));
        return path;
    };
}

// Exercises the title, skipped style, script, comment and attribute text, named and numeric
// entities, a bare '<', &nbsp; and <br> as separators, and alt text. It ends with an unknown
// entity and a lone-surrogate reference. Traced against the expected string: the title is kept and
// the alt text dropped, "&bogus;" stays literal, and &#xD800; becomes U+FFFD.
const QByteArray kHtml = R"(<!DOCTYPE html><html><head><title>Title Words</title>
<style>p { color: red }</style><script>var hidden = "<p>not text</p>";</script></head>
<body><!-- a <p>comment</p> --><p class="attribute value">Caf&eacute; &amp; <b>bo</b>ld&#33; &#x263A; 1 < 2</p>
<div>second&nbsp;block<br>third</div><img alt="alternative text"><p>&bogus; &#xD800; last</p></body></html>)";

const QByteArray kRtf = R"({\rtf1\ansi\ansicpg1252\deff0\uc1{\fonttbl{\f0\froman Times;}}{\colortbl;\red0\green0\blue0;}
{\stylesheet{\s0 Normal;}}{\info{\title Hidden Title}{\author Some Body}}{\*\generator Writer 1.0;}
\f0 Hel{\b lo} W\u246?rld \'e9t\'e9\par Next{\i para}\u8364\'80 \u-10179?\u-8704?\par
{\field{\*\fldinst HYPERLINK "http://hidden.example"}{\fldrslt shown}}\par{\uc2\u8364xx two}\line\{braces\}})";

// The runs "Spl" and "it" must join with no space into "Split". xml:space="preserve" keeps the
// leading space of " word", while w:tab, paragraph ends and table cells become separators. The jc
// attribute value never appears in the expected text.
const QByteArray kWordDocument = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:pPr><w:jc w:val="attribute"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Spl</w:t></w:r><w:r><w:t>it</w:t></w:r>
<w:r><w:t xml:space="preserve"> word</w:t></w:r></w:p><w:p><w:r><w:t>Next</w:t></w:r><w:r><w:tab/><w:t>tabbed</w:t></w:r></w:p>
<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cellA</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>cellB</w:t></w:r></w:p></w:tc></w:tr></w:tbl>
</w:body></w:document>)";

// One row holding an inline-string cell and a numeric cell 42. The expected text has no "42", so
// only string cells count.
QByteArray worksheet(const QByteArray &inline_)
{
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row>)"
           R"(<c t="inlineStr"><is><t>)"
        + inline_ + R"(</t></is></c><c><v>42</v></c></row></sheetData></worksheet>)";
}

// The rich runs "Ri" and "ch" join into "Rich", and the phonetic rPh run is left out of the
// expected words.
const QByteArray kSharedStrings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>Shared</t></si><si><r><t>Ri</t></r><r><t>ch</t></r><rPh><t>phonetic</t></rPh></si></sst>)";

QByteArray slide(const QByteArray &paragraphs)
{
    return R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree><p:sp><p:txBody>)"
        + paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Wraps a body in content.xml with the usual namespaces and an automatic style declaration, whose
// name must not leak into the text.
QByteArray openDocumentContent(const QByteArray &body)
{
    return R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
           R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
           R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"><office:automatic-styles>)"
           R"(<style:style style:name="T1" style:family="text"/></office:automatic-styles><office:body>)"
        + body + "</office:body></office:document-content>";
}

// The span inside "Spl…it" joins into one word, while text:s, text:tab and text:line-break act as
// separators. The annotation's "hidden note" is absent from the expected text.
const QByteArray kOdtBody
    = R"(<office:text><text:h>Head</text:h><text:p>Spl<text:span text:style-name="T1">it</text:span>)"
      R"(<text:s/>word<text:tab/>tab</text:p><text:p>Next<text:line-break/>line</text:p>)"
      R"(<office:annotation><text:p>hidden note</text:p></office:annotation></office:text>)";

const QByteArray kOdsBody = R"(<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>A1</text:p>)"
                            R"(</table:table-cell><table:table-cell><text:p>B1</text:p></table:table-cell>)"
                            R"(</table:table-row></table:table></office:spreadsheet>)";

const QByteArray kOdpBody = R"(<office:presentation><draw:page><draw:frame><draw:text-box><text:p>First</text:p>)"
                            R"(</draw:text-box></draw:frame></draw:page><draw:page><draw:frame><draw:text-box>)"
                            R"(<text:p>Second</text:p></draw:text-box></draw:frame></draw:page></office:presentation>)";

// Names OEBPS/content.opf as the package, so chapter hrefs resolve relative to OEBPS/.
const QByteArray kEpubContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

// Manifest order (two, one) differs from spine order (one, style, two), and the expected text
// follows the spine. The CSS item in the spine yields nothing. "%20" in the href must be decoded
// to match the archive member whose name holds a real space.
const QByteArray kEpubPackage = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>
<item id="two" href="Text/second.xhtml" media-type="application/xhtml+xml"/>
<item id="one" href="Text/first%20chapter.xhtml" media-type="application/xhtml+xml"/>
<item id="style" href="style.css" media-type="text/css"/></manifest>
<spine><itemref idref="one"/><itemref idref="style"/><itemref idref="two"/></spine></package>)";

// The head's title "Chapter" is kept and its style dropped, which is why each chapter's words in
// the expected text begin with "Chapter".
QByteArray chapter(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml">)"
           R"(<head><title>Chapter</title><style>body { margin: 0 }</style></head><body>)"
        + body + "</body></html>";
}

class GoodText : public testing::TestWithParam<TextCase> { };

// simplified() trims the text and turns every whitespace run into one space, matching how the
// expected words are written. A supported kind must not be flagged unsupported, and the raw text
// is printed on mismatch.
TEST_P(GoodText, givesTheDocumentsWords)
{
    const TextCase &example = GetParam();
    const TextResult result = client().text(example.write());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.unsupported);
    EXPECT_EQ(result.text.simplified(), example.expected) << result.text.toStdString();
}

// Covers byte order marks, UTF-16 without a mark, Windows-1252 fallback and stray bytes in UTF-8.
// The three invalid-UTF-8 cases trace the rule: "na\xefve \xc3\x28" has no valid multi-byte
// sequence, so the whole file is read as 1252 ("naïve Ã("). One stray byte against three accented
// letters, or one against one, keeps UTF-8 with U+FFFD. Control characters and NULs become
// separators, and trailing NUL padding gives no text.
INSTANTIATE_TEST_SUITE_P(PlainText, GoodText,
    testing::Values(TextCase {"utf8.txt", file("utf8.txt", "Grüße aus\r\nKöln\n"), "Grüße aus Köln"},
        TextCase {"utf8Mark.txt",
            file("utf8Mark.txt",
                "\xef\xbb\xbf"
                "first word"),
            "first word"},
        TextCase {"utf16Little.txt", file("utf16Little.txt", utf16("Grüße €", true)), "Grüße €"},
        TextCase {"utf16Big.txt", file("utf16Big.txt", utf16("Grüße €", false)), "Grüße €"},
        TextCase {"windows1252.txt", file("windows1252.txt", "caf\xe9 \x93quoted\x94 \x80"),
            QStringLiteral("café “quoted” €")},
        TextCase {"invalidUtf8.txt", file("invalidUtf8.txt", "na\xefve \xc3\x28"), QStringLiteral("naïve Ã(")},
        // UTF-8 with a stray byte stays UTF-8, the byte replaced.
        TextCase {"utf8OneBadByte.txt", file("utf8OneBadByte.txt", "r\xc3\xa9sum\xc3\xa9 \xff caf\xc3\xa9"),
            QStringLiteral("résumé \ufffd café")},
        // As many stray bytes as accented letters is still UTF-8.
        TextCase {"utf8AsManyBadBytes.txt", file("utf8AsManyBadBytes.txt", "caf\xc3\xa9 \xff"),
            QStringLiteral("café \ufffd")},
        TextCase {"utf8BadByteInWord.txt", file("utf8BadByteInWord.txt", "na\xc3\xafve r\xc3\xa9sum\xc3\xa9\x80s"),
            QStringLiteral("naïve résumé\ufffds")},
        TextCase {"controls.txt", file("controls.txt", "bell\x07here\x1b[0m"), "bell here [0m"},
        TextCase {"nulSeparated.txt", file("nulSeparated.txt", QByteArray("first\0second\0\0third\0", 20)),
            "first second third"},
        TextCase {"nulPadded.txt", file("nulPadded.txt", "last line\n" + QByteArray(8192, '\0')), "last line"},
        TextCase {"utf16LittleNoMark.txt", file("utf16LittleNoMark.txt", utf16("Grüße aus Köln €", true).mid(2)),
            "Grüße aus Köln €"},
        TextCase {"utf16BigNoMark.txt", file("utf16BigNoMark.txt", utf16("Grüße aus Köln €", false).mid(2)),
            "Grüße aus Köln €"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

// Each page's text follows the previous page's in page order.
INSTANTIATE_TEST_SUITE_P(Pdf, GoodText,
    testing::Values(
        TextCase {"onePage.pdf", [] { return pdfAt("one.pdf", {"Hello searchable world"}); }, "Hello searchable world"},
        TextCase {"threePages.pdf",
            [] {
                return pdfAt("three.pdf", {"alpha first", "beta second", "gamma third"});
            },
            "alpha first beta second gamma third"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

// deep.html nests 200000 unclosed divs and deep.rtf opens 200000 groups. Both must still give
// "deep" rather than fail on depth.
INSTANTIATE_TEST_SUITE_P(Markup, GoodText,
    testing::Values(TextCase {"page.html", file("page.html", kHtml),
                        QStringLiteral("Title Words Café & bold! ☺ 1 < 2 second block third &bogus; \ufffd last")},
        TextCase {"deep.html", file("deep.html", QByteArray("<div>").repeated(200000) + "deep"), "deep"},
        TextCase {"letter.rtf", file("letter.rtf", kRtf),
            QStringLiteral("Hello Wörld été Nextpara€ \U0001F600 shown € two {braces}")},
        TextCase {"unpaired.rtf", file("unpaired.rtf", "{\\rtf1 a\\u-10179?b c\\u-8704?d}"),
            QStringLiteral("a\ufffdb c\ufffdd")},
        TextCase {"deep.rtf", file("deep.rtf", "{\\rtf1 " + QByteArray("{").repeated(200000) + "deep}"), "deep"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

// Worksheets are archived as sheet10, sheet2, sheet1, yet expected as 1, 2, 10, so they are
// ordered by number, not by name or archive order; shared strings come first. Slides likewise come
// out as slide1 before slide2. The docx carries a bare [Content_Types].xml that adds no words.
INSTANTIATE_TEST_SUITE_P(Zipped, GoodText,
    testing::Values(TextCase {"report.docx",
                        zip("report.docx", {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", kWordDocument}}),
                        "Split word Next tabbed cellA cellB"},
        TextCase {"sheets.xlsx",
            zip("sheets.xlsx",
                {{"xl/workbook.xml", "<workbook/>"}, {"xl/sharedStrings.xml", kSharedStrings},
                    {"xl/worksheets/sheet10.xml", worksheet("Inline10")},
                    {"xl/worksheets/sheet2.xml", worksheet("Inline2")},
                    {"xl/worksheets/sheet1.xml", worksheet("Inline1")}}),
            "Shared Rich Inline1 Inline2 Inline10"},
        TextCase {"slides.pptx",
            zip("slides.pptx",
                {{"ppt/presentation.xml", "<presentation/>"},
                    {"ppt/slides/slide2.xml", slide("<a:p><a:r><a:t>Second</a:t></a:r></a:p>")},
                    {"ppt/slides/slide1.xml",
                        slide("<a:p><a:r><a:t>Sli</a:t></a:r><a:r><a:t>de</a:t></a:r><a:br/>"
                              "<a:r><a:t>one</a:t></a:r></a:p>")}}),
            "Slide one Second"},
        TextCase {"book.odt",
            zip("book.odt",
                {{"mimetype", "application/vnd.oasis.opendocument.text"},
                    {"content.xml", openDocumentContent(kOdtBody)}}),
            "Head Split word tab Next line"},
        TextCase {"table.ods",
            zip("table.ods",
                {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", openDocumentContent(kOdsBody)}}),
            "A1 B1"},
        TextCase {"talk.odp",
            zip("talk.odp",
                {{"mimetype", "application/vnd.oasis.opendocument.presentation"},
                    {"content.xml", openDocumentContent(kOdpBody)}}),
            "First Second"},
        TextCase {"tale.epub",
            zip("tale.epub",
                {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", kEpubContainer},
                    {"OEBPS/content.opf", kEpubPackage}, {"OEBPS/Text/second.xhtml", chapter("<p>Second chapter</p>")},
                    {"OEBPS/Text/first chapter.xhtml", chapter("<p>First <i>chap</i>ter&nbsp;text</p>")}}),
            "Chapter First chapter text Chapter Second chapter"},
        // A package of over a mebibyte (a long description) still lists its chapters.
        TextCase {"long package.epub",
            zip("long package.epub",
                {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", kEpubContainer},
                    {"OEBPS/content.opf",
                        QByteArray(kEpubPackage)
                            .replace("<metadata/>",
                                "<metadata><description>" + QByteArray(2 * 1024 * 1024, 'x')
                                    + "</description></metadata>")},
                    {"OEBPS/Text/second.xhtml", chapter("<p>Second chapter</p>")},
                    {"OEBPS/Text/first chapter.xhtml", chapter("<p>First chapter</p>")}}),
            "Chapter First chapter Chapter Second chapter"}),
    [](const auto &info) {
        // gtest allows only letters, digits and '_' in parameter names, so both '.' and the space
        // in "long package.epub" become '_'.
        return std::string(QByteArray(info.param.name).replace('.', '_').replace(' ', '_').constData());
    });

// A hostile document and part of the error it must give, or "" when text
// or an error will both do; either way within the helper's limits.
struct HostileCase {
    const char *name;
    std::function<QString()> write;
    // Tested through its first character: an empty string skips the error check.
    const char *expectedError;
};

class HostileText : public testing::TestWithParam<HostileCase> { };

TEST_P(HostileText, endsWithTextOrAnErrorAndTheHelperGoesOn)
{
    const HostileCase &example = GetParam();
    // After any hostile input the same shared client must still extract a fresh plain file, so a
    // helper left unusable by the input fails here. Text is bounded by kMaxTextBytes counted in
    // UTF-8 bytes.
    const TextResult result = client().text(example.write());
    if (*example.expectedError) {
        EXPECT_TRUE(result.error.contains(QLatin1String(example.expectedError))) << result.error.toStdString();
    }
    EXPECT_LE(result.text.toUtf8().size(), qsizetype(kMaxTextBytes));
    const TextResult after = client().text(testsupport::writeFile(QStringLiteral("after.txt"), "still here"));
    EXPECT_EQ(after.text, "still here") << after.error.toStdString();
}

// Each entity level repeats the one below ten times, so ten &lol4; would expand to 10,000 "lol",
// or 30,000 characters. The expected "declares entities" error shows the document is refused for
// declaring entities, not expanded.
const QByteArray kEntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">]>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r>
<w:t>&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;</w:t></w:r></w:p></w:body></w:document>)";

QByteArray wordDocumentAround(const QByteArray &inner)
{
    return R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + inner
        + "</w:body></w:document>";
}

// The Pages dictionary's Kids and the page's Parent both name 2 0 R, and the stream's Length names
// 4 0 R. Any result is accepted as long as extraction ends within the limits.
QByteArray loopingPdf()
{
    return helperfixtures::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
            "<< /Length 4 0 R >>\nstream\nBT ET\nendstream"});
}

// One document.xml plus count empty filler members; with 10001 the archive holds 10002 entries,
// and the case expects an error mentioning "entries".
QList<QPair<QString, QByteArray>> manyMembers(int count)
{
    QList<QPair<QString, QByteArray>> members = {{"word/document.xml", wordDocumentAround({})}};
    for (int i = 0; i < count; ++i)
        members.append({QStringLiteral("filler/%1").arg(i), QByteArray()});
    return members;
}

// Cuts the written three-page PDF to half its size, losing its tail, where PDF keeps the trailer.
// Either text or an error is accepted.
std::function<QString()> truncatedPdf()
{
    return [] {
        const QString path = pdfAt("whole.pdf", {"one", "two", "three"});
        QFile whole(path);
        EXPECT_TRUE(whole.resize(whole.size() / 2));
        return path;
    };
}

// truncated.docx is ten leading bytes and 100 'x' bytes, with an error expected to mention "zip".
// openComment.html leaves an 8 MiB comment unclosed, and binaryRun.rtf asks \bin for far more
// bytes than follow. fullOfText.html repeats 12 bytes 3 Mi times, about 36 MiB, so its text would
// pass the cap.
INSTANTIATE_TEST_SUITE_P(Documents, HostileText,
    testing::Values(
        HostileCase {"entities.docx", zip("entities.docx", {{"word/document.xml", kEntityBomb}}), "declares entities"},
        HostileCase {"entities.odt",
            zip("entities.odt",
                {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", kEntityBomb}}),
            "declares entities"},
        HostileCase {"deepXml.docx",
            zip("deepXml.docx", {{"word/document.xml", wordDocumentAround(QByteArray("<w:p>").repeated(50000))}}),
            "nested too deeply"},
        HostileCase {"manyEntries.docx", zip("manyEntries.docx", manyMembers(10001)), "entries"},
        HostileCase {"truncated.docx",
            file("truncated.docx", QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(100, 'x')), "zip"},
        HostileCase {"looping.pdf", file("looping.pdf", loopingPdf()), ""},
        HostileCase {"truncated.pdf", truncatedPdf(), ""},
        HostileCase {"openComment.html", file("openComment.html", "<p>seen</p><!--" + QByteArray(8 << 20, '-')), ""},
        HostileCase {"binaryRun.rtf", file("binaryRun.rtf", "{\\rtf1 before\\bin999999999 after}"), ""},
        HostileCase {
            "fullOfText.html", file("fullOfText.html", QByteArray("<b>wo</b>rd ").repeated(3 * 1024 * 1024)), ""}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

TEST(HelperText, aFileItMayNotReadIsAnError)
{
    SKIP_UNLESS_CAPABLE(testsupport::missingUnprivilegedAccess({QStringLiteral(PAPERLOFT_TEST_HELPER)}));
    const QString path = testsupport::writeFile(QStringLiteral("secret.txt"), "private words");
    // Mode 0 removes every permission bit, so only a process that bypasses permissions could read
    // the file.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_TRUE(helperfixtures::passesWithoutRoot([&] {
        // A client of its own, built inside the lambda passed to passesWithoutRoot. It must return
        // no text and a message containing "Permission denied".
        HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
        const TextResult result = own.text(path);
        return result.text.isEmpty() && result.error.contains(QLatin1String("Permission denied"));
    }));
}

TEST(HelperText, anExtractionOverItsOwnTimeLimitIsAnError)
{
    const QString path = testsupport::writeFile(QStringLiteral("slow.txt"), "words");
    // Set before the client is built and cleared right after its one call, so only this client's
    // extraction sees a limit of 0 ms.
    qputenv("PAPERLOFT_HELPER_TEXT_TIME_LIMIT_MS", "0");
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const TextResult result = own.text(path);
    qunsetenv("PAPERLOFT_HELPER_TEXT_TIME_LIMIT_MS");
    EXPECT_TRUE(result.error.contains(QLatin1String("time limit"))) << result.error.toStdString();
}

// A part that inflates past the limit ends in an error whichever limit of the
// helper's stops it first (size, output or time), never in text without end.
// The limit is lowered so that the bomb is small and the test quick.
TEST(HelperText, aZipBombEndsInAnErrorAndTheHelperGoesOn)
{
    // The trailing () runs the zip writer at once. 4 MiB of spaces compresses to very little, but
    // inflates past the 1 MiB part limit set below.
    const QString bomb
        = zip("zipBomb.docx", {{"word/document.xml", wordDocumentAround(QByteArray(4 * 1024 * 1024, ' '))}})();
    // Set before the client is built and cleared after its call, so other clients keep the default
    // part limit.
    qputenv("PAPERLOFT_HELPER_PART_LIMIT_BYTES", QByteArray::number(1024 * 1024));
    HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
    const TextResult result = own.text(bomb);
    qunsetenv("PAPERLOFT_HELPER_PART_LIMIT_BYTES");
    EXPECT_FALSE(result.error.isEmpty()) << "the bomb was read whole";
    EXPECT_LE(result.text.toUtf8().size(), qsizetype(kMaxTextBytes));
    const TextResult after = own.text(testsupport::writeFile(QStringLiteral("after.txt"), "still here"));
    EXPECT_EQ(after.text, "still here") << after.error.toStdString();
}

TEST(HelperText, kindsWithoutTextAreUnsupportedNotFailed)
{
    const QString path = testsupport::writeFile(QStringLiteral("photo.png"), helperfixtures::image({20, 20}, "png"));
    // A PNG is a kind with no text: the result is ok, flagged unsupported and empty, unlike the
    // failures tested below.
    const TextResult result = client().text(path);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.unsupported);
    EXPECT_TRUE(result.text.isEmpty());
}

TEST(HelperText, aHugeTextFileStopsAtTheCapWithoutBeingReadWhole)
{
    // Three-byte characters, so the read stops inside one; the rest of the
    // gigabyte is a hole that is never read.
    const QString path = testsupport::writeFile(QStringLiteral("huge.txt"), QString(3'000'000, QChar(0x20ac)).toUtf8());
    QFile huge(path);
    ASSERT_TRUE(huge.resize(1024LL * 1024 * 1024));
    const TextResult result = client().text(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const qsizetype bytes = result.text.toUtf8().size();
    EXPECT_LE(bytes, qsizetype(kMaxTextBytes));
    // No more than three bytes below the cap, so the cut loses at most one partial character.
    EXPECT_GT(bytes, qsizetype(kMaxTextBytes) - 4);
    // Every character must be €, so a cut-off trailing sequence was dropped rather than replaced,
    // and no byte from the hole was read.
    EXPECT_EQ(result.text.count(QChar(0x20ac)), result.text.size());
}

// Bytes as compressed data has them: every value about as often as any
// other, the same on every run.
QByteArray randomBytes(qsizetype count)
{
    // A fixed seed of 36 makes every run give the same bytes.
    QRandomGenerator generator(36);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

TEST(HelperText, whatIsNotTextOrNotReadableIsAnError)
{
    const QString fifo = testsupport::homePath() + QStringLiteral("/pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // An executable-like header, random bytes, a FIFO, the temporary home directory itself, a
    // missing file and /dev/zero, which never ends. Each must fail with no text, and the final
    // line checks the shared helper still answers.
    const QStringList paths = {
        testsupport::writeFile(QStringLiteral("binary.txt"),
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\0\0\0\0",
                11)),
        testsupport::writeFile(QStringLiteral("compressed.txt"), randomBytes(16384)),
        fifo,
        testsupport::homePath(),
        testsupport::homePath() + QStringLiteral("/missing.txt"),
        QStringLiteral("/dev/zero"),
    };
    for (const QString &path : paths) {
        const TextResult result = client().text(path);
        EXPECT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.text.isEmpty()) << path.toStdString();
    }
    EXPECT_TRUE(client().text(testsupport::writeFile(QStringLiteral("after.txt"), "still here")).ok());
}

} // namespace

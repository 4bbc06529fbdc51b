#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::helper;

namespace {

HelperClient &client()
{
    static HelperClient instance(QStringLiteral(PAPERLOFT_TEST_HELPER), 2);
    return instance;
}

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes(littleEndian ? "\xff\xfe" : "\xfe\xff");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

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
    std::function<QString()> write;
    QString expected;
};

std::function<QString()> file(const char *name, const QByteArray &content)
{
    return [=] { return testsupport::writeFile(QString::fromUtf8(name), content); };
}

class GoodText : public testing::TestWithParam<TextCase> { };

TEST_P(GoodText, givesTheDocumentsWords)
{
    const TextCase &example = GetParam();
    const TextResult result = client().text(example.write());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.unsupported);
    EXPECT_EQ(result.text.simplified(), example.expected) << result.text.toStdString();
}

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
        TextCase {"controls.txt", file("controls.txt", "bell\x07here\x1b[0m"), "bell here [0m"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

INSTANTIATE_TEST_SUITE_P(Pdf, GoodText,
    testing::Values(
        TextCase {"onePage.pdf", [] { return pdfAt("one.pdf", {"Hello searchable world"}); }, "Hello searchable world"},
        TextCase {"threePages.pdf",
            [] {
                return pdfAt("three.pdf", {"alpha first", "beta second", "gamma third"});
            },
            "alpha first beta second gamma third"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

TEST(HelperText, kindsWithoutTextAreUnsupportedNotFailed)
{
    const QString path = testsupport::writeFile(QStringLiteral("photo.png"), helperfixtures::image({20, 20}, "png"));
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
    EXPECT_GT(bytes, qsizetype(kMaxTextBytes) - 4);
    EXPECT_EQ(result.text.count(QChar(0x20ac)), result.text.size());
}

TEST(HelperText, whatIsNotTextOrNotReadableIsAnError)
{
    const QString fifo = testsupport::homePath() + QStringLiteral("/pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList paths = {
        testsupport::writeFile(QStringLiteral("binary.txt"),
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\0\0\0\0",
                11)),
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

/*
 * Checks the helper's preview request on its own. It covers the sizes of good previews, the pixels
 * of a PDF page, markup drawn as the reader sees it, and bad documents that fail without breaking
 * the helper. It also covers refusals of what is not a regular readable file and of requests
 * without a path or size. Each parameterized case writes its bytes under the temporary home and
 * goes through one shared client.
 */
#include "Fixtures.h"

#include "platform/helper/HelperClient.h"
#include "testsupport/Capabilities.h"
#include "testsupport/TempHome.h"

#include <QColor>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::helper::HelperClient;

namespace {

// A function-local static, so all tests here share one client built on first use with the count 2.
HelperClient &client()
{
    static HelperClient instance(QStringLiteral(PAPERLOFT_TEST_HELPER), 2);
    return instance;
}

struct GoodPreviewCase {
    const char *name;
    QByteArray content;
    QSize requested;
    QSize expected;
};

class GoodPreview : public testing::TestWithParam<GoodPreviewCase> { };

TEST_P(GoodPreview, fitsTheRequestedSizeKeepingProportions)
{
    const GoodPreviewCase &example = GetParam();
    const QString path = testsupport::writeFile(QString::fromLatin1(example.name), example.content);
    const auto result = client().preview(path, example.requested);
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    EXPECT_EQ(result.image.size(), example.expected);
}

// Worked sizes: 800 by 600 into 256 scales by 0.32 to 256 by 192, and 1200 by 900 into 512 gives
// 512 by 384. A 40 by 30 image is not enlarged. A 200 by 300 page in 300 by 300 is bound by its
// height. Text fills a 210 by 297 page, the A4 proportion.
INSTANTIATE_TEST_SUITE_P(Documents, GoodPreview,
    testing::Values(GoodPreviewCase {"wide.png", helperfixtures::image({800, 600}, "png"), {256, 256}, {256, 192}},
        GoodPreviewCase {"photo.jpg", helperfixtures::image({1200, 900}, "jpg"), {512, 512}, {512, 384}},
        GoodPreviewCase {"small.png", helperfixtures::image({40, 30}, "png"), {512, 512}, {40, 30}},
        GoodPreviewCase {"page.pdf", helperfixtures::pdf({200, 300}), {300, 300}, {200, 300}},
        GoodPreviewCase {"notes.txt", "Hello\nworld\n", {297, 297}, {210, 297}}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

TEST(HelperPreview, drawsTheFirstPdfPage)
{
    const QString path = testsupport::writeFile(QStringLiteral("red.pdf"), helperfixtures::pdf({200, 200}));
    const QImage image = client().preview(path, {200, 200}).image;
    ASSERT_FALSE(image.isNull());
    // The lower-left quarter is red, the rest white.
    EXPECT_EQ(QColor(image.pixel(20, 180)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(180, 20)), QColor(Qt::white));
}

TEST(HelperPreview, aSquarePageAtTheLargestSideCrossesWhole)
{
    const QString path = testsupport::writeFile(QStringLiteral("square.pdf"), helperfixtures::pdf({200, 200}));
    // The largest side the helper accepts, with a 60-second limit since so large a render takes
    // longer.
    const int side = int(platform::helper::kMaxPreviewSide);
    const auto result = client().preview(path, {side, side}, {60000, nullptr});
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    EXPECT_EQ(result.image.size(), QSize(side, side));
    // Ten pixels in from the lower-left corner, to show the page was drawn whole at that size
    // rather than cut.
    EXPECT_EQ(QColor(result.image.pixel(10, side - 10)), QColor(Qt::red));
}

// Counts pixels whose gray level is below 160 as ink.
int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++inked;
    return inked;
}

struct MarkupCase {
    const char *name;
    QByteArray content;
};

class MarkupPreview : public testing::TestWithParam<MarkupCase> { };

// A page of a markup document shows its text, not the markup: the same
// bytes read as plain text fill a page with far more ink.
TEST_P(MarkupPreview, showsTheTextAReaderSees)
{
    const MarkupCase &example = GetParam();
    const QString document = testsupport::writeFile(QString::fromLatin1(example.name), example.content);
    // The same bytes under a name ending in ".txt", to get the plain-text rendering to compare
    // against.
    const QString source
        = testsupport::writeFile(QString::fromLatin1(example.name) + QStringLiteral(".txt"), example.content);
    const auto page = client().preview(document, {297, 297});
    const auto raw = client().preview(source, {297, 297});
    ASSERT_FALSE(page.image.isNull()) << page.error.toStdString();
    ASSERT_FALSE(raw.image.isNull()) << raw.error.toStdString();
    EXPECT_EQ(page.image.size(), QSize(210, 297));
    EXPECT_GT(inkedPixels(page.image), 0) << "the words are drawn";
    // The rendered page must use less than a quarter of the ink of the raw text.
    EXPECT_LT(inkedPixels(page.image) * 4, inkedPixels(raw.image));
}

INSTANTIATE_TEST_SUITE_P(Documents, MarkupPreview,
    testing::Values(MarkupCase {"page.html",
                        "<!DOCTYPE html><html><head><title>t</title><style>body { font-family: sans-serif; "
                        "margin: 0 auto; max-width: 40em; color: #333; background: #fff; } p { line-height: 1.5; "
                        "}</style></head><body><p class=\"lead\" style=\"font-weight: bold\">Hi there</p>"
                        "</body></html>\n"},
        MarkupCase {"letter.rtf",
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}"
            "{\\f1\\froman\\fcharset0 Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;"
            "\\red0\\green0\\blue255;}{\\*\\generator Some Writer 1.0;}\\viewkind4\\uc1"
            "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22 Hi there\\par}\n"}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

struct BadDocumentCase {
    const char *name;
    QByteArray content;
    const char *expectedError; // part of the message, or "" for any
};

class BadDocument : public testing::TestWithParam<BadDocumentCase> { };

TEST_P(BadDocument, failsCleanlyAndLeavesTheHelperWorking)
{
    const BadDocumentCase &example = GetParam();
    const QString path = testsupport::writeFile(QString::fromLatin1(example.name), example.content);
    const auto result = client().preview(path, {512, 512});
    EXPECT_TRUE(result.image.isNull());
    EXPECT_FALSE(result.error.isEmpty());
    // An empty `expectedError` is contained in any message, so those rows only require some error.
    EXPECT_TRUE(result.error.contains(QLatin1String(example.expectedError))) << result.error.toStdString();

    const QString good = testsupport::writeFile(QStringLiteral("good.png"), helperfixtures::image({64, 64}, "png"));
    // The same shared helper pool must still preview a valid image after the failure.
    EXPECT_FALSE(client().preview(good, {32, 32}).image.isNull());
}

QByteArray corruptPdf()
{
    QByteArray document = helperfixtures::pdf({200, 300});
    // Flips bits in every seventh byte from offset 20 onward, leaving the first 20 bytes as they
    // were.
    for (qsizetype i = 20; i < document.size(); i += 7)
        document[i] = char(document[i] ^ 0x5a);
    return document;
}

// Only "huge.png" pins part of its message. The 100000-by-100000 header is expected to fail too,
// but with any error.
INSTANTIATE_TEST_SUITE_P(Documents, BadDocument,
    testing::Values(BadDocumentCase {"empty.pdf", QByteArray(), ""}, BadDocumentCase {"empty", QByteArray(), ""},
        BadDocumentCase {"giant.png", helperfixtures::pngHeaderOnly({100000, 100000}), ""},
        BadDocumentCase {"huge.png", helperfixtures::pngHeaderOnly({20000, 20000}), "declares"},
        BadDocumentCase {"corrupt.pdf", corruptPdf(), ""},
        BadDocumentCase {"headerOnly.pdf", QByteArray("%PDF-1.4\n"), ""},
        BadDocumentCase {"truncated.png", helperfixtures::image({300, 300}, "png").left(60), ""},
        BadDocumentCase {"binary.bin", QByteArray(4096, '\x01'), ""}),
    [](const auto &info) { return std::string(QByteArray(info.param.name).replace('.', '_').constData()); });

TEST(HelperPreview, truncatedPdfGivesAPageOrAnError)
{
    const QByteArray whole = helperfixtures::pdf({200, 300});
    // Cuts at a quarter, at half, and 30 bytes short of the end.
    for (qsizetype length : {whole.size() / 4, whole.size() / 2, whole.size() - 30}) {
        const QString path = testsupport::writeFile(QStringLiteral("truncated.pdf"), whole.left(length));
        const auto result = client().preview(path, {128, 128});
        // Exactly one of image and error must be present: a page with no error, or an error with
        // no page.
        EXPECT_NE(result.image.isNull(), result.error.isEmpty()) << length;
    }
}

TEST(HelperPreview, refusesWhatIsNotARegularReadableFile)
{
    const QString fifo = testsupport::homePath() + QStringLiteral("/pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A directory, a named pipe, a missing file and a character device that never ends.
    const QStringList paths = {testsupport::homePath(), fifo, testsupport::homePath() + QStringLiteral("/missing.pdf"),
        QStringLiteral("/dev/zero")};
    for (const QString &path : paths)
        EXPECT_FALSE(client().preview(path, {64, 64}).error.isEmpty()) << path.toStdString();
}

TEST(HelperPreview, refusesAFileItMayNotRead)
{
    // The test is skipped when the capability check finds something missing for running the helper
    // without privileges.
    SKIP_UNLESS_CAPABLE(testsupport::missingUnprivilegedAccess({QStringLiteral(PAPERLOFT_TEST_HELPER)}));
    const QString path = testsupport::writeFile(QStringLiteral("secret.pdf"), helperfixtures::pdf({100, 100}));
    // Mode 0 removes every permission bit. A root process would still read the file, hence the run
    // without root.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_TRUE(helperfixtures::passesWithoutRoot([&] {
        // The client is built inside the lambda, so its helper is started within that run.
        HelperClient own(QStringLiteral(PAPERLOFT_TEST_HELPER), 1);
        const auto result = own.preview(path, {64, 64});
        return result.image.isNull() && result.error.contains(QLatin1String("Permission denied"));
    }));
}

TEST(HelperPreview, rejectsRequestsWithoutPathOrSize)
{
    const QString path = testsupport::writeFile(QStringLiteral("a.png"), helperfixtures::image({10, 10}, "png"));
    // An empty path, then a zero width, must each be refused with an error.
    EXPECT_FALSE(client().preview(QString(), {64, 64}).error.isEmpty());
    EXPECT_FALSE(client().preview(path, {0, 64}).error.isEmpty());
}

} // namespace

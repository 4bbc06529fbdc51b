/*
 * Checks how theme objects turn a description map into colours or a sprite, and how cut theme
 * images serve several pixel ratios. Each test builds a QWThemeObject from a fixture description,
 * calls load() and then reads colors() or spriteImage(). The sprite cases also need the fixture
 * sheet to cut from. The table-driven tests run every case under SCOPED_TRACE, so a failure names
 * its input string.
 */
#include "ThemeFixture.h"

#include "theme/QWThemeObject.h"

#include <QPixmap>

namespace {

TEST(ThemeObject, ColourListsKeepTheirOrderAndReadEmptyItemsAsBlack)
{
    struct Case {
        const char *value;
        QList<QColor> expected;
    };
    // An empty item between commas still takes a slot and reads as black, and a 0x prefix is
    // accepted. An empty value gives an empty list, and a colour object never has a sprite.
    const Case cases[] = {
        {"FF0000,,00FF00", {QColor(255, 0, 0), QColor(0, 0, 0), QColor(0, 255, 0)}},
        {"0x0000FF", {QColor(0, 0, 255)}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        QWThemeObject object(colourObject(QString::fromLatin1(c.value)), QStringLiteral("C"), nullptr);
        object.load();
        EXPECT_EQ(object.colors(), c.expected);
        EXPECT_EQ(object.spriteImage(), nullptr);
    }
}

TEST(ThemeObject, SpriteEntriesCutTheirStatesFromTheSheet)
{
    const ThemeSheet sheet = fixtureThemeSheet();
    struct Case {
        const char *rects;
        int state;
        QColor centre; // invalid: no image for the state
        QSizeF size;
    };
    // Three entries separated by '|', each a state number and a rect in the sheet. The cases below
    // expect the first rect to serve Normal (red), the second to serve MouseOver (green) and
    // nothing to serve Highlight.
    const char *const joined = "1:{{0, 0}, {20, 20}}|3:{{20, 0}, {20, 20}}|9:{{40, 0}, {20, 20}}";
    // A zero-width rect, a malformed rect and state numbers 0 and 7 give no Normal image. A
    // repeated state keeps its later rect (yellow at x 60). A 50-point rect at 70, 10 is cut down
    // to 10 by 10, so the fixture sheet ends at x 80 and y 20. A rect wholly off the sheet, one of
    // 1e300 points, and garbage give nothing.
    const Case cases[] = {
        {joined, QWSpriteImage::Normal, Qt::red, {20, 20}},
        {joined, QWSpriteImage::MouseOver, Qt::green, {20, 20}},
        {joined, QWSpriteImage::Highlight, {}, {}},
        {"2:{{0, 0}, {0, 20}}", QWSpriteImage::Highlight, {}, {}},
        {"1:{{0, 0}, {10, 10}}|1:{{60, 0}, {10, 10}}", QWSpriteImage::Normal, Qt::yellow, {10, 10}},
        {"1:{{0, 0}}:{{10, 10}}", QWSpriteImage::Normal, {}, {}},
        {"0:{{0, 0}, {10, 10}}|7:{{0, 0}, {10, 10}}", QWSpriteImage::Normal, {}, {}},
        {"6:{{40, 5}, {10, 10}}", QWSpriteImage::Inactive, Qt::blue, {10, 10}},
        // Only the part inside the sheet is cut; nothing when none is.
        {"1:{{70, 10}, {50, 50}}", QWSpriteImage::Normal, Qt::yellow, {10, 10}},
        {"1:{{500, 500}, {10, 10}}", QWSpriteImage::Normal, {}, {}},
        {"1:{{0, 0}, {1e300, 1e300}}", QWSpriteImage::Normal, {}, {}},
        {"1:garbage", QWSpriteImage::Normal, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rects) + " state " + std::to_string(c.state));
        QWThemeObject object(sprite(QString::fromLatin1(c.rects)), QStringLiteral("S"), &sheet);
        object.load();
        // Even when every rect fails, load() still yields a sprite object; only its per-state
        // images are empty.
        ASSERT_NE(object.spriteImage(), nullptr);
        const ThemeImage image = object.spriteImage()->image(c.state);
        EXPECT_EQ(centreColour(image), c.centre);
        // size() is checked only when an image exists; for the empty cases the invalid centre
        // colour already shows there is none.
        if (image) {
            EXPECT_EQ(image->size(), c.size);
        }
    }
}

TEST(ThemeObject, OtherTypesGiveNeitherColoursNorSprite)
{
    const ThemeSheet sheet = fixtureThemeSheet();
    // A type name other than the handled ones, a null variant and a non-string variant are all
    // rejected, even though the map also carries valid rects and a colour value.
    for (const QVariant &type : {QVariant(QStringLiteral("Gradient")), QVariant(), QVariant(QVariantList {1})}) {
        QVariantMap description = sprite(QStringLiteral("1:{{0, 0}, {20, 20}}"));
        description.insert(QStringLiteral("ColorValue"), QStringLiteral("FF0000"));
        description.insert(QStringLiteral("Type"), type);
        QWThemeObject object(description, QStringLiteral("X"), &sheet);
        object.load();
        EXPECT_TRUE(object.colors().isEmpty());
        EXPECT_EQ(object.spriteImage(), nullptr);
    }
}

TEST(ThemeObject, DecodesOnceEvenWhenTheDecodeFoundNothing)
{
    const ThemeSheet sheet = fixtureThemeSheet();
    QWThemeObject good(sprite(QStringLiteral("1:{{0, 0}, {20, 20}}")), QStringLiteral("G"), &sheet);
    good.load();
    // A repeated load() must hand back the same image object rather than a fresh decode.
    const ThemeImage first = good.spriteImage()->normal();
    good.load();
    EXPECT_EQ(good.spriteImage()->normal(), first);

    // A decode that found nothing is not retried, even once a sheet exists.
    QWThemeObject bad(sprite(QStringLiteral("1:{{0, 0}, {20, 20}}")), QStringLiteral("B"), nullptr);
    bad.load();
    // load() marks the object loaded even though nothing could be cut without a sheet.
    EXPECT_TRUE(bad.isLoaded());
    EXPECT_EQ(bad.spriteImage()->normal(), nullptr);
    bad.load();
    EXPECT_EQ(bad.spriteImage()->normal(), nullptr);
}

TEST(ThemeImage, DoubleResolutionPiecesServeRatioTwoAtTheSameSizeInPoints)
{
    const ThemeImage image = cutThemeImage(fixtureThemeSheet(), QRectF(20, 0, 10, 10));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hasDoubleResolution());
    EXPECT_EQ(image->size(), QSizeF(10, 10));
    // A 2x request takes the double-resolution pixels: 20 by 20 pixels that still measure 10 by 10
    // points.
    const QPixmap &doubled = image->pixmap(2.0);
    EXPECT_EQ(doubled.size(), QSize(20, 20));
    EXPECT_EQ(doubled.deviceIndependentSize(), QSizeF(10, 10));
    EXPECT_EQ(doubled.toImage().pixelColor(10, 10).rgb(), QColor::fromHsv(0, 0, 80).rgb());
    // Pixmaps are made once per ratio.
    EXPECT_EQ(&image->pixmap(2.0), &doubled);
    EXPECT_EQ(image->pixmap(1.0).size(), QSize(10, 10));

    // A twin of the wrong size is ignored; the 1x pixels serve every ratio.
    const ThemeImage single = cutThemeImage(ThemeSheet {fixtureSheet(1), fixtureSheet(1)}, QRectF(0, 0, 10, 10));
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->hasDoubleResolution());
    EXPECT_EQ(single->pixmap(2.0).size(), QSize(10, 10));
}

} // namespace

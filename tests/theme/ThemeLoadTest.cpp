/*
 * Tests QWThemeResourcer::loadResource on theme files written into the test's own bundle. Each
 * broken property list or sprite sheet must fail with its expected error code and text instead of
 * crashing. Entries read before a broken section stay usable, and objects whose values have the
 * wrong type come out empty. Helpers build a PNG that only declares a size, a binary property list
 * that contains itself, and XML property lists.
 */
#include "ThemeFixture.h"

#include "theme/QWThemeResourcer.h"

#include <QBuffer>
#include <QtEndian>

namespace {

// Bitwise CRC starting from all ones and inverted at the end, the check a PNG chunk carries over
// its type and data, so the fake header passes that check and only its size matters.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that declares `width` x `height` pixels but carries none.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray header("\x89PNG\r\n\x1a\n", 8);
    QByteArray chunk("IHDR");
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    // These five bytes complete the 13 bytes of IHDR data (8 + 5), matching the length written
    // below.
    chunk.append(size, 8).append("\x08\x06\x00\x00\x00", 5);
    char length[4];
    qToBigEndian(quint32(13), length);
    char check[4];
    qToBigEndian(crc32(chunk), check);
    // No further chunks follow, so the file declares a size but holds no pixel data.
    return header + QByteArray(length, 4) + chunk + QByteArray(check, 4);
}

// A binary property list whose only object is an array holding itself.
QByteArray cyclicPlist()
{
    QByteArray data("bplist00");
    data.append("\xA1\x00", 2); // object 0: an array of one, object 0
    data.append('\x08'); // offset table: object 0 at 8
    data.append(QByteArray(6, 0)); // trailer
    data.append('\x01').append('\x01');
    char number[8];
    qToBigEndian(quint64(1), number);
    data.append(number, 8); // one object
    qToBigEndian(quint64(0), number);
    data.append(number, 8); // top object
    // The offset table starts at byte 10: eight header bytes plus the two-byte array object.
    qToBigEndian(quint64(10), number);
    data.append(number, 8); // offset table position
    return data;
}

QByteArray xml(const QVariant &value)
{
    return platform::plist::write(value, platform::plist::Format::Xml);
}

class ThemeLoadTest : public ThemeTest {
protected:
    struct Outcome {
        bool loaded;
        int code; // 0: no error given
        QString text;
    };
    // Returns whether loading succeeded, with the error's code and text; with `kept`, the caller
    // takes ownership of the resourcer, otherwise it is deleted here.
    Outcome load(const QString &name, QWThemeResourcer **kept = nullptr)
    {
        auto *resourcer = new QWThemeResourcer(themeFile(name, QStringLiteral("plist")));
        // The cases expect an untouched ThemeError to read code 0 and empty text.
        ThemeError error;
        const bool loaded = resourcer->loadResource(&error);
        if (kept)
            *kept = resourcer;
        else
            delete resourcer;
        return {loaded, error.code, error.localizedDescription};
    }
};

TEST_F(ThemeLoadTest, BrokenFilesGiveTheirErrorAndNeverCrash)
{
    const QVariantMap good {{QStringLiteral("ThemeObjects"), QVariantMap {}}};
    const QByteArray goodPlist = xml(good);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    fixtureSheet().save(&png, "PNG");
    struct Case {
        const char *what;
        QByteArray plist; // empty with `plistMissing` for no file
        QByteArray sheet; // empty with `sheetMissing` for no file
        bool plistMissing;
        bool sheetMissing;
        Outcome expected;
    };
    // Codes seen here: 2 for a missing file or a sheet that is not a usable image, 1 for a section
    // of the wrong type, and 0 with no text when the property list cannot be read or is not a
    // dictionary.
    const Case cases[] = {
        {"good", goodPlist, png.data(), false, false, {true, 0, {}}},
        {"no sheet", goodPlist, {}, false, true, {false, 2, "Theme file don't exist!"}},
        {"no property list", {}, png.data(), true, false, {false, 2, "Theme file don't exist!"}},
        {"sheet is no image", goodPlist, "not an image", false, false, {false, 2, "error theme file!"}},
        {"sheet of 100000 x 100000", goodPlist, pngDeclaring(100000, 100000), false, false,
            {false, 2, "error theme file!"}},
        {"empty property list", "", png.data(), false, false, {false, 0, {}}},
        {"truncated property list", goodPlist.left(goodPlist.size() / 2), png.data(), false, false, {false, 0, {}}},
        {"cyclic property list", cyclicPlist(), png.data(), false, false, {false, 0, {}}},
        {"property list not a dictionary", xml(QVariantList {1, 2}), png.data(), false, false, {false, 0, {}}},
        {"section not a dictionary", xml(QVariantMap {{"ThemeObjects", QStringLiteral("x")}}), png.data(), false, false,
            {false, 1, "ThemeObjects is not a dictionary"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own files, named after its description with dashes for spaces, so
        // no case reads another's files.
        const QString name = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (!c.plistMissing)
            writeRaw(name, QStringLiteral("plist"), c.plist);
        if (!c.sheetMissing)
            writeRaw(name, QStringLiteral("png"), c.sheet);
        const Outcome outcome = load(name);
        EXPECT_EQ(outcome.loaded, c.expected.loaded);
        EXPECT_EQ(outcome.code, c.expected.code);
        EXPECT_EQ(outcome.text, c.expected.text);
    }
}

TEST_F(ThemeLoadTest, EntriesReadBeforeABrokenSectionStayAndBadEntriesStayEmpty)
{
    // ThemeObjects is a list, which fails loading with code 1, yet the ThemeClass entries remain;
    // MainWindow's entry is a string rather than a dictionary, but it still gives a class whose
    // StartColor defaults to black.
    const QVariantMap description {
        {QStringLiteral("ThemeClass"),
            QVariantMap {{QStringLiteral("QWSectionItemViewFlag"), QVariantMap {{"2", "{{20, 0}, {20, 20}}"}}},
                {QStringLiteral("MainWindow"), QStringLiteral("not a dictionary")}}},
        {QStringLiteral("ThemeObjects"), QVariantList {}},
    };
    writeTheme(QStringLiteral("partial"), description);
    QWThemeResourcer *resourcer = nullptr;
    const Outcome outcome = load(QStringLiteral("partial"), &resourcer);
    // Owning the resourcer here frees it even when an assertion below ends the test early.
    std::unique_ptr<QWThemeResourcer> owner(resourcer);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.code, 1);
    QWThemeClass *flag = resourcer->themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
    ASSERT_NE(flag, nullptr);
    flag->load();
    EXPECT_EQ(centreColour(flag->image(QStringLiteral("2"))), QColor(Qt::green));
    QWThemeClass *window = resourcer->themeClassWithName(QStringLiteral("MainWindow"));
    ASSERT_NE(window, nullptr);
    window->load();
    EXPECT_EQ(window->color(QStringLiteral("StartColor")), QColor(0, 0, 0));
}

TEST_F(ThemeLoadTest, ValuesOfTheWrongTypeGiveEmptyEntries)
{
    // A has a list as SpriteRect, B a map as ColorValue, and C a bare string instead of an object
    // dictionary; each still gets an object, but with no normal image, no colours or no sprite
    // image respectively.
    const QVariantMap description {{QStringLiteral("ThemeObjects"),
        QVariantMap {{QStringLiteral("A"), QVariantMap {{"Type", "Sprite"}, {"SpriteRect", QVariantList {1}}}},
            {QStringLiteral("B"), QVariantMap {{"Type", "Color"}, {"ColorValue", QVariantMap {}}}},
            {QStringLiteral("C"), QStringLiteral("text")}}}};
    writeTheme(QStringLiteral("dark"), description);
    // Loaded through the manager so that the static themeObjectWithName finds these objects in the
    // current theme.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    QWThemeObject *a = QWThemeObject::themeObjectWithName(QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->spriteImage()->normal(), nullptr);
    EXPECT_TRUE(QWThemeObject::themeObjectWithName(QStringLiteral("B"))->colors().isEmpty());
    EXPECT_EQ(QWThemeObject::themeObjectWithName(QStringLiteral("C"))->spriteImage(), nullptr);
}

} // namespace

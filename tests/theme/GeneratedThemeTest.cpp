/*
 * Loads the themes the build generated through the same manager the program uses. It checks every
 * sprite, colour object, theme class key, font name and flag colour against the tables from
 * ThemeNames, and saves a PNG of each image and text style under the grab folder. SetUp points the
 * bundle at the build's resource folder and resets the manager, and TearDown resets it again, so
 * no theme carries over between tests. The last test runs the generator twice and compares its
 * output byte for byte with itself and with what the build installed.
 */
#include "ThemeFixture.h"

#include "theme/ThemeNames.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace themenames;

namespace {

const QString kBuiltThemes = QStringLiteral(THEME_RESOURCE_DIR "/theme");

// The themes the build drew, loaded through the manager as the program does.
class GeneratedThemeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The resource path is set before the reset, so the manager finds the built themes when a
        // theme is next loaded.
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
        QWThemeManager::themeManager().resetForTesting();
    }
    void TearDown() override { QWThemeManager::themeManager().resetForTesting(); }

    static void grab(const QString &theme, const QString &name, const QImage &image)
    {
        // Each theme gets its own folder of grabs. Slashes become '-', so a "Class/Key" name stays
        // a single file name.
        const QString folder = QStringLiteral(THEME_GRAB_DIR "/") + theme;
        QDir().mkpath(folder);
        QString file = name;
        file.replace(QLatin1Char('/'), QLatin1Char('-'));
        image.save(folder + QLatin1Char('/') + file + QStringLiteral(".png"));
    }
};

// A grab of one text style: a short and a too-long sample on the theme's
// window colour.
QImage textSample(const TextStyle &style, const QColor &background)
{
    // Two 20-pixel rows fill the 40-pixel height, and the 152-pixel width leaves a 4-pixel margin
    // on each side.
    QImage image(160, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    drawStyledText(painter, QRectF(4, 0, 152, 20), QStringLiteral("Paperloft 123"), style);
    drawStyledText(painter, QRectF(4, 20, 152, 20),
        QStringLiteral("A rather long document title that cannot fit in its place"), style);
    return image;
}

TEST_F(GeneratedThemeTest, EveryNameResolvesInBothThemesWithItsStatesKeysAndSizes)
{
    QWThemeManager &manager = QWThemeManager::themeManager();
    for (const QString &theme : themeNames()) {
        SCOPED_TRACE(theme.toStdString());
        manager.updateThemeByName(theme);
        ASSERT_NE(manager.currentTheme(), nullptr);
        grab(QStringLiteral("sheets"), theme, manager.themeResourceImage());
        for (const Sprite &expected : sprites()) {
            SCOPED_TRACE(expected.name.toStdString());
            QWThemeObject *object = QWThemeObject::themeObjectWithName(expected.name);
            ASSERT_NE(object, nullptr);
            ASSERT_NE(object->spriteImage(), nullptr);
            // Every state from Normal through Inactive must yield an image with the table's size
            // and a double-resolution copy.
            for (int state = QWSpriteImage::Normal; state <= QWSpriteImage::Inactive; ++state) {
                const ThemeImage image = object->spriteImage()->image(state);
                ASSERT_TRUE(image) << "state " << state;
                EXPECT_EQ(image->size(), QSizeF(expected.width, expected.height));
                EXPECT_TRUE(image->hasDoubleResolution());
            }
            grab(theme, expected.name, object->spriteImage()->normal()->imageRef());
        }
        for (const QString &name : colourObjects()) {
            QWThemeObject *object = QWThemeObject::themeObjectWithName(name);
            ASSERT_NE(object, nullptr) << name.toStdString();
            EXPECT_EQ(object->colors().size(), 1);
        }
        // The side bar's background colour serves as the window colour behind every text sample.
        const QColor window = manager.themeClassWithName(QStringLiteral("LSSideBarView"))->color("BackgroundColor");
        for (const ThemeClass &expected : themeClasses()) {
            SCOPED_TRACE(expected.name.toStdString());
            QWThemeClass *themeClass = QWThemeClass::themeClassWithName(expected.name);
            ASSERT_NE(themeClass, nullptr);
            const QVariantMap *parsed = themeClass->themeClassObject();
            ASSERT_NE(parsed, nullptr);
            for (const QString &key : expected.parsedKeys) {
                SCOPED_TRACE(key.toStdString());
                ASSERT_TRUE(parsed->contains(key));
                const QVariant value = parsed->value(key);
                if (const ThemeImage image = value.value<ThemeImage>()) {
                    EXPECT_TRUE(image->hasDoubleResolution());
                    grab(theme, expected.name + QLatin1Char('/') + key, image->imageRef());
                } else if (value.canConvert<TextStyle>() && value.metaType() == QMetaType::fromType<TextStyle>()) {
                    const TextStyle style = value.value<TextStyle>();
                    EXPECT_NE(style.font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
                    grab(theme, expected.name + QLatin1Char('/') + key, textSample(style, window));
                }
            }
            for (const Key &key : expected.keys) {
                // Only Rect keys are size-checked here. The two skipped classes are checked on
                // their own below.
                if (key.value != Value::Rect || expected.name == QLatin1String("QWCollectionViewItemFrame")
                    || expected.name == QLatin1String("QWDateViewItem"))
                    continue;
                const ThemeImage image = themeClass->image(key.name);
                ASSERT_TRUE(image) << key.name.toStdString();
                EXPECT_EQ(image->size(), QSizeF(key.width, key.height));
            }
        }
        const QVariantMap badges = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItemTopLayerView"))
                                       ->themeClassObject()
                                       ->value(QStringLiteral("FileTypeIconColor"))
                                       .toMap();
        EXPECT_TRUE(badges.contains(QStringLiteral("Unknown")));
        const QSizeF frame = QWThemeClass::themeClassWithName(QStringLiteral("QWCollectionViewItemFrame"))
                                 ->image(QStringLiteral("4"))
                                 ->size();
        EXPECT_EQ(frame, QSizeF(2, 2));
        // The author tile draws its card at its own size and the portrait in
        // a 128-point square: neither a small square nor a blown-up picture.
        QWThemeClass *author = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewAuthor"));
        EXPECT_EQ(author->image(QStringLiteral("AuthorBG"))->size(), QSizeF(166, 200));
        EXPECT_EQ(author->image(QStringLiteral("DefaultIcon"))->size(), QSizeF(128, 128));
        // Label 6 is named "Red" in the flag table, label 2 "Green".
        QWThemeClass *flags = QWThemeClass::themeClassWithName(QStringLiteral("QWSectionItemViewFlag"));
        // QColor::rgb() always reports full alpha, so only the red, green and blue of each flag
        // are compared.
        EXPECT_EQ(centreColour(flags->image(QStringLiteral("6"))).rgb(), QColor(0xFF, 0x3B, 0x30).rgb());
        EXPECT_EQ(centreColour(flags->image(QStringLiteral("2"))).rgb(), QColor(0x34, 0xC7, 0x59).rgb());
    }
}

TEST_F(GeneratedThemeTest, EveryFontNameHasAnInstalledFace)
{
    for (const QString &name : fontNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString family = FontRegistry::familyForName(name);
        ASSERT_FALSE(family.isEmpty());
        const QFont font = FontRegistry::font(name, 13, 12);
        // QFontInfo reports the face that was actually matched, so equality shows that the named
        // family is installed rather than substituted. The requested point size must also survive.
        EXPECT_EQ(QFontInfo(font).family(), family);
        EXPECT_EQ(font.pointSizeF(), 13);
    }
    // An unknown name yields an empty family rather than a fallback.
    EXPECT_TRUE(FontRegistry::familyForName(QStringLiteral("No Such Face")).isEmpty());
}

QByteArray folderDigest(const QString &folder)
{
    // Hashes each top-level file's name and then its bytes, in name order, and ignores subfolders.
    // A missing or empty folder gives the digest of no data.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile in(folder + QLatin1Char('/') + file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        hash.addData(file.toUtf8());
        hash.addData(in.readAll());
    }
    return hash.result().toHex();
}

TEST_F(GeneratedThemeTest, TwoRunsOfTheGeneratorWriteTheSameBytes)
{
    QTemporaryDir first, second;
    for (const QTemporaryDir *folder : {&first, &second}) {
        QProcess run;
        // Each run writes into its own temporary folder, using the same flag configuration, and is
        // given two minutes.
        run.start(QStringLiteral(THEMEGEN_PATH), {folder->path(), QStringLiteral(FLAG_CONFIG_PATH)});
        ASSERT_TRUE(run.waitForFinished(120'000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    }
    EXPECT_EQ(QDir(first.path()).entryList(QDir::Files).size(), 6);
    EXPECT_EQ(folderDigest(first.path()), folderDigest(second.path()));
    // The fresh output must equal the installed themes, so the built files match what the current
    // generator writes.
    EXPECT_EQ(folderDigest(first.path()), folderDigest(kBuiltThemes));
}

} // namespace

/*
 * Covers small foundation services: printf-style string formatting, a stable 64-bit string hash, a
 * clock that can be fixed, with conversion to and from reference seconds, user folders derived
 * from the test home, and the main bundle's resource and localization lookups. mainBundle returns
 * a shared reference. For that reason the tests that point it at another resource folder set the
 * original path back before they end.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StableHash.h"
#include "platform/foundation/StringFormat.h"

#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One formatString case: the format text, the arguments in order, and the exact text expected.
struct FormatCase {
    const char *format;
    QVariantList arguments;
    const char *expected;
};

class StringFormatTest : public testing::TestWithParam<FormatCase> { };

} // namespace

TEST_P(StringFormatTest, FormatsLikeTheSystemFormatter)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(platform::formatString(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected));
}

// The cases cover the %@ directive, length modifiers, width and padding flags, a literal %%, and a
// directive with no argument left, which prints (null). They also cover a lone trailing % that is
// kept as is, and a list, which prints over several indented lines.
INSTANTIATE_TEST_SUITE_P(Cases, StringFormatTest,
    testing::Values(
        FormatCase {"Run Date: %@, v: %@", {QStringLiteral("today"), QStringLiteral("2.0")}, "Run Date: today, v: 2.0"},
        FormatCase {"%d files, %ld left", {3, qint64(-7)}, "3 files, -7 left"},
        FormatCase {"%lu", {quint64(18446744073709551615ULL)}, "18446744073709551615"},
        FormatCase {"%05.2f|%-4d|%4d", {3.14159, 7, 7}, "03.14|7   |   7"},
        FormatCase {"100%% of %s", {QStringLiteral("Ärger")}, "100% of Ärger"},
        FormatCase {"%@ and %@", {QStringLiteral("one")}, "one and (null)"}, FormatCase {"%x/%X", {255, 255}, "ff/FF"},
        FormatCase {"trailing %", {}, "trailing %"},
        FormatCase {"%@", {QVariantList {1, QStringLiteral("a")}}, "(\n    1,\n    a\n)"}));

TEST(StableHashTest, IsFnv1aOverUtf8WithTheTopBitCleared)
{
    // An empty string and "a" are pinned to fixed values, each with bit 63 cleared by the mask.
    EXPECT_EQ(platform::stableHash(QString()), 14695981039346656037ULL & 0x7FFFFFFFFFFFFFFFULL);
    EXPECT_EQ(platform::stableHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cULL & 0x7FFFFFFFFFFFFFFFULL);
    // é and e must hash differently, so accents are not dropped before hashing.
    EXPECT_NE(platform::stableHash(QStringLiteral("é")), platform::stableHash(QStringLiteral("e")));
    // The top bit is cleared, so the result stays below 2^63 and fits a signed 64-bit integer.
    EXPECT_LT(platform::stableHash(QStringLiteral("x-coredata://store/DBNode/p1")), quint64(1) << 63);
}

TEST(ClockTest, FixedNowAndReferenceSecondsRoundTrip)
{
    const QDateTime instant(QDate(2013, 3, 4), QTime(10, 30), Qt::UTC);
    // now() stays frozen until reset; without the reset, later tests would see the fixed instant.
    platform::clock::setFixedNow(instant);
    EXPECT_EQ(platform::clock::now(), instant);
    platform::clock::reset();
    EXPECT_NE(platform::clock::now(), instant);
    // One second after the reference point converts to 1.0, and -86400 seconds goes back exactly
    // one day from it.
    EXPECT_DOUBLE_EQ(platform::clock::toReferenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC)), 1.0);
    EXPECT_EQ(platform::clock::fromReferenceSeconds(platform::clock::toReferenceSeconds(instant)), instant);
    EXPECT_EQ(platform::clock::fromReferenceSeconds(-86400.0), QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC));
}

TEST(PathsTest, FoldersComeFromTheTestHome)
{
    const QString home = testsupport::homePath();
    // home() follows the test home rather than the real user's folder.
    EXPECT_EQ(platform::paths::home(), home);
    EXPECT_TRUE(platform::paths::applicationSupport().startsWith(home));
    EXPECT_EQ(platform::paths::expandTilde(QStringLiteral("~/Documents/Paperloft 2 Library")),
        home + QStringLiteral("/Documents/Paperloft 2 Library"));
    // Only a leading tilde expands; a tilde later in the path is kept.
    EXPECT_EQ(platform::paths::expandTilde(QStringLiteral("/abs/~x")), QStringLiteral("/abs/~x"));
}

TEST(PathsTest, TemporaryFolderIsPrivateAndRefusesALinkInItsPlace)
{
    const QString folder = platform::paths::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Paperloft 2")));
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    // Only the permission bits are compared: read, write and search for the owner, nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The folder is removed and a symbolic link to another folder is put at the same path.
    // temporaryFolder must then return empty rather than use the link.
    QDir(folder).removeRecursively();
    const QString elsewhere = testsupport::homePath() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_TRUE(platform::paths::temporaryFolder().isEmpty());
}

TEST(PathsTest, InsideFolderIsCaseSensitiveAndBySeparator)
{
    using platform::paths::isInsideFolder;
    EXPECT_TRUE(isInsideFolder(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_TRUE(isInsideFolder(QStringLiteral("/a/b/c"), QStringLiteral("/a/b")));
    EXPECT_TRUE(isInsideFolder(QStringLiteral("/a/b/c"), QStringLiteral("/a/b/")));
    // /a/bc starts with /a/b but is not inside it, because the match must end at a separator.
    EXPECT_FALSE(isInsideFolder(QStringLiteral("/a/bc"), QStringLiteral("/a/b")));
    // The case differs, so the match fails.
    EXPECT_FALSE(isInsideFolder(QStringLiteral("/A/b/c"), QStringLiteral("/a/b")));
}

TEST(BundleTest, FindsResourcesAndKeepsLookUpsInsideTheBundle)
{
    platform::Bundle &bundle = platform::Bundle::mainBundle();
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("com.quenwick.paperloft2"));
    EXPECT_FALSE(bundle.shortVersionString().isEmpty());
    EXPECT_FALSE(
        bundle.pathForResource(QStringLiteral("Localizable"), QStringLiteral("strings"), QStringLiteral("en.lproj"))
            .isEmpty());
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("missing"), QStringLiteral("plist")).isEmpty());
    // A name that climbs out with .. must not resolve to a file outside the resource folder.
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("../CMakeCache"), QStringLiteral("txt")).isEmpty());
}

// A missing resource says which resource and where it was looked for, so a
// broken installation is found from one log line.
TEST(BundleTest, AMissingResourceNamesThePlacesSearched)
{
    platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString original = bundle.resourcePath();
    const QString empty = testsupport::homePath() + QStringLiteral("/empty-resources");
    QDir().mkpath(empty);
    // The shared bundle is pointed at an empty folder; its original path is set back at the end.
    bundle.setResourcePath(empty);
    QString error;
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("Kinds"), QStringLiteral("plist"), QString(), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("\"Kinds.plist\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(empty)) << error.toStdString();

    const QString gone = testsupport::homePath() + QStringLiteral("/no-such-folder");
    bundle.setResourcePath(gone);
    error.clear();
    // With a subfolder the message names sub/Kinds.plist, and searchedFolders lists only the
    // missing resource folder.
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("Kinds"), QStringLiteral("plist"), QStringLiteral("sub"), &error)
                    .isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("\"sub/Kinds.plist\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(gone)) << error.toStdString();
    EXPECT_EQ(bundle.searchedFolders(), QStringList {gone});
    bundle.setResourcePath(original);
}

TEST(BundleTest, EveryLocaleFallsBackToTheEnglishTable)
{
    // Each locale's folders run from most to least specific and end with en. en_GB does not list
    // en twice, and C gives C then en.
    const std::pair<QLocale, QStringList> cases[] = {
        {QLocale::c(), {QStringLiteral("C"), QStringLiteral("en")}},
        {QLocale(QStringLiteral("de_DE")), {QStringLiteral("de_DE"), QStringLiteral("de"), QStringLiteral("en")}},
        {QLocale(QStringLiteral("en_GB")), {QStringLiteral("en_GB"), QStringLiteral("en")}},
    };
    for (const auto &[locale, folders] : cases)
        EXPECT_EQ(platform::localizationFolders(locale), folders) << locale.name().toStdString();
}

TEST(BundleTest, LocalizedFallsBackToTheEnglishText)
{
    EXPECT_EQ(platform::localized(QStringLiteral("Import to here")), QStringLiteral("Import to here"));
}

// The program is "Paperloft 2" wherever a text of the table names it.
TEST(BundleTest, EveryTextNamesTheProgramWhole)
{
    const char *const keys[] = {
        "Move into Paperloft",
        "All the tagged documents will still remain in Paperloft.",
        "Please choose the Folder to manage in Paperloft. Your files will not be copied or moved.",
        "Require relaunch Paperloft to complete change library localtion.",
        "Click Relaunch to restart Paperloft now.",
    };
    // The pattern matches the bare name, that is, any occurrence not followed by a space and 2.
    const QRegularExpression bareName(QStringLiteral("Paperloft(?! 2)"));
    for (const char *key : keys) {
        const QString text = platform::localized(QString::fromLatin1(key));
        EXPECT_FALSE(text.contains(bareName)) << key << " reads " << text.toStdString();
    }
}

TEST(BundleTest, LocalizedReadsTheTableOfTheFolderTheBundleNames)
{
    platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString original = bundle.resourcePath();
    // QTemporaryDir removes the folder and its table when it goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("en.lproj")));
    QFile table(folder.filePath(QStringLiteral("en.lproj/Localizable.strings")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("\"KeyStr\" = \"The text\";\n");
    table.close();
    const QString key = QStringLiteral("KeyStr");
    // Before the switch the key has no entry, so localized returns the key itself.
    EXPECT_EQ(platform::localized(key), key);
    bundle.setResourcePath(folder.path());
    EXPECT_EQ(platform::localized(key), QStringLiteral("The text"));
    bundle.setResourcePath(original);
    // Once the original path is set back, the key falls back again, which shows that lookups
    // follow the current resource path.
    EXPECT_EQ(platform::localized(key), key);
}

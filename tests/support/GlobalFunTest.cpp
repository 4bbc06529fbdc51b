/*
 * Checks the GlobalFun helpers: edits to the Finder information attribute, volume and
 * helper-process probes, version comparison of support lists, language choice and folder icons,
 * plus wrappers that repeat free functions from the support headers. The Finder changes run as a
 * parameterised suite in which each case pairs a change with a check of what it must leave. Each
 * case runs once on a file that already carries a label and once on a file with no attribute.
 * Version and language cases are tables fed through settings and environment variables, which
 * ScopedEnvironment restores after each test.
 */
#include "support/GlobalFun.h"

#include "BundleFolder.h"
#include "support/FileAttributes.h"
#include "support/ImageUtilities.h"
#include "support/SupportSettings.h"
#include "support/Utilities.h"
#include "testsupport/Capabilities.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <sys/xattr.h>

namespace {

// Extended attribute name under which the 32-byte Finder information is stored.
const char *const kFinderInfo = "user.com.apple.FinderInfo";

QByteArray finderInfo(const QString &path)
{
    QByteArray value(32, '\0');
    // Any size other than 32, including the -1 for a missing attribute, gives an empty array, so
    // callers can test size().
    const ssize_t size = getxattr(QFile::encodeName(path).constData(), kFinderInfo, value.data(), 32);
    return size == 32 ? value : QByteArray();
}

// A file with Finder information that has the sixth colour label and a
// reserved byte of `reserved`; empty when the file system keeps no user attributes.
QString labelledFile(const QString &name, char reserved = 0)
{
    const QString path = testsupport::writeFile(name, "x");
    QByteArray info(32, '\0');
    // Byte 9 carries the label shifted one bit, as the label tests read it, and byte 15 receives
    // the reserved value.
    info[9] = char(6 << 1);
    info[15] = reserved;
    return setxattr(QFile::encodeName(path).constData(), kFinderInfo, info.constData(), 32, 0) == 0 ? path : QString();
}

// One change of the Finder information and what it must leave behind.
struct FinderCase {
    const char *name;
    // Returns false when the change could not be made.
    std::function<bool(const QString &path)> change;
    // Runs the gtest expectations on the path after the change.
    std::function<void(const QString &path)> check;
};

const FinderCase kFinderCases[] = {
    {"ChangeFileKindSetsTheBundleFlag", GlobalFun::ChangeFileKind,
        [](const QString &path) {
            EXPECT_TRUE(GlobalFun::hasBundle(path));
            // After the bundle change, byte 8 must equal 0x20.
            EXPECT_EQ(finderInfo(path).at(8), char(0x20));
        }},
    {"SetFileWithHidenAttrHidesTheFile", GlobalFun::SetFileWithHidenAttr,
        [](const QString &path) {
            EXPECT_EQ(finderInfo(path).at(8), char(0x40));
            EXPECT_TRUE(IsInvisibleItem(path));
            // Hiding also appends the file name to the folder's .hidden list, after the entry
            // already there.
            QFile hidden(QFileInfo(path).dir().filePath(QStringLiteral(".hidden")));
            ASSERT_TRUE(hidden.open(QIODevice::ReadOnly));
            EXPECT_EQ(hidden.readAll(), "other\nflagged.txt\n");
        }},
    {"SetFlagForPathWritesTheReservedByte", [](const QString &path) { return GlobalFun::setFlagForPath(path, true); },
        [](const QString &path) { EXPECT_EQ(GlobalFun::flagForPath(path), 1); }},
    {"SetFlagForPathClearsTheReservedByte", [](const QString &path) { return GlobalFun::setFlagForPath(path, false); },
        [](const QString &path) { EXPECT_EQ(GlobalFun::flagForPath(path), 0); }},
};

class FinderInformation : public testing::TestWithParam<FinderCase> { };

TEST_P(FinderInformation, ChangesOneFieldAndKeepsTheLabel)
{
    testsupport::writeFile(QStringLiteral("folder/.hidden"), "other\n");
    const QString path = labelledFile(QStringLiteral("folder/flagged.txt"), char(0xFF));
    if (path.isEmpty())
        GTEST_SKIP() << "this file system keeps no user attributes";
    // The labelled file was given reserved byte 0xFF, and the flag is expected to read -1 for it
    // before the change.
    EXPECT_EQ(GlobalFun::flagForPath(path), -1);
    ASSERT_TRUE(GetParam().change(path));
    GetParam().check(path);
    // Every change must leave label 6 in place.
    EXPECT_EQ(GlobalFun::finderLabelForURL(QUrl::fromLocalFile(path)), 6);
}

TEST_P(FinderInformation, IsMadeForAFileThatHasNoneAndRefusedForAMissingFile)
{
    const QString path = testsupport::writeFile(QStringLiteral("folder/flagged.txt"), "x");
    testsupport::writeFile(QStringLiteral("folder/.hidden"), "other\n");
    // A probe attribute tells whether the file system keeps user attributes, before the file has
    // any Finder information.
    if (setxattr(QFile::encodeName(path).constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    // Without the attribute the flag reads 0.
    EXPECT_EQ(GlobalFun::flagForPath(path), 0);
    ASSERT_TRUE(GetParam().change(path));
    GetParam().check(path);
    // The change creates a full 32-byte attribute where there was none.
    EXPECT_EQ(finderInfo(path).size(), 32);
    // On a missing path the change fails and must not create the file.
    EXPECT_FALSE(GetParam().change(path + QStringLiteral(".missing")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".missing")));
}

INSTANTIATE_TEST_SUITE_P(Changes, FinderInformation, testing::ValuesIn(kFinderCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GlobalFun, labelsAndVolumesOnlyOfFileUrls)
{
    // A non-file URL gets label 0; this runs before the capability check, so it is tested
    // everywhere.
    EXPECT_EQ(GlobalFun::finderLabelForURL(QUrl(QStringLiteral("https://example.com/a.pdf"))), 0);
    SKIP_UNLESS_CAPABLE(testsupport::missingVisibleMount(testsupport::homePath()));
    EXPECT_FALSE(GlobalFun::volnameNameForPath(testsupport::homePath()).isEmpty());
    EXPECT_TRUE(GlobalFun::volnameNameForPath(testsupport::homePath() + QStringLiteral("/missing")).isEmpty());
    EXPECT_TRUE(GlobalFun::volnameNameForPath(QString()).isEmpty());
}

TEST(GlobalFun, bitmapContextHandsOutItsPixels)
{
    uchar *data = nullptr;
    // Width 10 at 4 bytes per pixel is 40 bytes, padded to 48, and data must point at the image's
    // own pixel buffer.
    const auto context = GlobalFun::CreateBitmapContextRef(QSizeF(10, 5), &data);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bytesPerRow(), 48);
    EXPECT_EQ(data, context->image().bits());
    // A zero width gives no context and resets the out pointer to null.
    EXPECT_FALSE(GlobalFun::CreateBitmapContextRef(QSizeF(0, 5), &data));
    EXPECT_EQ(data, nullptr);
}

TEST(GlobalFun, roundRectWithoutARadiusHasRadiusThree)
{
    // With no radius given the path uses radius 3, so it starts at (0, 3), the corner point (0.5,
    // 0.5) falls outside the rounding, and (3, 0.5) lies inside.
    const QPainterPath path = GlobalFun::CreateRoundRectPathInRect(QRectF(0, 0, 20, 10));
    EXPECT_EQ(path.elementAt(0).x, 0);
    EXPECT_EQ(path.elementAt(0).y, 3);
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(3, 0.5)));
}

TEST(GlobalFun, helperIsSeenRunningOnlyWhileItsProgramRuns)
{
    // A copy of /bin/sleep under the helper's file name gives a process whose path the checks can
    // find.
    const QString helper = testsupport::homePath() + QStringLiteral("/bin/paperloft2-helper");
    QDir().mkpath(QFileInfo(helper).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), helper));
    const testsupport::ScopedEnvironment variable("PAPERLOFT_HELPER", helper);
    // The checking call looks at running processes each time, while the other call returns the
    // answer of the last check, so after the kill the two disagree until a new check runs.
    EXPECT_FALSE(GlobalFun::checkPaperloftHelperIsRunning());
    EXPECT_FALSE(GlobalFun::PaperloftHelperIsRuning());

    QProcess running;
    running.start(helper, {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    EXPECT_TRUE(GlobalFun::checkPaperloftHelperIsRunning());
    EXPECT_TRUE(GlobalFun::PaperloftHelperIsRuning());
    running.kill();
    ASSERT_TRUE(running.waitForFinished());
    EXPECT_TRUE(GlobalFun::PaperloftHelperIsRuning()) << "the answer of the last check is kept";
    EXPECT_FALSE(GlobalFun::checkPaperloftHelperIsRunning());
}

struct VersionCase {
    const char *name;
    const char *bundled;
    // Null: no machine-wide copy; empty: a copy without a version.
    const char *installed;
    bool needsUpdate;
};

QByteArray versionPlist(const char *version)
{
    // An empty version leaves the Version key out entirely; any other text is inserted as raw
    // plist XML, such as <real>2.0</real>.
    const QByteArray entry = *version ? QByteArray("<key>Version</key>") + version : QByteArray();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entry
        + "<key>SupportList</key><array/></dict></plist>\n";
}

class SupportFileList : public testing::TestWithParam<VersionCase> { };

TEST_P(SupportFileList, NeedsAnUpdateWhenTheBundledVersionIsGreater)
{
    const VersionCase &row = GetParam();
    // The BundleFolder object provides the bundle folder that the bundled list is written into.
    const BundleFolder bundle;
    testsupport::writeFile(QStringLiteral("bundle/SupportFileList.plist"), versionPlist(row.bundled));
    const QString system = testsupport::homePath() + QStringLiteral("/system");
    // The data dirs list an empty folder first and the system folder second, so the lookup has to
    // search past the first entry to find the installed copy.
    const testsupport::ScopedEnvironment variable(
        "XDG_DATA_DIRS", testsupport::homePath() + QStringLiteral("/empty:") + system);
    if (row.installed)
        testsupport::writeFile(QStringLiteral("system/Paperloft/SupportFileList.plist"), versionPlist(row.installed));
    // Per the table: no installed copy means no update; otherwise an update is needed only when
    // the bundled version is strictly greater, whether written as real or as text. An installed
    // copy without a version counts as 1 (1.1 updates, 0.9 does not), and a bundle without a
    // version did not update even against 0.5.
    EXPECT_EQ(GlobalFun::checkSupportFileListNeedUpdate(), row.needsUpdate);
}

INSTANTIATE_TEST_SUITE_P(Versions, SupportFileList,
    testing::Values(VersionCase {"NoMachineWideCopy", "<real>2.0</real>", nullptr, false},
        VersionCase {"Greater", "<real>2.0</real>", "<real>1.5</real>", true},
        VersionCase {"Equal", "<real>1.5</real>", "<real>1.5</real>", false},
        VersionCase {"Smaller", "<real>1.2</real>", "<real>1.5</real>", false},
        VersionCase {"GreaterAsText", "<string>1.6</string>", "<string>1.5</string>", true},
        VersionCase {"CopyWithoutVersionCountsAsOne", "<real>1.1</real>", "", true},
        VersionCase {"BelowOneAgainstCopyWithoutVersion", "<real>0.9</real>", "", false},
        VersionCase {"BundleWithoutVersion", "", "<real>0.5</real>", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GlobalFun, germanVersionByTheFirstLanguage)
{
    const std::pair<QVariantList, bool> cases[] = {
        {{QStringLiteral("de"), QStringLiteral("en")}, true},
        {{QStringLiteral("de-DE")}, true},
        {{QStringLiteral("de_AT"), QStringLiteral("en")}, true},
        {{QStringLiteral("en"), QStringLiteral("de")}, false},
        {{QStringLiteral("fr-CH")}, false},
    };
    // Only the first language decides: de, de-DE and de_AT count as German, while German listed
    // second does not.
    for (const auto &[languages, german] : cases) {
        SupportSettings::setAppleLanguages(languages);
        EXPECT_EQ(GlobalFun::isGermanVersion(), german) << languages.value(0).toString().toStdString();
    }
    // Without the setting the user's locale says.
    SupportSettings::setAppleLanguages({});
    // With the list cleared, the answer follows the language of the system locale.
    EXPECT_EQ(GlobalFun::isGermanVersion(), QLocale::system().language() == QLocale::German);
}

TEST(GlobalFun, theUsersLanguagesAreTheSettingsElseTheLocales)
{
    const struct {
        const char *name;
        QVariantList setting;
        QLocale locale;
        QString first;
    } cases[] = {
        {"German desktop", {}, QLocale(QStringLiteral("de_DE")), QStringLiteral("de-DE")},
        {"Austrian desktop", {}, QLocale(QStringLiteral("de_AT")), QStringLiteral("de-AT")},
        {"American desktop", {}, QLocale(QStringLiteral("en_US")), QStringLiteral("en-US")},
        {"bare session", {}, QLocale::c(), QString()},
        {"setting first", {QStringLiteral("fr"), QStringLiteral("en")}, QLocale(QStringLiteral("de_DE")),
            QStringLiteral("fr")},
    };
    // An empty setting falls back to the given locale written with a hyphen, so de_AT becomes
    // de-AT; the C locale gives no language, and a non-empty setting wins over the locale.
    for (const auto &c : cases) {
        SupportSettings::setAppleLanguages(c.setting);
        EXPECT_EQ(SupportSettings::preferredLanguages(c.locale).value(0), c.first) << c.name;
    }
    // Clears the setting so later tests see the locale fallback.
    SupportSettings::setAppleLanguages({});
}

// The class forms that repeat a shared function answer as that function
// does, for one ordinary input each.
TEST(GlobalFun, eachRepeatAnswersAsTheFunctionItRepeats)
{
    const QString imagePath = testsupport::homePath() + QStringLiteral("/picture.png");
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 230));
    ASSERT_TRUE(image.save(imagePath));
    const QString text = testsupport::writeFile(QStringLiteral("notes.txt"), "some text");
    const QRectF rect(2, 3, 40, 20);
    // Each entry compares a wrapper with the free function it repeats on the same input; note that
    // imageWithAlpha takes its arguments in the reverse order.
    const struct {
        const char *name;
        std::function<bool()> same;
    } repeats[] = {
        {"LoadImage", [&] { return GlobalFun::LoadImage(imagePath) == CGImageFromFile(imagePath); }},
        {"NSImageToCGImage", [&] { return GlobalFun::NSImageToCGImage(image) == NSImageToCGImage(image); }},
        {"imageWithAlpha", [&] { return GlobalFun::imageWithAlpha(0.5, image) == ImageWithAlpha(image, 0.5); }},
        {"isAlias", [&] { return GlobalFun::isAlias(text) == IsAliasFile(text); }},
        {"bezierPathWithRoundRectInRect",
            [&] { return GlobalFun::bezierPathWithRoundRectInRect(rect, 4) == RoundRectBezierPath(rect, 4); }},
        {"AttributeFromFile",
            [&] {
                const QString key = QStringLiteral("NSFileSize");
                return GlobalFun::AttributeFromFile(text, key) == AttributeOfFile(text, key);
            }},
        {"dateLastOpenDateByFile", [&] { return GlobalFun::dateLastOpenDateByFile(text) == LastUsedDateOfFile(text); }},
        {"isCommandKeyDownRightNow", [] { return GlobalFun::isCommandKeyDownRightNow() == IsCommandKeyDown(); }},
    };
    for (const auto &repeat : repeats)
        EXPECT_TRUE(repeat.same()) << repeat.name;
    // The inputs are not the trivial ones every form would agree on.
    EXPECT_FALSE(CGImageFromFile(imagePath).isNull());
    // The file holds the 9 bytes of "some text".
    EXPECT_EQ(AttributeOfFile(text, QStringLiteral("NSFileSize")).toLongLong(), 9);
}

TEST(GlobalFun, stopwatchCountsProcessorSeconds)
{
    // begin and end bracket processor time, and with nothing between them the count in seconds is
    // 0.
    GlobalFun::begin();
    EXPECT_EQ(GlobalFun::end(), 0);
}

QByteArray directoryFile(const QString &folder)
{
    // Returns the folder's .directory file, or empty bytes when it does not exist.
    QFile file(folder + QStringLiteral("/.directory"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(GlobalFun, folderIconIsRecordedAndOtherSettingsKept)
{
    const QString icon = testsupport::writeFile(QStringLiteral("library.png"), "png");
    testsupport::writeFile(
        QStringLiteral("Library/.directory"), "[Desktop Entry]\nIcon=old.png\nName=Mine\n[Other]\nIcon=kept\n");
    const QString folder = testsupport::homePath() + QStringLiteral("/Library");
    ASSERT_TRUE(GlobalFun::setIconForDirectory(icon, folder));
    // The Icon key moves to the end of the Desktop Entry group with the icon's full path, while
    // Name and the Icon of the other group stay as they were.
    EXPECT_EQ(directoryFile(folder), "[Desktop Entry]\nName=Mine\nIcon=" + icon.toUtf8() + "\n[Other]\nIcon=kept\n");

    const QString fresh = QFileInfo(testsupport::writeFile(QStringLiteral("Fresh/file"), "x")).path();
    ASSERT_TRUE(GlobalFun::setIconForDirectory(icon, fresh));
    // A folder without a .directory file gets a new one holding just the group and the icon.
    EXPECT_EQ(directoryFile(fresh), "[Desktop Entry]\nIcon=" + icon.toUtf8() + "\n");
}

TEST(GlobalFun, missingIconOrFolderFails)
{
    const QString icon = testsupport::writeFile(QStringLiteral("library.png"), "png");
    // A missing icon, a missing folder, or a file given as the folder each make the call fail.
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon + QStringLiteral(".missing"), testsupport::homePath()));
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon, testsupport::homePath() + QStringLiteral("/missing")));
    EXPECT_FALSE(GlobalFun::setIconForDirectory(icon, icon));
}

} // namespace

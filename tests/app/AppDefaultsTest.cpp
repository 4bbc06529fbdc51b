/*
 * Tests the application's registered defaults. Each key reads back its registered value through
 * the getter its prefix names, and in registration order. Registering writes nothing to the
 * settings file, a written value overrides its default, a corrupt settings file still yields the
 * defaults, and changing a key posts that key's name. Most tests register the defaults first; the
 * corrupt-file test registers only after writing the bad file.
 */
#include "AppFixture.h"

#include "app/AppDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "testsupport/TempHome.h"

#include <QFile>

namespace {

// One expected read: the key, which typed getter to use, and the value that getter must return.
struct TypedRead {
    const char *key;
    enum { Bool, Int, Text } type;
    QVariant expected;
};

class AppDefaultsTest : public AppTest { };

TEST_F(AppDefaultsTest, EveryDefaultReadsAsItsPrefixSays)
{
    AppDefaults::registerApplicationDefaults();
    const QString library = testsupport::homePath() + QStringLiteral("/Documents/Paperloft 2 Library");
    // The rows are listed in registration order, since the loop compares each row with the
    // registered entry at the same index.
    const std::vector<TypedRead> reads {
        {"String_Library_Path", TypedRead::Text, library},
        {"AppleMiniaturizeOnDoubleClick", TypedRead::Bool, true},
        {"Bool_CopyFilesToLibrary", TypedRead::Bool, false},
        {"String_UnSupportKindIDS", TypedRead::Text, QStringLiteral("26,28,29,30,31,32,33,34,35")},
        {"Bool_GroupAscending", TypedRead::Bool, true},
        {"Int_GroupSortType", TypedRead::Int, 1},
        {"Int_FileSortType", TypedRead::Int, 1},
        {"Bool_FileAscending", TypedRead::Bool, true},
        {"Bool_IsShowTitle", TypedRead::Bool, true},
        {"Bool_IsShowRating", TypedRead::Bool, true},
        {"Bool_IsShowTags", TypedRead::Bool, true},
        {"Int_DisplayMode", TypedRead::Int, 1},
        {"Int_ViewItemScale", TypedRead::Int, 40},
        {"Int_DocumentRecentFilterType", TypedRead::Int, 0},
        {"Int_DocumentFlagType", TypedRead::Int, 0},
        {"Bool_ShowSideBarItemCount", TypedRead::Bool, true},
        {"Bool_KeepImportWindowAsk", TypedRead::Bool, true},
        {"Int_RunningCount", TypedRead::Int, 0},
        {"Bool_Rated", TypedRead::Bool, false},
        {"Bool_IsShowWelcomWindow", TypedRead::Bool, true},
        {"Bool_ScannerSaveAsPDF", TypedRead::Bool, true},
        {"Bool_ProgramIsFirstRun", TypedRead::Bool, true},
        {"String_ThemeName", TypedRead::Text, QStringLiteral("dark")},
        {"Bool_LeftSideBarExpand", TypedRead::Bool, true},
        {"Int_LeftSideBarWidth", TypedRead::Int, 200},
        {"Int_SubLeftSideBarWidth", TypedRead::Int, 200},
    };
    // Equal counts mean no registered default goes unchecked and none is checked that was not
    // registered.
    ASSERT_EQ(AppDefaults::registeredDefaults().size(), qsizetype(reads.size()));
    for (size_t row = 0; row < reads.size(); ++row) {
        const TypedRead &read = reads[row];
        const QString key = QString::fromLatin1(read.key);
        SCOPED_TRACE(read.key);
        EXPECT_EQ(AppDefaults::registeredDefaults().at(qsizetype(row)).first, key) << "registration order";
        switch (read.type) {
        case TypedRead::Bool:
            EXPECT_EQ(defaults().boolForKey(key), read.expected.toBool());
            break;
        case TypedRead::Int:
            // Integer defaults must also read as doubles of the same value, so 40 reads as 40.0.
            EXPECT_EQ(defaults().integerForKey(key), read.expected.toLongLong());
            EXPECT_EQ(defaults().doubleForKey(key), read.expected.toDouble());
            break;
        case TypedRead::Text:
            EXPECT_EQ(defaults().stringForKey(key), read.expected.toString());
            break;
        }
    }
}

TEST_F(AppDefaultsTest, RegisteredValuesAreNeverWritten)
{
    AppDefaults::registerApplicationDefaults();
    // Writing one key must put only that key into the file. The others stay out even though they
    // are registered.
    defaults().setBool(false, QStringLiteral("Bool_Rated"));
    // Flushes to disk so that the file read next holds the write.
    ASSERT_TRUE(defaults().synchronize());
    QFile file(defaults().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Confirms the write reached the file, so the missing keys below cannot be explained by an
    // empty file.
    EXPECT_TRUE(written.contains("Bool_Rated"));
    for (const auto &[key, text] : AppDefaults::registeredDefaults()) {
        if (key != QLatin1String("Bool_Rated")) {
            EXPECT_FALSE(written.contains(key.toUtf8())) << key.toStdString();
        }
    }
}

TEST_F(AppDefaultsTest, AWrittenValueOverridesItsDefault)
{
    AppDefaults::registerApplicationDefaults();
    defaults().setBool(false, QStringLiteral("Bool_IsShowRating"));
    // Overriding one key leaves its neighbour at its registered value.
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Bool_IsShowRating")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Bool_IsShowTitle")));
}

// A settings file that is not a property list is set aside, and the start
// reads the registered values.
TEST_F(AppDefaultsTest, ACorruptSettingsFileGivesTheDefaults)
{
    const QString path = defaults().filePath();
    // The path is read before the standard defaults are reset, and the bad file is written there
    // afterwards.
    platform::UserDefaults::resetStandardUserDefaults();
    // writeFile takes a path relative to home, and mid skips the home path and its slash. The
    // explicit length keeps the leading NUL bytes that a plain C string would end on.
    testsupport::writeFile(path.mid(testsupport::homePath().size() + 1), QByteArray("\x00\x01garbage<plist", 14));
    AppDefaults::registerApplicationDefaults();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_LeftSideBarWidth")), 200);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("String_ThemeName")), QStringLiteral("dark"));
}

TEST_F(AppDefaultsTest, ChangingAKeyPostsItsName)
{
    QStringList changed;
    auto &center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(this, platform::UserDefaults::kKeyDidChangeNotification,
        [&](const platform::Notification &note) { changed.append(note.object.toString()); });
    defaults().setBool(false, QStringLiteral("Bool_ShowSideBarItemCount"));
    defaults().removeObjectForKey(QStringLiteral("Bool_ShowSideBarItemCount"));
    // Removing a key that is already gone posts nothing, so one set and two removes are expected
    // to post the name twice.
    defaults().removeObjectForKey(QStringLiteral("Bool_ShowSideBarItemCount"));
    // The observer is removed before the check, so later changes cannot append to the local list
    // after it goes out of scope.
    center.removeObserver(token);
    EXPECT_EQ(changed,
        QStringList({QStringLiteral("Bool_ShowSideBarItemCount"), QStringLiteral("Bool_ShowSideBarItemCount")}));
}

} // namespace

/*
 * Tests the settings store that backs the standard settings object: registered defaults turned
 * into typed values by the prefix of their key, written values overriding registered ones, saving
 * to a property-list file under the test home's .config folder, damaged files, failed writes and
 * use from many threads. Every test reaches the shared object through defaults(), and the fixture
 * resets it before and after so that each test loads afresh from whatever file it prepared.
 * Calling resetStandardUserDefaults in the middle of a test writes pending values and forces the
 * next access to read the file again, so a value seen after it must have come from disk. Warnings
 * are gathered through a log sink so tests can count them.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

namespace {

// The folder holding the settings file, and also the folder where a damaged file is set aside next
// to it.
QString configFolder()
{
    return testsupport::homePath() + QStringLiteral("/.config");
}

QString settingsPath()
{
    return configFolder() + QStringLiteral("/com.quenwick.paperloft2.plist");
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one read the
// same; the corrupt-file test asserts the set-aside file exists before comparing.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts with no shared object and leaves none behind, and keeps
// the log lines written meanwhile.
class UserDefaultsTest : public testing::Test {
protected:
    // Resetting first drops any object left from earlier, so a file written at the start of a test
    // is what the next access loads.
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        // The list is guarded by a lock because the threaded test may log from several threads at
        // once.
        setLogSink([this](const QString &, int, const QString &text) {
            std::lock_guard lock(logMutex_);
            logLines_.append(text);
        });
    }
    // The reset runs before the sink is cleared, so lines logged while pending values are written
    // still land in this fixture's list.
    void TearDown() override
    {
        UserDefaults::resetStandardUserDefaults();
        setLogSink(nullptr);
    }
    // Returns a copy taken under the lock, so callers can index it while other threads go on
    // logging.
    QStringList logLines()
    {
        std::lock_guard lock(logMutex_);
        return logLines_;
    }

    static UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

private:
    std::mutex logMutex_;
    QStringList logLines_;
};

// Names parameterised cases after their table entry.
struct CaseName {
    // The entry's name becomes the test's suffix, for example
    // Values/UserDefaultsPrefix.ConvertsTheRegisteredText/BoolYes, so every name in a table has to
    // be unique and made only of letters, digits or underscores.
    template<class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

// ---------------------------------------------------------------------------
// Registered values converted by the prefix of their key

struct PrefixCase {
    const char *name;
    const char *key;
    QVariant registered;
    // When this is invalid, the test also expects at least one log line.
    QVariant expected; // invalid: the registration is refused
};

// Each entry pairs a registered text with what it reads as: Bool_ takes YES, NO, true, false, 1 or
// 0; Int_ takes optional minus and digits, so 12x and the empty text are refused; Point_ needs
// braces, as in {1, 2.5} giving (1, 2.5). A key with no known prefix keeps its text, and a value
// that is already typed is left alone.
std::vector<PrefixCase> prefixCases()
{
    return {
        {"BoolYes", "Bool_A", QStringLiteral("YES"), true},
        {"BoolNo", "Bool_A", QStringLiteral("NO"), false},
        {"BoolTrue", "Bool_A", QStringLiteral("true"), true},
        {"BoolFalse", "Bool_A", QStringLiteral("false"), false},
        {"BoolOne", "Bool_A", QStringLiteral("1"), true},
        {"BoolZero", "Bool_A", QStringLiteral("0"), false},
        {"BoolOther", "Bool_A", QStringLiteral("maybe"), QVariant()},
        {"IntDigits", "Int_A", QStringLiteral("42"), qlonglong(42)},
        {"IntNegative", "Int_A", QStringLiteral("-7"), qlonglong(-7)},
        {"IntNotDigits", "Int_A", QStringLiteral("12x"), QVariant()},
        {"IntEmpty", "Int_A", QStringLiteral(""), QVariant()},
        {"String", "String_A", QStringLiteral("Paperloft"), QStringLiteral("Paperloft")},
        {"StringOfDigits", "String_A", QStringLiteral("42"), QStringLiteral("42")},
        {"Data", "Data_A", QStringLiteral("aGVsbG8="), QByteArray("hello")},
        {"DataNotBase64", "Data_A", QStringLiteral("@@"), QVariant()},
        {"Point", "Point_A", QStringLiteral("{1, 2.5}"), QPointF(1, 2.5)},
        {"PointTight", "Point_A", QStringLiteral("{-3,4}"), QPointF(-3, 4)},
        {"PointWithoutBraces", "Point_A", QStringLiteral("1, 2"), QVariant()},
        {"OtherPrefix", "Plain", QStringLiteral("YES"), QStringLiteral("YES")},
        {"AlreadyTyped", "Bool_A", true, true},
    };
}

class UserDefaultsPrefix : public UserDefaultsTest, public testing::WithParamInterface<PrefixCase> { };

// A refused registration leaves the key unset and logs; a converted one logs nothing. For
// BoolOther, expected is invalid, so the log must not be empty.
TEST_P(UserDefaultsPrefix, ConvertsTheRegisteredText)
{
    const PrefixCase &testCase = GetParam();
    const QString key = QString::fromLatin1(testCase.key);
    defaults().registerDefaults({{key, testCase.registered}});
    EXPECT_EQ(defaults().objectForKey(key), testCase.expected);
    EXPECT_EQ(logLines().isEmpty(), testCase.expected.isValid());
}

INSTANTIATE_TEST_SUITE_P(Values, UserDefaultsPrefix, testing::ValuesIn(prefixCases()), CaseName());

// The getters convert across types: Int_Count registered as 12 reads as the double 12.0 and as the
// text "12". A missing key, or text that is not a number or a list, gives false, 0 or an empty
// list.
TEST_F(UserDefaultsTest, TypedGettersReadRegisteredValues)
{
    defaults().registerDefaults({
        {QStringLiteral("Bool_Shown"), QStringLiteral("YES")},
        {QStringLiteral("Int_Count"), QStringLiteral("12")},
        {QStringLiteral("String_Name"), QStringLiteral("Library")},
        {QStringLiteral("Data_Blob"), QStringLiteral("AAE=")},
        {QStringLiteral("Point_Origin"), QStringLiteral("{10, 20}")},
    });
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Bool_Shown")));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_Count")), 12);
    EXPECT_EQ(defaults().doubleForKey(QStringLiteral("Int_Count")), 12.0);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Int_Count")), QStringLiteral("12"));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("String_Name")), QStringLiteral("Library"));
    EXPECT_EQ(defaults().dataForKey(QStringLiteral("Data_Blob")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(defaults().pointForKey(QStringLiteral("Point_Origin")), QPointF(10, 20));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Missing")));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("String_Name")), 0);
    EXPECT_TRUE(defaults().arrayForKey(QStringLiteral("String_Name")).isEmpty());
}

// ---------------------------------------------------------------------------
// Precedence and persistence

TEST_F(UserDefaultsTest, WrittenValuesWinOverRegisteredOnes)
{
    // The key has both a registered value (3) and a written one (9); the dictionary view merges
    // the two layers, with the written value winning.
    const QString key = QStringLiteral("Int_Size");
    defaults().registerDefaults({{key, QStringLiteral("3")}, {QStringLiteral("Bool_Other"), QStringLiteral("NO")}});
    defaults().setInteger(9, key);
    EXPECT_EQ(defaults().integerForKey(key), 9);
    const QVariantMap all = defaults().dictionaryRepresentation();
    EXPECT_EQ(all.value(key), qlonglong(9));
    EXPECT_EQ(all.value(QStringLiteral("Bool_Other")), false);

    // Removing the written value uncovers the registered 3 again rather than leaving the key
    // unset.
    defaults().removeObjectForKey(key);
    EXPECT_EQ(defaults().integerForKey(key), 3);
}

TEST_F(UserDefaultsTest, RegisteredValuesAreNeverWritten)
{
    defaults().registerDefaults({{QStringLiteral("Bool_Registered"), QStringLiteral("YES")}});
    defaults().setBool(false, QStringLiteral("Bool_Written"));
    // After saving, the file must hold only the written key, so registered values never reach disk
    // even when they are set at the same time.
    ASSERT_TRUE(defaults().synchronize());
    const plist::ReadResult file = plist::readFile(settingsPath());
    ASSERT_TRUE(file.ok()) << file.error.toStdString();
    EXPECT_EQ(file.value, QVariantMap({{QStringLiteral("Bool_Written"), false}}));
}

// A module's list reaches the standard settings as registerDefaults takes
// it: texts read by their keys' prefixes, typed values as they are.
TEST_F(UserDefaultsTest, AModulesListIsRegisteredWithTheStandardSettings)
{
    // The module's list mixes texts, which are converted by their prefixes, with a typed bool
    // under a key that has no known prefix, which is kept as it is and still shows in the
    // dictionary view.
    platform::registerDefaults(RegisteredDefaults {{QStringLiteral("Int_Count"), QStringLiteral("40")},
        {QStringLiteral("Bool_Shown"), QStringLiteral("NO")}, {QStringLiteral("AppleFlag"), true}});
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_Count")), 40);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Bool_Shown")), QVariant(false));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("AppleFlag")));
    EXPECT_TRUE(defaults().dictionaryRepresentation().contains(QStringLiteral("AppleFlag")));
}

TEST_F(UserDefaultsTest, ValuesPersistAcrossReset)
{
    // A map holding a list holding mixed types checks that nested containers survive the round
    // trip.
    const QVariantMap nested {{QStringLiteral("a"), QVariantList {1, QStringLiteral("b")}}};
    defaults().setBool(true, QStringLiteral("Bool_Flag"));
    // This value lies outside the 32-bit range, so it checks that integers are kept at 64 bits
    // through the file.
    defaults().setInteger(-5'000'000'000LL, QStringLiteral("Int_Big"));
    defaults().setDouble(0.25, QStringLiteral("Ratio"));
    defaults().setString(QStringLiteral("Grüße"), QStringLiteral("String_Name"));
    defaults().setPoint(QPointF(1.5, -2), QStringLiteral("Point_Window"));
    defaults().setObject(QByteArray("\x00\xFF", 2), QStringLiteral("Data_Blob"));
    defaults().setObject(QStringList {QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("Recent"));
    defaults().setObject(nested, QStringLiteral("Nested"));
    // The whole merged view is taken before the reset; afterwards it must compare equal, so every
    // type written here has to read back from the file with the same type.
    const QVariantMap before = defaults().dictionaryRepresentation();

    UserDefaults::resetStandardUserDefaults(); // writes what is pending

    EXPECT_TRUE(QFile::exists(settingsPath()));
    EXPECT_EQ(defaults().dictionaryRepresentation(), before);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Bool_Flag")));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_Big")), -5'000'000'000LL);
    EXPECT_EQ(defaults().doubleForKey(QStringLiteral("Ratio")), 0.25);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("String_Name")), QStringLiteral("Grüße"));
    EXPECT_EQ(defaults().pointForKey(QStringLiteral("Point_Window")), QPointF(1.5, -2));
    EXPECT_EQ(defaults().dataForKey(QStringLiteral("Data_Blob")), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(
        defaults().arrayForKey(QStringLiteral("Recent")), QVariantList({QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(defaults().dictionaryForKey(QStringLiteral("Nested")), nested);
}

// A string list reads back as a variant list and an int as a long long even before any save, so a
// value's type does not change when it is next loaded from the file.
TEST_F(UserDefaultsTest, ValuesReadNowAsTheyWillBeReadFromTheFile)
{
    defaults().setObject(QStringList {QStringLiteral("x")}, QStringLiteral("List"));
    defaults().setObject(7, QStringLiteral("Number"));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("List")).metaType().id(), QMetaType::QVariantList);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Number")).metaType().id(), QMetaType::LongLong);
}

TEST_F(UserDefaultsTest, RemovalPersists)
{
    defaults().setString(QStringLiteral("v"), QStringLiteral("Gone"));
    ASSERT_TRUE(defaults().synchronize());
    // Setting an invalid variant removes the key, and the later reset shows that the removal was
    // saved as well.
    defaults().setObject(QVariant(), QStringLiteral("Gone"));
    UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("Gone")).isValid());
}

TEST_F(UserDefaultsTest, ReadsABinaryFile)
{
    // The file is written in binary format before the first access, so loading has to accept that
    // format too.
    ASSERT_TRUE(
        plist::writeFile(settingsPath(), QVariantMap {{QStringLiteral("Bool_Binary"), true}}, plist::Format::Binary));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Bool_Binary")));
}

TEST_F(UserDefaultsTest, RefusesValuesTheFileCannotCarry)
{
    // A point passed as a raw object and a text holding a control character are both refused,
    // nothing is stored, and each refusal logs one line, giving two in all.
    EXPECT_FALSE(defaults().setObject(QPointF(1, 2), QStringLiteral("Point")));
    EXPECT_FALSE(defaults().setObject(QStringLiteral("bell\x07"), QStringLiteral("Text")));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("Point")).isValid());
    EXPECT_EQ(logLines().size(), 2);
}

// A key the file cannot carry would make every later save fail: it is
// dropped when the file is read, and the rest is kept and saved again.
TEST_F(UserDefaultsTest, KeysThatCannotBeSavedAreDroppedAtLoad)
{
    // A key containing a NUL character is placed both at the top level and inside a nested map.
    // After loading, only Int_Kept is left, so the Nested entry goes as well. Two lines are
    // logged, and the first shows the key with its NUL written as \0.
    const QString nulKey = QStringLiteral("Bad") + QChar(0) + QStringLiteral("Key");
    ASSERT_TRUE(plist::writeFile(settingsPath(),
        QVariantMap {
            {QStringLiteral("Int_Kept"), 7}, {nulKey, 1}, {QStringLiteral("Nested"), QVariantMap {{nulKey, 2}}}},
        plist::Format::Binary));

    EXPECT_EQ(defaults().dictionaryRepresentation().keys(), QStringList {QStringLiteral("Int_Kept")});
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines()[0].contains(QStringLiteral("Bad\\0Key"))) << logLines()[0].toStdString();

    // A later save succeeds and rewrites the file holding only the kept key and the new one.
    defaults().setBool(true, QStringLiteral("Bool_Later"));
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_EQ(plist::readFile(settingsPath()).value,
        QVariantMap({{QStringLiteral("Int_Kept"), 7}, {QStringLiteral("Bool_Later"), true}}));
}

// ---------------------------------------------------------------------------
// Damaged files and failed writes

struct CorruptCase {
    const char *name;
    QByteArray content;
};

std::vector<CorruptCase> corruptCases()
{
    // A valid binary file with its last five bytes cut off makes the truncated case.
    const QByteArray binary = plist::write(QVariantMap {{QStringLiteral("a"), 1}}, plist::Format::Binary);
    return {
        {"Garbage", QByteArray("\x01\x02not a property list")},
        {"Empty", QByteArray()},
        {"TruncatedBinary", binary.left(binary.size() - 5)},
        {"UnclosedXml", QByteArray("<plist><dict><key>a</key><true/>")},
        {"NotADictionary", plist::write(QVariantList {1, 2}, plist::Format::Xml)},
    };
}

class UserDefaultsCorrupt : public UserDefaultsTest, public testing::WithParamInterface<CorruptCase> { };

TEST_P(UserDefaultsCorrupt, FileIsSetAsideAndSettingsStartEmpty)
{
    // The test support writes the file relative to the test home, so the .config folder has to
    // exist first.
    QDir().mkpath(configFolder());
    testsupport::writeFile(QStringLiteral(".config/com.quenwick.paperloft2.plist"), GetParam().content);

    EXPECT_TRUE(defaults().dictionaryRepresentation().isEmpty());
    // A damaged file is renamed to the settings file's name plus .corrupt- and a suffix; exactly
    // one such file must appear, its bytes unchanged, and the single log line names it.
    const QStringList aside = QDir(configFolder()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside[0].startsWith(QStringLiteral("com.quenwick.paperloft2.plist.corrupt-")));
    EXPECT_EQ(fileContent(configFolder() + QLatin1Char('/') + aside[0]), GetParam().content);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains(aside[0])) << logLines()[0].toStdString();

    // Saving afterwards creates a new, readable settings file and leaves the set-aside copy
    // untouched.
    defaults().setBool(true, QStringLiteral("Bool_After"));
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_TRUE(plist::readFile(settingsPath()).ok());
    EXPECT_EQ(fileContent(configFolder() + QLatin1Char('/') + aside[0]), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Files, UserDefaultsCorrupt, testing::ValuesIn(corruptCases()), CaseName());

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndRetried)
{
    // The settings folder's place is taken by a file, so nothing can be written.
    const QString blocked = testsupport::writeFile(QStringLiteral("blocked"), "x");
    {
        // This object's path goes through a plain file, so creating its folder cannot work.
        UserDefaults settings(blocked + QStringLiteral("/settings.plist"));
        settings.setInteger(1, QStringLiteral("Int_A"));
        // Both attempts fail while the value stays readable in memory, so a failed write keeps the
        // value pending instead of discarding it.
        EXPECT_FALSE(settings.synchronize());
        EXPECT_FALSE(settings.synchronize());
        EXPECT_EQ(settings.integerForKey(QStringLiteral("Int_A")), 1);
        ASSERT_TRUE(QFile::remove(blocked));
        // Once the blocking file is gone, the same pending value is written, which shows each
        // synchronize tries again.
        EXPECT_TRUE(settings.synchronize());
    }
    EXPECT_EQ(plist::readFile(blocked + QStringLiteral("/settings.plist")).value,
        QVariantMap({{QStringLiteral("Int_A"), 1}}));
    EXPECT_FALSE(logLines().isEmpty());
}

TEST_F(UserDefaultsTest, WritesLeaveNoTemporaryFiles)
{
    // There are fifty writes, with saves at i = 0, 10, 20, 30 and 40; the reset writes the rest,
    // so the last value, 49, must be the one on disk.
    for (int i = 0; i < 50; ++i) {
        defaults().setInteger(i, QStringLiteral("Int_Counter"));
        if (i % 10 == 0) {
            ASSERT_TRUE(defaults().synchronize());
        }
    }
    UserDefaults::resetStandardUserDefaults();
    // Only the settings file may remain, hidden entries included, so each save must leave no
    // temporary file behind.
    EXPECT_EQ(QDir(configFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("com.quenwick.paperloft2.plist")});
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_Counter")), 49);
}

// ---------------------------------------------------------------------------
// Threads

TEST_F(UserDefaultsTest, ConcurrentUseKeepsEveryValue)
{
    // Eight threads each write one hundred keys of their own, so 800 values must survive.
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 100;
    defaults().registerDefaults({{QStringLiteral("Int_Shared"), QStringLiteral("1")}});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                // A key such as Int_3_42 gets 3042; since i stays below 1000, no two keys share a
                // value.
                const QString key = QStringLiteral("Int_%1_%2").arg(t).arg(i);
                defaults().setInteger(t * 1000 + i, key);
                EXPECT_EQ(defaults().integerForKey(key), t * 1000 + i);
                // The registered shared key is read from every thread at once while others write,
                // and must stay 1.
                EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_Shared")), 1);
                // Saves at i = 0, 25, 50 and 75 run while other threads are still writing.
                if (i % 25 == 0)
                    defaults().synchronize();
            }
        });
    for (std::thread &thread : threads)
        thread.join();

    // After the threads join, the reset saves and reloads, so every value checked below has to
    // have come back from the file.
    UserDefaults::resetStandardUserDefaults();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeysPerThread; ++i)
            EXPECT_EQ(defaults().integerForKey(QStringLiteral("Int_%1_%2").arg(t).arg(i)), t * 1000 + i);
}

} // namespace

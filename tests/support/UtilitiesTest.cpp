/*
 * Checks helpers from Utilities: hex colour parsing, UUID strings, the machine identifier,
 * modifier keys without a GUI, the private temporary folder and the log path. It also covers
 * CRC-32 and calendar and catalog-date arithmetic.
 */
#include "support/Utilities.h"

#include "testsupport/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ColorCase {
    const char *text;
    int red, green, blue;
};

class ColorFromHex : public testing::TestWithParam<ColorCase> { };

TEST_P(ColorFromHex, readsTheThreeBytes)
{
    const ColorCase &example = GetParam();
    const QColor color = ColorFromHexString(QString::fromLatin1(example.text));
    EXPECT_EQ(color, QColor(example.red, example.green, example.blue)) << example.text;
    EXPECT_EQ(color.alphaF(), 1.0f);
}

// A 0x prefix and either case are read, while empty or unreadable text gives black. In 12G456 only
// 12 is read, and it lands in blue; ten F's give white.
INSTANTIATE_TEST_SUITE_P(Texts, ColorFromHex,
    testing::Values(ColorCase {"FF8000", 255, 128, 0}, ColorCase {"0x00ff7f", 0, 255, 127}, ColorCase {"", 0, 0, 0},
        ColorCase {"zzz", 0, 0, 0}, ColorCase {"12G456", 0, 0, 0x12}, ColorCase {"FFFFFFFFFF", 255, 255, 255}));

TEST(ColorFromHex, nullTextIsBlack)
{
    EXPECT_EQ(ColorFromHexString(QString()), QColor(Qt::black));
}

TEST(Utilities, uuidStringsAreStandardAndFresh)
{
    const QString first = CreateUUIDString();
    EXPECT_EQ(first.size(), 36);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(first).hasMatch());
    EXPECT_NE(first, CreateUUIDString());
}

TEST(Utilities, platformUuidIsTheMachineId)
{
    QFile machineId(QStringLiteral("/etc/machine-id"));
    // The machine id is 32 hex digits; upper-cased, it must equal the UUID without its hyphens.
    const QByteArray hex = machineId.open(QIODevice::ReadOnly) ? machineId.readAll().trimmed().toUpper() : QByteArray();
    const QString id = PlatformUUID();
    if (hex.size() != 32 && id.isEmpty())
        GTEST_SKIP() << "this machine has neither a machine id nor a readable product UUID";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(id).hasMatch())
        << id.toStdString();
    if (hex.size() == 32) {
        EXPECT_EQ(QString(id).remove(QLatin1Char('-')), QString::fromLatin1(hex));
    }
    EXPECT_EQ(PlatformUUID(), id);
}

TEST(Utilities, withoutAGuiApplicationNoKeyIsDown)
{
    EXPECT_FALSE(IsCommandKeyDown());
    EXPECT_FALSE(IsShiftKeyDown());
    EXPECT_FALSE(IsOptionKeyDown());
}

TEST(Utilities, temporaryFolderIsPrivate)
{
    const QString folder = TemporaryFolderPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(QLatin1String("/Paperloft 2")));
    struct stat status { };
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &status), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(Utilities, logFileLivesUnderTheBundlesLogsFolder)
{
    EXPECT_TRUE(LogFilePath().endsWith(QLatin1String("/com.quenwick.paperloft2/Logs/Paperloft 2.log")));
    // The log lies under the test HOME, in a Logs folder named by the bundle identifier.
    EXPECT_TRUE(LogFilePath().startsWith(testsupport::homePath()));
}

TEST(Utilities, realHomeDirectoryExists)
{
    EXPECT_TRUE(QFileInfo(RealHomeDirectory()).isDir());
}

TEST(Utilities, crc32IsTheStandardOne)
{
    // 123456789 is the usual CRC-32 check input; no bytes at all give 0.
    EXPECT_EQ(CRC32OfBytes("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CRC32OfBytes("", 0), 0u);
}

TEST(Utilities, calendarArithmetic)
{
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    // A year divisible by 100 but not by 400 is no leap year; 2000 is one.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    EXPECT_EQ(DaysInMonth(2023, 12), 31);
    // Month 0 is out of range and gives 0 days.
    EXPECT_EQ(DaysInMonth(2023, 0), 0);
}

TEST(Utilities, catalogDatesCountFrom1904)
{
    // An empty value gives no valid date.
    EXPECT_FALSE(DateFromUTCDateTime({}).isValid());
    // 2001-01-01 00:00:00 UTC is 3,061,152,000 seconds after 1904-01-01.
    const QDateTime date = DateFromUTCDateTime({0, 3061152000u, 32768});
    EXPECT_EQ(date, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
}

} // namespace

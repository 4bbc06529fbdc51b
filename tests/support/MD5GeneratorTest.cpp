/*
 * Pins the digests MD5Generator gives for strings and for files. It also covers the rules for
 * empty, extensionless, missing and package files, and for a file digest mixed with a title and a
 * time.
 */
#include "support/MD5Generator.h"

#include "testsupport/TempHome.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(MD5Generator, stringsGive32LowerCaseHexDigits)
{
    EXPECT_EQ(MD5Generator::createMD5ByString(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(
        MD5Generator::createMD5ByString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{32}$"));
    // Non-ASCII and upper-case input must still come out as 32 lower-case hex digits.
    for (const QString &text : {QStringLiteral("/Documents/2024/Ünïcode.pdf"), QStringLiteral("ABCDEF")})
        EXPECT_TRUE(lowerHex.match(MD5Generator::createMD5ByString(text)).hasMatch());
}

TEST(MD5Generator, filesByContentWithTheirRules)
{
    const QString file = testsupport::writeFile(QStringLiteral("a.txt"), "abc");
    EXPECT_EQ(MD5Generator::createMD5ByFile(file), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    const QString empty = testsupport::writeFile(QStringLiteral("empty.txt"), "");
    // An empty file is not hashed by content: its digest is the one of its path string.
    EXPECT_EQ(MD5Generator::createMD5ByFile(empty), MD5Generator::createMD5ByString(empty));
    // A file without an extension gives no digest, even when it has content.
    EXPECT_TRUE(MD5Generator::createMD5ByFile(testsupport::writeFile(QStringLiteral("noextension"), "abc")).isEmpty());
    EXPECT_TRUE(MD5Generator::createMD5ByFile(file + QStringLiteral(".missing")).isEmpty());
    // For an .rtfd folder the digest is the one of the TXT.rtf inside, here abc, so the folder
    // path is what gets passed.
    const QString rtf = testsupport::writeFile(QStringLiteral("letter.rtfd/TXT.rtf"), "abc");
    EXPECT_EQ(
        MD5Generator::createMD5ByFile(rtf.section('/', 0, -2)), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5Generator, fileTitleAndTime)
{
    const QString file = testsupport::writeFile(QStringLiteral("a.txt"), "abc");
    EXPECT_EQ(
        MD5Generator::createMD5ByFileTitleTime(file, QString(), 0), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // "abc" + "def" + nothing for time 0 is the digest of "abcdef".
    EXPECT_EQ(MD5Generator::createMD5ByFileTitleTime(file, QStringLiteral("def"), 0),
        MD5Generator::createMD5ByString(QStringLiteral("abcdef")));
    // The time is appended as eight bytes, low byte first: 0x61 0x62 0x63 0x64 read as abcd,
    // followed by four zero bytes.
    EXPECT_EQ(MD5Generator::createMD5ByFileTitleTime(file, QString(), 0x64636261),
        MD5Generator::createMD5ByString(QStringLiteral("abcabcd") + QString(4, QChar(0))));
    EXPECT_TRUE(MD5Generator::createMD5ByFileTitleTime(file + QStringLiteral(".missing"), QString(), 0).isEmpty());
}

} // namespace

/*
 * Checks the file-flag and file-date helpers against real files made under the temporary home from
 * testsupport. Each test writes files with testsupport::writeFile and then reads their flags or
 * dates back. The attribute cases first set a user extended attribute with setxattr and skip when
 * the file system refuses, so a file system without user attributes gives a skip rather than a
 * failure. Missing paths are checked alongside to pin the fallback answers: not invisible, not a
 * link, label 0, no valid date.
 */
#include "platform/fileinfo/FileFlags.h"
#include "platform/fileinfo/FileDates.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

using namespace platform::fileinfo;

namespace {

// Finder information with the given flags, as a Mac stores it.
QByteArray finderInfo(quint16 flags)
{
    // The buffer is 32 zero bytes, and only bytes 8 and 9 are filled, with the flags high byte
    // first; flags 0x1234 give byte 8 = 0x12 and byte 9 = 0x34.
    QByteArray info(32, '\0');
    info[8] = char(flags >> 8);
    info[9] = char(flags & 0xFF);
    return info;
}

bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    // With flags 0, setxattr creates or replaces the attribute. The result is true only when it
    // returns 0, so a file system that refuses makes the caller skip.
    return setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

TEST(FileFlags, invisibleByDotOrByTheFoldersHiddenList)
{
    const QString shown = testsupport::writeFile(QStringLiteral("docs/shown.txt"), "a");
    const QString listed = testsupport::writeFile(QStringLiteral("docs/listed.txt"), "b");
    const QString dotted = testsupport::writeFile(QStringLiteral("docs/.dotted"), "c");
    // The folder's .hidden file lists names one per line. listed.txt is on the list, other.txt is
    // listed but never created, and shown.txt is not listed.
    testsupport::writeFile(QStringLiteral("docs/.hidden"), "other.txt\nlisted.txt\n");
    EXPECT_FALSE(isInvisible(shown));
    EXPECT_TRUE(isInvisible(listed));
    EXPECT_TRUE(isInvisible(dotted));
    // A path that does not exist counts as visible; the check does not fail.
    EXPECT_FALSE(isInvisible(testsupport::homePath() + QStringLiteral("/docs/missing.txt")));
}

TEST(FileFlags, symbolicLinksAreSeenWithoutFollowingThem)
{
    const QString target = testsupport::writeFile(QStringLiteral("target.txt"), "x");
    const QString link = testsupport::homePath() + QStringLiteral("/link.txt");
    const QString dangling = testsupport::homePath() + QStringLiteral("/dangling");
    ASSERT_TRUE(QFile::link(target, link));
    // The dangling link points nowhere, so isSymbolicLink has to look at the link itself.
    // Following it would find no file and answer false.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/target"), dangling));
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_TRUE(isSymbolicLink(dangling));
    EXPECT_FALSE(isSymbolicLink(target));
    EXPECT_FALSE(isSymbolicLink(testsupport::homePath() + QStringLiteral("/missing")));
}

TEST(FileFlags, finderLabelComesFromTheFinderInfoAttribute)
{
    const QString path = testsupport::writeFile(QStringLiteral("labelled.pdf"), "x");
    // The label 6 is shifted left by one and the bundle bit is or-ed in. The test expects the
    // label and the bundle bit to come back separately.
    if (!setAttribute(path, "user.com.apple.FinderInfo", finderInfo(quint16((6 << 1) | kFinderFlagHasBundle))))
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(finderLabel(path), 6);
    // With value_or(0), no flags read counts as all bits clear, so the check fails instead of
    // reading an empty optional.
    EXPECT_EQ(finderFlags(path).value_or(0) & kFinderFlagHasBundle, kFinderFlagHasBundle);
    EXPECT_EQ(finderLabel(testsupport::homePath() + QStringLiteral("/missing.pdf")), 0);
    EXPECT_EQ(finderLabel(testsupport::writeFile(QStringLiteral("plain.pdf"), "x")), 0);

    // The attribute is replaced with five bytes, too short to reach bytes 8 and 9, and must then
    // read as label 0.
    ASSERT_TRUE(setAttribute(path, "user.com.apple.FinderInfo", "short"));
    EXPECT_EQ(finderLabel(path), 0);
}

TEST(FileDates, modificationDateIsSetAndReadBack)
{
    const QString path = testsupport::writeFile(QStringLiteral("dated.txt"), "x");
    // The half second checks that milliseconds survive the round trip.
    const QDateTime date(QDate(2011, 3, 14), QTime(15, 9, 26, 500), Qt::UTC);
    QString error;
    ASSERT_TRUE(setModificationDate(path, date, &error)) << error.toStdString();
    EXPECT_EQ(modificationDate(path), date);
    // Setting the date of a missing file fails and fills error.
    EXPECT_FALSE(setModificationDate(testsupport::homePath() + QStringLiteral("/missing"), date, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileDates, aCreationDateTheFileSystemCannotStoreFailsWithAReason)
{
    const QString path = testsupport::writeFile(QStringLiteral("born.txt"), "x");
    QString error;
    // On this file system the test expects setting a creation date to fail and to leave a message
    // in error.
    EXPECT_FALSE(setCreationDate(path, QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC), &error));
    EXPECT_FALSE(error.isEmpty());
    const QDateTime born = creationDate(path);
    // creationDate may be invalid where no birth time is kept. Only a valid one is checked: it
    // must not be later than one second past now, and writing it back unchanged must succeed.
    if (born.isValid()) {
        EXPECT_LE(born, QDateTime::currentDateTimeUtc().addSecs(1));
        EXPECT_TRUE(setCreationDate(path, born, &error));
    }
}

TEST(FileDates, lastUsedDatePrefersTheMacAttributeOverAccessTime)
{
    const QString path = testsupport::writeFile(QStringLiteral("used.txt"), "x");
    EXPECT_TRUE(lastUsedDate(path).isValid());
    EXPECT_FALSE(lastUsedDate(testsupport::homePath() + QStringLiteral("/missing")).isValid());

    // These are 16 zero bytes, with the first 8 holding the seconds lowest byte first; bytes 8 to
    // 15 stay zero.
    QByteArray stamp(16, '\0');
    const qint64 seconds = 1300000000;
    for (int i = 0; i < 8; ++i)
        stamp[i] = char((seconds >> (8 * i)) & 0xFF);
    if (!setAttribute(path, "user.com.apple.lastuseddate#PS", stamp))
        GTEST_SKIP() << "this file system keeps no user attributes";
    // Once the attribute exists it wins over the access time, which for a file just written would
    // be near now rather than the stored seconds.
    EXPECT_EQ(lastUsedDate(path).toSecsSinceEpoch(), seconds);
}

} // namespace

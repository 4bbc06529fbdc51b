/*
 * Exercises the removal of log records that name a moved document. LogRecordNames is the matcher:
 * it is built from paths or file names and from titles, and it judges either a bare text or a
 * whole record. scrubLogFile and scrubLogFiles rewrite a log file, and the older files named after
 * it, without the matching records. LoggerScrubRecords does the same for a logger's own file,
 * whether or not the logger is running. Helpers build real entry and client-information records
 * and write them into the temporary home, so each test can compare the exact bytes a scrub leaves
 * behind.
 */
#include "logger/LogScrub.h"
#include "logger/Logger.h"

#include "LogReading.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

const QString kMovedPath = QStringLiteral("/home/ann/Paperloft/Documents/Broken Contract.pdf");
const QString kMovedTitle = QStringLiteral("Broken Contract");

// Builds a complete entry record tagged IndexManager at level 0 with no location. The sequence
// defaults to 1, so tests that check order pass distinct numbers.
QByteArray entry(const QString &text, uint32_t sequence = 1)
{
    LogRecordStamp stamp = LogRecordStamp::now(sequence);
    return makeLogEntryRecord(stamp, QStringLiteral("IndexManager"), 0, LogLocation(), LogEntryMessage::fromText(text));
}

// A client-information record stamped with sequence 0, like the one a logger writes first into
// each file it opens.
QByteArray clientInfo()
{
    return makeLogClientInfoRecord(LogRecordStamp::now(0), LogClientInfo::current());
}

QString homeFile(const QString &name)
{
    return QDir(testsupport::homePath()).filePath(name);
}

// ASSERT inside a void helper only returns from the helper, so a failed write shows as a test
// failure but the caller carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Yields 0 when stat fails. A test compares two results to tell whether a path now refers to a
// newly written file rather than the same one.
ino_t inodeOf(const QString &path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Keeps only entry records, so client information, groups and markers never disturb comparisons of
// logged lines.
QStringList entryTexts(const QString &path)
{
    QStringList texts;
    for (const ReadRecord &record : readLogFile(path))
        if (record.type == LogRecordEntry)
            texts.append(record.text);
    return texts;
}

// A line that speaks of the moved document by its title.
const QString kSpokenOf = QStringLiteral("\"%1\" was not exported").arg(kMovedTitle);

// One matcher case: `names` match as paths or whole file names, `titles` match only between
// quotes, and `named` is the expected verdict.
struct NamingCase {
    const char *name;
    QStringList names;
    QStringList titles;
    QString text;
    bool named;
};

TEST(LogRecordNames, FindsAPathOrAFileNameWholeAndATitleBetweenQuotesIgnoringCase)
{
    const QString fileName = QStringLiteral("Broken Contract.pdf");
    const NamingCase cases[] = {
        {"the path in a line", {kMovedPath}, {},
            QStringLiteral("No text read from %1: the PDF cannot be opened").arg(kMovedPath), true},
        {"the path at the end of a sentence", {kMovedPath}, {}, QStringLiteral("Read %1.").arg(kMovedPath), true},
        {"a file inside the path", {kMovedPath}, {}, kMovedPath + QStringLiteral("/Contents/page1.png"), true},
        {"the path after a file URL's slashes", {kMovedPath}, {}, QStringLiteral("file://") + kMovedPath, true},
        {"a path within a longer path", {QStringLiteral("/Documents/a.pdf")}, {},
            QStringLiteral("read /x/Documents/a.pdf"), false},
        {"the path of a copy beside it", {kMovedPath}, {}, kMovedPath + QStringLiteral(".bak"), false},
        {"the file name in another case", {fileName}, {}, QStringLiteral("kept broken contract.PDF"), true},
        {"the file name after its folder", {fileName}, {}, QStringLiteral("/elsewhere/Broken Contract.pdf"), true},
        {"the file name ending a longer name", {fileName}, {}, QStringLiteral("kept Old-Broken Contract.pdf"), false},
        {"the title between quotes, in another case", {}, {kMovedTitle},
            QStringLiteral("\u201Cbroken contract\u201D was not exported"), true},
        {"the title as a word of a line", {}, {kMovedTitle}, QStringLiteral("indexed Broken Contract"), false},
        {"the title beginning another quoted title", {}, {kMovedTitle},
            QStringLiteral("\"Broken Contract 2\" was not exported"), false},
        {"the title quoted in a line about something else", {}, {kMovedTitle},
            QStringLiteral("No folder for \"Broken Contract\": the disk is full"), false},
        {"the title inside a path", {}, {QStringLiteral("2024")}, QStringLiteral("read /Documents/May 06, 2024/a.pdf"),
            false},
        {"another document", {kMovedPath}, {kMovedTitle}, QStringLiteral("No text read from /home/ann/Letter.pdf"),
            false},
        {"a blank name names nothing", {QStringLiteral(" "), QString()}, {QStringLiteral(" ")},
            QStringLiteral("any \" \" line"), false},
        {"no names", {}, {}, QStringLiteral("any line"), false},
    };
    // Each row is judged twice, once on the bare text and once on a full entry record carrying
    // that text. The matcher must reach the same verdict after reading the message out of the
    // record.
    for (const NamingCase &row : cases) {
        const LogRecordNames names(row.names, row.titles);
        EXPECT_EQ(names.names(row.text), row.named) << row.name;
        EXPECT_EQ(names(entry(row.text)), row.named) << row.name << ", as a record";
    }
}

// Only what a record says counts: its thread, tag and the machine's name
// are the program's, whatever a document is called.
TEST(LogRecordNames, LooksAtTheMessageOfARecordOnly)
{
    // Both names occur in every entry record as its thread and tag. They should match only where
    // they appear in a group title, or in bytes that do not parse as a record and are searched as
    // text, here ignoring case.
    const LogRecordNames names({QStringLiteral("Main thread"), QStringLiteral("IndexManager")});
    EXPECT_FALSE(names(entry(QStringLiteral("a line"))));
    EXPECT_FALSE(names(clientInfo()));
    EXPECT_TRUE(names(makeLogGroupStartRecord(LogRecordStamp::now(2), QStringLiteral("IndexManager pass"))));
    EXPECT_TRUE(names(QByteArray("not a record: the main thread")));
}

class LogScrubTest : public testing::Test {
protected:
    // The moved document as every scrub test sees it: its full path and its title.
    const LogRecordNames moved_ {{kMovedPath}, {kMovedTitle}};
};

TEST_F(LogScrubTest, RewritesTheFileWithoutTheRecordsNamingAndKeepsTheOthersInOrder)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    const QByteArray before = clientInfo() + entry(QStringLiteral("started"), 1);
    const QByteArray naming
        = entry(QStringLiteral("No text read from %1: the PDF cannot be opened").arg(kMovedPath), 2);
    const QByteArray after = entry(QStringLiteral("No text read from /home/ann/Letter.pdf"), 3);
    writeBytes(path, before + naming + after);
    // Restricts the file to its owner, so the check after the rewrite can show that the
    // replacement has no group or other permissions either.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A place after the dropped record moves back by its size; one before it stays.
    qint64 sent = before.size() + naming.size();
    QString error;
    ASSERT_TRUE(scrubLogFile(path, moved_, &sent, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(path), before + after);
    EXPECT_EQ(sent, before.size());
    // 0x0077 covers the group and other read, write and execute bits of QFileDevice::Permissions.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "the log stays the user's own";
    // A place of 1 lies inside the first record, and the second scrub finds nothing to drop, so
    // the place must come back unchanged.
    sent = 1;
    ASSERT_TRUE(scrubLogFile(path, moved_, &sent, &error));
    EXPECT_EQ(sent, 1);
}

TEST_F(LogScrubTest, BytesAfterTheLastWholeRecordStayUnlessTheyName)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    const QByteArray kept = entry(QStringLiteral("kept"));
    for (const bool naming : {false, true}) {
        SCOPED_TRACE(naming ? "naming" : "not naming");
        const QString line = naming ? kSpokenOf : QStringLiteral("another document");
        // chopped(5) drops the last five bytes, leaving a partial record at the end of the file.
        // It is dropped only when its text names the document; otherwise it is kept byte for byte.
        const QByteArray tail = entry(line + QStringLiteral(", cut short")).chopped(5);
        // The middle record always names the document and is always dropped, so only the handling
        // of the tail differs between the two passes.
        writeBytes(path, kept + entry(kSpokenOf) + tail);
        ASSERT_TRUE(scrubLogFile(path, moved_, nullptr, nullptr));
        EXPECT_EQ(fileBytes(path), naming ? kept : kept + tail);
    }
}

TEST_F(LogScrubTest, AFileNamingNothingOrMissingIsLeftAlone)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    // A scrub of a file that does not exist succeeds and must not create it.
    ASSERT_TRUE(scrubLogFile(path, moved_, nullptr, nullptr));
    EXPECT_FALSE(QFileInfo::exists(path));
    const QByteArray bytes = entry(QStringLiteral("a line"));
    writeBytes(path, bytes);
    // The inode taken here proves that a file with no naming record is left in place rather than
    // replaced by a rewritten copy.
    const ino_t inode = inodeOf(path);
    ASSERT_TRUE(scrubLogFile(path, moved_, nullptr, nullptr));
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(inodeOf(path), inode) << "not written anew";
}

TEST_F(LogScrubTest, TheOlderFilesBesideTheLogAreRewrittenAndOtherFilesAreNot)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    const QByteArray naming = entry(kSpokenOf);
    const QByteArray other = entry(QStringLiteral("another document"));
    // The log and two files whose names add a suffix after a dot. test.logbook merely begins with
    // the log's name and must be left untouched.
    const QStringList logs {path, path + QStringLiteral(".1"), path + QStringLiteral(".old")};
    for (const QString &log : logs)
        writeBytes(log, naming + other);
    const QString unrelated = homeFile(QStringLiteral("test.logbook"));
    writeBytes(unrelated, naming);

    QString error;
    ASSERT_TRUE(scrubLogFiles(path, moved_, nullptr, &error)) << error.toStdString();
    for (const QString &log : logs)
        EXPECT_EQ(fileBytes(log), other) << log.toStdString();
    EXPECT_EQ(fileBytes(unrelated), naming);
}

// The logger's own thread rewrites its file between two writes: every line
// logged while scrubs run reaches the file, and none naming the document.
TEST_F(LogScrubTest, ARunningLoggerLosesNoLineLoggedDuringTheScrub)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetOptions(logger.get(), LoggerOptionKeepUntilConnected | LoggerOptionTLS);
    LoggerSetBufferFile(logger.get(), path);
    // Logged before the writer starts, so the first scrub already has a naming record to drop.
    LogTextTo(logger.get(), QStringLiteral("t"), 0, QStringLiteral("No text read from %1").arg(kMovedPath));
    constexpr int kLines = 2000;
    std::atomic<int> logged {0};
    std::thread writer([&] {
        for (int line = 0; line < kLines; ++line) {
            LogTextTo(logger.get(), QStringLiteral("t"), 1, QStringLiteral("line %1").arg(line));
            // Every third line is followed by one that names the document, so scrubs keep finding
            // records to drop while new lines arrive.
            if (line % 3 == 0)
                LogTextTo(logger.get(), QStringLiteral("t"), 1, QStringLiteral("%1 again %2").arg(kSpokenOf).arg(line));
            logged.store(line + 1);
        }
    });
    int scrubs = 0;
    // Scrubs until the writer has logged every line and at least three scrubs have run, so scrubs
    // overlap the writes even when the writer finishes quickly.
    while (logged.load() < kLines || scrubs < 3) {
        QString error;
        ASSERT_TRUE(LoggerScrubRecords(logger.get(), moved_, &error)) << error.toStdString();
        ++scrubs;
    }
    writer.join();
    // One more scrub after the join catches naming lines logged after the loop's last scrub.
    ASSERT_TRUE(LoggerScrubRecords(logger.get(), moved_));
    LoggerStop(logger.get());

    QStringList expected;
    for (int line = 0; line < kLines; ++line)
        expected.append(QStringLiteral("line %1").arg(line));
    const QStringList written = entryTexts(path);
    EXPECT_EQ(written.size(), expected.size());
    // `expected` holds only the "line N" texts, so a surviving naming line, a lost line or a
    // reordering each break the equality.
    EXPECT_TRUE(written == expected) << "the lines logged meanwhile, in order";
}

// This logger is given a file but never started, so LoggerScrubRecords must rewrite the log and
// its older .1 file itself. The .1 file held only a naming record and is expected to end up empty
// rather than removed.
TEST_F(LogScrubTest, ALoggerNotRunningHasItsFileRewrittenByTheCaller)
{
    const QString path = homeFile(QStringLiteral("test.log"));
    writeBytes(path, entry(kSpokenOf) + entry(QStringLiteral("kept")));
    writeBytes(path + QStringLiteral(".1"), entry(kMovedPath));
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetBufferFile(logger.get(), path);
    ASSERT_TRUE(LoggerScrubRecords(logger.get(), moved_));
    EXPECT_EQ(entryTexts(path), QStringList {QStringLiteral("kept")});
    EXPECT_EQ(fileBytes(path + QStringLiteral(".1")), QByteArray());
    LoggerStop(logger.get());
}

} // namespace

#include "platform/foundation/LineJournal.h"

#include "testsupport/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using platform::LineJournal;

QString journalPath()
{
    return testsupport::homePath() + QStringLiteral("/journals/work.journal");
}

QByteArray rawContent()
{
    QFile file(journalPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LineJournalTest, EntriesComeBackAsWrittenWhateverTheyHold)
{
    const QStringList entries = {QStringLiteral("/Documents/plain.pdf"), QStringLiteral("/a\nname with\r breaks"),
        QStringLiteral("/100% sure %0A.txt"), QStringLiteral("/caf\u00e9 \u65e5\u672c.md")};
    LineJournal journal(journalPath());
    QString error;
    ASSERT_TRUE(journal.append(entries.mid(0, 1), &error)) << error.toStdString();
    ASSERT_TRUE(journal.append(entries.mid(1), &error)) << error.toStdString();
    ASSERT_TRUE(journal.sync(&error)) << error.toStdString();
    EXPECT_EQ(LineJournal::read(journalPath(), &error), entries);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rawContent().count('\n'), entries.size());
}

// A replacement takes the place of every entry at once and leaves no file of
// its own behind; what is appended after it follows it.
TEST(LineJournalTest, AReplacementTakesThePlaceOfEveryEntry)
{
    LineJournal journal(journalPath());
    QString error;
    ASSERT_TRUE(journal.append({QStringLiteral("first"), QStringLiteral("second")}, &error)) << error.toStdString();
    ASSERT_TRUE(journal.replace({QStringLiteral("second")}, &error)) << error.toStdString();
    ASSERT_TRUE(journal.append({QStringLiteral("third")}, &error)) << error.toStdString();
    EXPECT_EQ(LineJournal::read(journalPath()), (QStringList {QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_FALSE(QFile::exists(journalPath() + QStringLiteral(".new")));
    ASSERT_TRUE(journal.replace({}, &error)) << error.toStdString();
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
}

TEST(LineJournalTest, ALineCutShortOrZeroedByACrashIsLeftOut)
{
    LineJournal journal(journalPath());
    ASSERT_TRUE(journal.append({QStringLiteral("/whole")}));
    QFile file(journalPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(8, '\0') + "\n/cut sho");
    file.close();
    EXPECT_EQ(LineJournal::read(journalPath()), QStringList {QStringLiteral("/whole")});
}

TEST(LineJournalTest, ClearedJournalKeepsOnlyWhatFollows)
{
    LineJournal journal(journalPath());
    ASSERT_TRUE(journal.append({QStringLiteral("/done")}));
    ASSERT_TRUE(journal.clear());
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
    ASSERT_TRUE(journal.append({QStringLiteral("/next")}));
    EXPECT_EQ(LineJournal::read(journalPath()), QStringList {QStringLiteral("/next")});
}

TEST(LineJournalTest, NoJournalIsNoEntryAndClearingItMakesNone)
{
    QString error;
    EXPECT_TRUE(LineJournal::read(journalPath(), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    LineJournal journal(journalPath());
    EXPECT_TRUE(journal.clear());
    EXPECT_TRUE(journal.sync());
    EXPECT_FALSE(QFile::exists(journalPath()));
}

TEST(LineJournalTest, AJournalThatCannotBeMadeSaysWhy)
{
    testsupport::writeFile(QStringLiteral("journals"), "a file where the folder belongs");
    LineJournal journal(journalPath());
    QString error;
    EXPECT_FALSE(journal.append({QStringLiteral("/x")}, &error));
    EXPECT_TRUE(error.contains(journalPath())) << error.toStdString();
}

} // namespace

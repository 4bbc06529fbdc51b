#include "platform/foundation/LineJournal.h"

#include "testsupport/KilledChild.h"
#include "testsupport/TempHome.h"

#include <QFile>

#include <cstdio>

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
    // One line an entry, whatever it holds, and the two marks of each batch.
    EXPECT_EQ(rawContent().count('\n'), entries.size() + 2 * 2);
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

// The bytes of a batch written alone, for a test to write part of it.
QByteArray rawBatch(const QStringList &entries)
{
    const QString scratch = testsupport::homePath() + QStringLiteral("/scratch.journal");
    EXPECT_TRUE(LineJournal(scratch).append(entries));
    QFile file(scratch);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return bytes;
}

// A batch a kill cut short, at any byte, is read as not written, and so is
// nothing of it when the next run appends after it.
TEST(LineJournalTest, ABatchCutShortAnywhereCountsAsNotWritten)
{
    const QStringList torn {QStringLiteral("/torn one"), QStringLiteral("/torn two"), QStringLiteral("/torn three")};
    const QByteArray tornBytes = rawBatch(torn);
    for (qsizetype cut = 0; cut < tornBytes.size(); ++cut) {
        QFile::remove(journalPath());
        ASSERT_TRUE(LineJournal(journalPath()).append({QStringLiteral("/before")}));
        QFile file(journalPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(tornBytes.left(cut));
        file.close();
        EXPECT_EQ(LineJournal::read(journalPath()), QStringList {QStringLiteral("/before")}) << "cut at " << cut;
        ASSERT_TRUE(LineJournal(journalPath()).append({QStringLiteral("/after")}));
        EXPECT_EQ(LineJournal::read(journalPath()), (QStringList {QStringLiteral("/before"), QStringLiteral("/after")}))
            << "cut at " << cut;
    }
    QFile::remove(journalPath());
}

// A child process of this test program appends large batches and is killed
// at moments drawn from a fixed seed, most of them in the middle of a write.
// Whatever the kill left, every batch read back is whole.
class KilledJournalTest : public ::testing::Test {
protected:
    // Long entries, so that the write of a batch takes most of the child's
    // time and the kills land in it.
    static constexpr int kBatches = 4;
    static constexpr int kEntries = 8;
    static constexpr int kEntryBytes = 1 << 18;
    static constexpr int kTrials = 10;
    static constexpr const char *kAppendsBegin = "the child's appends begin\n";

    static QString entry(int trial, int batch, int index)
    {
        return QStringLiteral("%1:%2:%3:").arg(trial).arg(batch).arg(index) + QString(kEntryBytes, QLatin1Char('x'));
    }

    static void appendAsTheChild(const QString &path, int trial)
    {
        LineJournal journal(path);
        std::fputs(kAppendsBegin, stdout);
        std::fflush(stdout);
        for (int batch = 0; batch < kBatches; ++batch) {
            QStringList entries;
            for (int index = 0; index < kEntries; ++index)
                entries.append(entry(trial, batch, index));
            ASSERT_TRUE(journal.append(entries));
        }
    }

    // The entries read, as the whole batches of `trial` in their order.
    static void expectWholeBatches(const QStringList &entries, int trial)
    {
        ASSERT_EQ(entries.size() % kEntries, 0) << "a batch was read in part";
        for (qsizetype at = 0; at < entries.size(); ++at) {
            const int batch = int(at / kEntries);
            ASSERT_EQ(entries[at], entry(trial, batch, int(at % kEntries)))
                << "entry " << at << " of " << entries.size();
        }
    }
};

TEST_F(KilledJournalTest, EveryBatchReadIsWhole)
{
    const QString childJournal = qEnvironmentVariable("PAPERLOFT_JOURNAL_CHILD");
    if (!childJournal.isEmpty()) {
        appendAsTheChild(childJournal, qEnvironmentVariableIntValue("PAPERLOFT_JOURNAL_TRIAL"));
        return;
    }
    testsupport::KilledChild child(QStringLiteral("KilledJournalTest.EveryBatchReadIsWhole"), kAppendsBegin);
    for (int trial = 0; trial < kTrials; ++trial) {
        QFile::remove(journalPath());
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_JOURNAL_CHILD"), journalPath()},
            {QStringLiteral("PAPERLOFT_JOURNAL_TRIAL"), QString::number(trial)}});
        ASSERT_GE(ran, 0) << "the child did not begin its appends";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        expectWholeBatches(LineJournal::read(journalPath()), trial);
    }
    QFile::remove(journalPath());
}

// A journal left by an earlier version, one entry a line with no batch marks,
// still names the work it owes, before and after what is appended to it now.
TEST(LineJournalTest, AnEarlierVersionsJournalIsReadWhole)
{
    ASSERT_FALSE(
        testsupport::writeFile(QStringLiteral("journals/work.journal"), "/Documents/a.pdf\n/Documents/b%25.pdf\n")
            .isEmpty());
    LineJournal journal(journalPath());
    ASSERT_TRUE(journal.append({QStringLiteral("/Documents/c.pdf")}));
    EXPECT_EQ(LineJournal::read(journalPath()),
        QStringList({QStringLiteral("/Documents/a.pdf"), QStringLiteral("/Documents/b%.pdf"),
            QStringLiteral("/Documents/c.pdf")}));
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
    EXPECT_TRUE(journal.appendAndSync({QStringLiteral("/x")}).contains(journalPath()));
}

// Work waits for its journal on the disk: nothing said means written.
TEST(LineJournalTest, AnAppendThatWaitsForTheDiskSaysNothingWhenDone)
{
    LineJournal journal(journalPath());
    EXPECT_EQ(journal.appendAndSync({QStringLiteral("/a"), QStringLiteral("/b")}), QString());
    EXPECT_EQ(LineJournal::read(journalPath()), (QStringList {QStringLiteral("/a"), QStringLiteral("/b")}));
}

} // namespace

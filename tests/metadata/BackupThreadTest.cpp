/*
 * Tests BackupThread, which calls a writer for each queued path on a thread of its own and keeps a
 * line journal of the paths still owed a backup. HeldWriter stands in for the writer. Its callback
 * reports that a write has begun and then blocks until the test releases it, so a test can enqueue
 * or read the journal while a write is under way. Each test ends with flush and then checks the
 * paths written and the journal. The tests cover a repeated change during a write, journal
 * contents while a write is held, a journal left by one thread and drained by the next, and the
 * changeBegins/changeEnded pair, which keeps a journal line until the change is known.
 */
#include "metadata/BackupThread.h"

#include "platform/foundation/LineJournal.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using platform::LineJournal;

// Records the backups written; holds the first one until released, so that a
// test can act while a backup is being written.
class HeldWriter {
public:
    // With holdFirst false, released_ starts true, so no call ever blocks. Otherwise every call
    // blocks until release(), and once released none block again.
    explicit HeldWriter(bool holdFirst = true)
        : released_(!holdFirst)
    {
    }

    BackupThread::Writer writer()
    {
        // The lambda captures this, so the HeldWriter must outlive every BackupThread that calls
        // it.
        return [this](const QString &path) {
            std::unique_lock lock(mutex_);
            // entered_ is set and announced before the wait, so waitUntilWriting wakes while the
            // write is still held. The wait's predicate also covers a release() made before the
            // writer got here.
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            // A path is recorded only after release, so written() lists finished writes and not
            // ones still held.
            written_.append(path);
        };
    }

    void waitUntilWriting()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    QStringList written()
    {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_;
    QStringList written_;
};

QString journalPath()
{
    return testsupport::homePath() + QStringLiteral("/pending.journal");
}

const QString kFirst = QStringLiteral("/docs/first.pdf");
const QString kSecond = QStringLiteral("/docs/second.pdf");

TEST(BackupThreadTest, AChangeWhileItsBackupIsWrittenIsBackedUpAgain)
{
    HeldWriter writer;
    BackupThread thread(writer.writer(), QString());
    thread.enqueue(kFirst);
    writer.waitUntilWriting();
    // The backup being written may have read the file before this change.
    thread.enqueue(kFirst);
    writer.release();
    thread.flush();
    // The second enqueue came while the first write was held, and it is not folded into it: the
    // path is written twice.
    EXPECT_EQ(writer.written(), (QStringList {kFirst, kFirst}));
}

TEST(BackupThreadTest, TheJournalHoldsWhatIsOwedUntilItIsWritten)
{
    HeldWriter writer;
    BackupThread thread(writer.writer(), journalPath());
    thread.enqueue(kFirst);
    thread.enqueue(kSecond);
    writer.waitUntilWriting();
    // With the first write still held, both paths are still in the journal, so a path's line stays
    // until its write has ended.
    EXPECT_EQ(LineJournal::read(journalPath()), (QStringList {kFirst, kSecond}));
    writer.release();
    thread.flush();
    EXPECT_EQ(writer.written(), (QStringList {kFirst, kSecond}));
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
}

TEST(BackupThreadTest, WhatAStoppedThreadOwedIsWrittenByTheNextOne)
{
    {
        HeldWriter never;
        // stopped is declared after never, so it is destroyed first, while the writer it calls
        // still exists.
        BackupThread stopped(never.writer(), journalPath());
        stopped.enqueue(kFirst);
        stopped.enqueue(kSecond);
        // Releasing lets any write the stopped thread began return, so destroying it does not
        // block. The next thread is still expected to find both paths owed.
        never.release();
    }
    HeldWriter writer(false);
    // A new thread on the same journal path takes up the lines left there, and flush writes them
    // in journal order.
    BackupThread next(writer.writer(), journalPath());
    next.flush();
    EXPECT_EQ(writer.written(), (QStringList {kFirst, kSecond}));
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
}

TEST(BackupThreadTest, AChangeUnderWayKeepsItsJournalLineThroughADrain)
{
    HeldWriter writer(false);
    BackupThread thread(writer.writer(), journalPath());
    // changeBegins writes kFirst's journal line without queueing a write, so the flush below
    // writes only kSecond and leaves kFirst's line in place.
    thread.changeBegins(kFirst);
    thread.enqueue(kSecond);
    thread.flush();
    EXPECT_EQ(LineJournal::read(journalPath()), (QStringList {kFirst, kSecond}));
    // The change was made, so kFirst is queued now, after kSecond, which gives the written order
    // {kSecond, kFirst}.
    thread.changeEnded(kFirst, true);
    thread.flush();
    EXPECT_EQ(writer.written(), (QStringList {kSecond, kFirst}));
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
}

TEST(BackupThreadTest, AChangeNotMadeOwesNoBackup)
{
    HeldWriter writer(false);
    BackupThread thread(writer.writer(), journalPath());
    thread.changeBegins(kFirst);
    EXPECT_EQ(LineJournal::read(journalPath()), QStringList {kFirst});
    // Passing false drops the journal line and queues nothing, so flush writes nothing.
    thread.changeEnded(kFirst, false);
    thread.flush();
    EXPECT_TRUE(writer.written().isEmpty());
    EXPECT_TRUE(LineJournal::read(journalPath()).isEmpty());
}

} // namespace

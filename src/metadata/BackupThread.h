#pragma once

#include "platform/foundation/LineJournal.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Writes one backup per queued path on a thread of its own: the first a
// little after it was queued, so a burst of writes to one file makes one
// backup, and the next ones spaced out. Every path whose backup is due is
// kept in a journal until the queue runs empty, so that the next start
// writes the backups a killed process still owed.
class BackupThread {
public:
    using Writer = std::function<void(const QString &path)>;

    // Without a journal path nothing is kept for the next start. `prepare`
    // runs on the thread before its first backup; a flush waits for it.
    BackupThread(Writer writer, const QString &journalPath, std::function<void()> prepare = {});
    // Stops the thread; paths still waiting are dropped here and stay in the
    // journal.
    ~BackupThread();
    BackupThread(const BackupThread &) = delete;
    BackupThread &operator=(const BackupThread &) = delete;

    // A path already waiting is not queued again; one whose backup is being
    // written is, as that backup may predate the change.
    void enqueue(const QString &path);
    // Around a change that will need a backup: the path is journaled before
    // the change, and the journal is kept until the change has ended, when
    // its backup is queued if the change was made.
    void changeBegins(const QString &path);
    void changeEnded(const QString &path, bool changed);
    // Queues the paths of the journal an earlier process left.
    void resumeJournaled();
    // Drops the waiting backups of the paths and their journal lines and
    // takes no more of them until they are let go; returns once the backup
    // being written, if any, is written, so that no backup of them is made
    // after it.
    void hold(const QSet<QString> &paths);
    void letGo(const QSet<QString> &paths);
    // A waiting backup of `from` is made of `to` instead: the file was
    // renamed. Then `carry` runs on the thread, as a backup does.
    void renamed(const QString &from, const QString &to, std::function<void()> carry);
    bool isBusy() const { return busy_; }
    // From now on waiting backups are written without spacing.
    void setTerminating();
    // Writes the waiting backups at once and returns when none is left.
    void flush();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstDelay {200};
    static constexpr std::chrono::milliseconds kSpacing {30};
    static constexpr std::chrono::microseconds kTerminatingSpacing {1};

    void run();
    bool isHurrying() const { return terminating_ || flushers_ > 0; }
    // Called with mutex_ held.
    void queueLocked(const QString &path);
    void journalLocked(const QString &path);
    void drainedLocked();
    bool isIdleLocked() const { return pending_.empty() && tasks_.empty() && !writing_; }
    void syncJournalIf(bool needed);

    Writer writer_;
    std::function<void()> prepare_;
    std::unique_ptr<platform::LineJournal> journal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<QString> pending_;
    std::deque<std::function<void()>> tasks_; // run ahead of the waiting backups
    QSet<QString> waiting_; // the paths of pending_, for the check on each write
    QSet<QString> journaled_; // the paths the journal holds
    QSet<QString> held_; // paths whose backups are not taken
    int changing_ = 0; // changes begun and not ended
    bool unsynced_ = false; // journal lines written since the last sync
    bool writing_ = false; // also while preparing
    quint64 written_ = 0; // backups written (and preparations made)
    Clock::time_point due_;
    bool stop_ = false;
    bool terminating_ = false;
    int flushers_ = 0;
    std::atomic<bool> busy_ {false};
    std::thread thread_; // last: starts once the members above exist
};

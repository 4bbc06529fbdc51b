#pragma once

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes one backup per queued path on a thread of its own: the first a
// little after it was queued, so a burst of writes to one file makes one
// backup, and the next ones spaced out.
class BackupThread {
public:
    using Writer = std::function<void(const QString &path)>;

    explicit BackupThread(Writer writer);
    // Stops the thread; paths still waiting are dropped.
    ~BackupThread();
    BackupThread(const BackupThread &) = delete;
    BackupThread &operator=(const BackupThread &) = delete;

    // A path already waiting is not queued again.
    void enqueue(const QString &path);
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

    Writer writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<QString> pending_;
    QSet<QString> waiting_; // the paths of pending_, for the check on each write
    Clock::time_point due_;
    bool stop_ = false;
    bool terminating_ = false;
    int flushers_ = 0;
    std::atomic<bool> busy_ {false};
    std::thread thread_; // last: starts once the members above exist
};

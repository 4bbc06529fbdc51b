#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

struct sqlite3;

namespace platform::objectstore {

// Merges a store's write-ahead log back into its file on a worker thread. The
// commit that fills the log is often the main thread's save, and a merge in
// that commit would make it wait for the copy and its disk syncs. After a
// delete the log is also emptied: its older pages still hold what was
// deleted, which must not stay readable in any file of the library.
class LogCheckpoints : public std::enable_shared_from_this<LogCheckpoints> {
public:
    // The log size that asks for a merge: SQLite's own default.
    static constexpr int kPagesBeforeMerge = 1000;

    explicit LogCheckpoints(QString path);
    ~LogCheckpoints();
    LogCheckpoints(const LogCheckpoints &) = delete;
    LogCheckpoints &operator=(const LogCheckpoints &) = delete;

    // How long an emptying waits for readers of older pages before it tries
    // again later; writers wait behind it meanwhile.
    static constexpr int kEraseWaitMs = 250;
    static constexpr int kEraseRetryMs = 2000;

    // Takes the merges of one of the store's connections over; this object
    // must outlive the connection.
    void watch(sqlite3 *db);
    // After a commit that deleted rows: empties the log on a worker, trying
    // again while readers hold older pages.
    void eraseOnWorker();
    // Copies what no reader still needs of the log into the file on a
    // worker; at most one such copy waits at a time.
    void mergeOnWorker();
    // Copies the whole log into the file and cuts it to nothing; false (with
    // why) when readers still hold older pages or the file cannot be written.
    bool erase(QString *error);

private:
    static int committed(void *self, sqlite3 *db, const char *database, int pages);
    void merge();
    void scheduleErase(std::chrono::milliseconds delay);
    // erase(), giving SQLite's status.
    int eraseWithStatus(QString *error);
    // Opens the worker's connection once; with mutex_ held.
    bool openLocked();

    const QString path_;
    std::atomic<bool> scheduled_ {false};
    std::atomic<bool> eraseScheduled_ {false};
    std::mutex mutex_;
    // The worker's own connection, opened at the first merge.
    sqlite3 *db_ = nullptr;
};

} // namespace platform::objectstore

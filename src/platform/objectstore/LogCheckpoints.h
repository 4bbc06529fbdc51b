#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;

namespace platform::objectstore {

// Merges a store's write-ahead log back into its file on a worker thread. The
// commit that fills the log is often the main thread's save, and a merge in
// that commit would make it wait for the copy and its disk syncs.
class LogCheckpoints : public std::enable_shared_from_this<LogCheckpoints> {
public:
    // The log size that asks for a merge: SQLite's own default.
    static constexpr int kPagesBeforeMerge = 1000;

    explicit LogCheckpoints(QString path);
    ~LogCheckpoints();
    LogCheckpoints(const LogCheckpoints &) = delete;
    LogCheckpoints &operator=(const LogCheckpoints &) = delete;

    // Takes the merges of one of the store's connections over; this object
    // must outlive the connection.
    void watch(sqlite3 *db);

private:
    static int committed(void *self, sqlite3 *db, const char *database, int pages);
    void mergeOnWorker();
    void merge();

    const QString path_;
    std::atomic<bool> scheduled_ {false};
    std::mutex mutex_;
    // The worker's own connection, opened at the first merge.
    sqlite3 *db_ = nullptr;
};

} // namespace platform::objectstore

/*
 * Moves merges of a store's write-ahead log off the committing thread. watch() installs a commit
 * hook that queues one passive checkpoint on a background queue once the log reaches
 * kPagesBeforeMerge pages. eraseOnWorker() queues a truncating checkpoint that queues itself again
 * while readers keep it busy. Both run on one lazily opened connection guarded by mutex_, and each
 * queued block holds only a weak pointer, so work for a destroyed object is skipped;
 * weak_from_this() needs the object to be owned by a shared_ptr.
 */
#include "platform/objectstore/LogCheckpoints.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QFile>

#include <sqlite3.h>

namespace platform::objectstore {

namespace {

const QString logTag = QStringLiteral("ObjectStore");

} // namespace

LogCheckpoints::LogCheckpoints(QString path)
    : path_(std::move(path))
{
}

LogCheckpoints::~LogCheckpoints()
{
    sqlite3_close_v2(db_);
}

void LogCheckpoints::watch(sqlite3 *db)
{
    // Replaces SQLite's automatic merge, which runs inside the commit.
    sqlite3_wal_hook(db, &LogCheckpoints::committed, this);
}

// SQLite calls this after each commit with the log's page count: a commit leaving 999 pages does
// nothing, one leaving 1000 asks for a merge. Returning SQLITE_OK leaves the commit's own result
// alone.
int LogCheckpoints::committed(void *self, sqlite3 *, const char *, int pages)
{
    if (pages >= kPagesBeforeMerge)
        static_cast<LogCheckpoints *>(self)->mergeOnWorker();
    return SQLITE_OK;
}

void LogCheckpoints::mergeOnWorker()
{
    // exchange() sets the flag and reports whether it was set already, so commits arriving while a
    // merge waits or runs schedule nothing more; the flag drops only after merge() returns.
    if (scheduled_.exchange(true))
        return;
    std::weak_ptr<LogCheckpoints> weak = weak_from_this();
    dispatch::globalQueue(dispatch::Priority::Background)->async([weak] {
        if (const std::shared_ptr<LogCheckpoints> self = weak.lock()) {
            self->merge();
            self->scheduled_ = false;
        }
    });
}

bool LogCheckpoints::openLocked()
{
    if (db_)
        return true;
    if (sqlite3_open_v2(
            QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        == SQLITE_OK) {
        // A new connection learns that the file keeps a log at its first read.
        sqlite3_exec(db_, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        return true;
    }
    platform::log(logTag, LogError,
        QStringLiteral("cannot open %1 to merge its log: %2").arg(path_, QString::fromUtf8(sqlite3_errmsg(db_))));
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must be closed;
    // resetting db_ lets the next call try to open again.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
}

void LogCheckpoints::merge()
{
    std::lock_guard lock(mutex_);
    if (!openLocked())
        return;
    // A passive merge copies what no reader still needs and never waits; a
    // log it could not finish is merged further at the next full log.
    const int status = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (status != SQLITE_OK && status != SQLITE_BUSY)
        platform::log(logTag, LogError,
            QStringLiteral("cannot merge the log of %1: %2").arg(path_, QString::fromUtf8(sqlite3_errmsg(db_))));
}

void LogCheckpoints::eraseOnWorker()
{
    scheduleErase(std::chrono::milliseconds(0));
}

void LogCheckpoints::scheduleErase(std::chrono::milliseconds delay)
{
    if (eraseScheduled_.exchange(true))
        return;
    std::weak_ptr<LogCheckpoints> weak = weak_from_this();
    dispatch::after(delay, dispatch::globalQueue(dispatch::Priority::Background), [weak] {
        const std::shared_ptr<LogCheckpoints> self = weak.lock();
        if (!self)
            return;
        // Cleared before the attempt, so that a BUSY result can queue its retry below instead of
        // being turned away by the flag.
        self->eraseScheduled_ = false;
        // Readers of older pages end soon; any other failure is logged.
        if (self->eraseWithStatus(nullptr) == SQLITE_BUSY)
            self->scheduleErase(std::chrono::milliseconds(kEraseRetryMs));
    });
}

bool LogCheckpoints::erase(QString *error)
{
    return eraseWithStatus(error) == SQLITE_OK;
}

int LogCheckpoints::eraseWithStatus(QString *error)
{
    std::lock_guard lock(mutex_);
    if (!openLocked()) {
        if (error)
            *error = QStringLiteral("cannot open the store");
        return SQLITE_CANTOPEN;
    }
    // The truncating checkpoint waits up to kEraseWaitMs for readers through the busy handler; the
    // timeout goes back to 0 so later calls on this connection do not wait.
    sqlite3_busy_timeout(db_, kEraseWaitMs);
    const int status = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, 0);
    if (status == SQLITE_OK)
        return status;
    const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
    if (error)
        *error = why;
    // BUSY goes unlogged because the worker retries it, and erase() hands the message to its
    // caller.
    if (status != SQLITE_BUSY)
        platform::log(logTag, LogError, QStringLiteral("cannot empty the log of %1: %2").arg(path_, why));
    return status;
}

} // namespace platform::objectstore

/*
 * Runs the backup writer on its own thread. Callers on any thread take mutex_ to journal and queue
 * paths or to wait on drained_; only run() takes tasks and paths off the queues, and it calls the
 * writer with the lock released. A path gets its journal line before it is queued, and the journal
 * is cleared only when queue, tasks and any write are finished and no change is open. written_
 * counts finished writes, so hold can wait for just the one in progress.
 */
#include "metadata/BackupThread.h"

#include "logger/Logger.h"

namespace {

const QString kLogTag = QStringLiteral("FileMeta");

} // namespace

// writing_ starts true when there is a prepare step, so a hold made before preparation has ended
// waits for it. thread_ is the last member built, so run() finds the others ready; resumeJournaled
// then queues what an earlier process left.
BackupThread::BackupThread(Writer writer, const QString &journalPath, std::function<void()> prepare)
    : writer_(std::move(writer))
    , prepare_(std::move(prepare))
    , journal_(journalPath.isEmpty() ? nullptr : std::make_unique<platform::LineJournal>(journalPath))
    , writing_(bool(prepare_))
    , thread_([this] { run(); })
{
    resumeJournaled();
}

BackupThread::~BackupThread()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock so no waiting predicate misses it; both variables are woken,
        // since run waits on wake_ while hold and flush wait on drained_.
        stop_ = true;
    }
    wake_.notify_all();
    drained_.notify_all();
    thread_.join();
}

void BackupThread::enqueue(const QString &path)
{
    {
        std::lock_guard lock(mutex_);
        // The journal line comes first, so the path is in the journal before the writer can take
        // it.
        journalLocked(path);
        queueLocked(path);
    }
    wake_.notify_all();
}

void BackupThread::changeBegins(const QString &path)
{
    std::lock_guard lock(mutex_);
    // An open change keeps drainedLocked from clearing the journal, though no backup is queued
    // yet.
    ++changing_;
    journalLocked(path);
}

void BackupThread::changeEnded(const QString &path, bool changed)
{
    {
        std::lock_guard lock(mutex_);
        --changing_;
        // An unmade change queues nothing; if nothing else is waiting, its journal line is cleared
        // now rather than at the thread's next idle pass.
        if (changed)
            queueLocked(path);
        else if (isIdleLocked())
            drainedLocked();
    }
    wake_.notify_all();
}

void BackupThread::resumeJournaled()
{
    if (!journal_)
        return;
    QString error;
    const QStringList paths = platform::LineJournal::read(journal_->path(), &error);
    if (!error.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("the backups an earlier run left unwritten are lost: %@"), error);
    {
        std::lock_guard lock(mutex_);
        for (const QString &path : paths) {
            // Marked as journaled so enqueue adds no second line; queueLocked still skips held
            // paths.
            journaled_.insert(path);
            queueLocked(path);
        }
    }
    wake_.notify_all();
}

void BackupThread::hold(const QSet<QString> &paths)
{
    std::unique_lock lock(mutex_);
    held_.unite(paths);
    // The held paths leave pending_ and waiting_ together, keeping the two in step.
    std::erase_if(pending_, [&paths](const QString &path) { return paths.contains(path); });
    waiting_.subtract(paths);
    // Example: written_ is 5 while a write runs; the wait ends when run sets it to 6 after that
    // write, or on stop_.
    if (writing_) {
        const quint64 seen = written_;
        drained_.wait(lock, [&] { return written_ != seen || stop_; });
    }
    const qsizetype before = journaled_.size();
    journaled_.subtract(paths);
    // The file is rewritten only when a held path had a line in it, and cleared when no other path
    // is left.
    if (!journal_ || journaled_.size() == before)
        return;
    QString error;
    const bool rewritten
        = journaled_.isEmpty() ? journal_->clear(&error) : journal_->replace(journaled_.values(), &error);
    if (!rewritten)
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void BackupThread::renamed(const QString &from, const QString &to, std::function<void()> carry)
{
    {
        std::lock_guard lock(mutex_);
        // Only a backup still waiting moves to the new path; one already being written goes on
        // under the old one.
        if (waiting_.remove(from)) {
            std::erase(pending_, from);
            journalLocked(to);
            queueLocked(to);
        }
        // busy_ covers the carry task too, until run finds nothing left.
        busy_ = true;
        tasks_.push_back(std::move(carry));
    }
    wake_.notify_all();
}

void BackupThread::letGo(const QSet<QString> &paths)
{
    std::lock_guard lock(mutex_);
    held_.subtract(paths);
}

void BackupThread::queueLocked(const QString &path)
{
    if (held_.contains(path))
        return;
    // busy_ is set even when the path is already waiting.
    busy_ = true;
    if (waiting_.contains(path))
        return;
    waiting_.insert(path);
    pending_.push_back(path);
    // The first delay starts only when the queue goes from empty to one path. Example: paths
    // queued at 0 and 150 ms are both due from 200 ms, then written 30 ms apart.
    if (pending_.size() == 1)
        due_ = Clock::now() + kFirstDelay;
}

void BackupThread::journalLocked(const QString &path)
{
    if (!journal_ || journaled_.contains(path) || held_.contains(path))
        return;
    QString error;
    if (journal_->append({path}, &error)) {
        journaled_.insert(path);
        // unsynced_ lets run sync once before its next write instead of on every append.
        unsynced_ = true;
    } else
        LogMessage(kLogTag, 0, QStringLiteral("the backup of %@ is not journaled: %@"), path, error);
}

// Every backup the journal names is written: it is no longer needed, unless
// a change is under way whose path it holds.
void BackupThread::drainedLocked()
{
    if (!journal_ || changing_ > 0 || journaled_.isEmpty())
        return;
    QString error;
    if (!journal_->clear(&error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
    // journaled_ is emptied even when clearing the file fails.
    journaled_.clear();
}

// Once a burst, not once a change: a power loss then loses at most the
// journal lines of the first delay, changes the file system itself may not
// have kept either.
void BackupThread::syncJournalIf(bool needed)
{
    QString error;
    // needed is true only after journalLocked appended, which needs a journal, so journal_ is set
    // whenever it is used here.
    if (needed && !journal_->sync(&error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void BackupThread::setTerminating()
{
    {
        std::lock_guard lock(mutex_);
        terminating_ = true;
    }
    wake_.notify_all();
}

void BackupThread::flush()
{
    std::unique_lock lock(mutex_);
    // flushers_ makes isHurrying true so run stops waiting for due_.
    ++flushers_;
    wake_.notify_all();
    drained_.wait(lock, [this] { return isIdleLocked() || stop_; });
    --flushers_;
}

void BackupThread::run()
{
    // prepare_ runs without the lock; its end counts as a write so a hold begun meanwhile returns.
    if (prepare_) {
        prepare_();
        std::lock_guard lock(mutex_);
        writing_ = false;
        ++written_;
        drained_.notify_all();
    }
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Tasks run ahead of due paths and ignore the delay.
        if (!tasks_.empty()) {
            const std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            writing_ = true;
            lock.unlock();
            task();
            lock.lock();
            writing_ = false;
            ++written_;
            drained_.notify_all();
            continue;
        }
        if (pending_.empty()) {
            // Idle: busy_ drops, the journal may be cleared, and flush and hold are told.
            busy_ = false;
            drainedLocked();
            drained_.notify_all();
            wake_.wait(lock);
            continue;
        }
        if (!isHurrying() && Clock::now() < due_) {
            // Any wake starts the loop again, so a new task or a flush is seen at once.
            wake_.wait_until(lock, due_);
            continue;
        }
        // Taken off the list before it is written: a change made while the
        // backup is written queues the file again, so the backup never
        // keeps an older state than the file's last change.
        const QString path = pending_.front();
        pending_.pop_front();
        waiting_.remove(path);
        writing_ = true;
        // The flag is taken under the lock and the sync done outside it, before the writer runs.
        const bool syncJournal = std::exchange(unsynced_, false);
        lock.unlock();
        syncJournalIf(syncJournal);
        writer_(path);
        lock.lock();
        writing_ = false;
        ++written_;
        drained_.notify_all();
        // Spacing counts from the end of this write; terminating makes it one microsecond,
        // converted to the clock's duration.
        due_ = Clock::now()
            + (terminating_ ? std::chrono::duration_cast<Clock::duration>(kTerminatingSpacing) : kSpacing);
    }
}

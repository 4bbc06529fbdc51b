#include "metadata/BackupThread.h"

BackupThread::BackupThread(Writer writer)
    : writer_(std::move(writer))
    , thread_([this] { run(); })
{
}

BackupThread::~BackupThread()
{
    {
        std::lock_guard lock(mutex_);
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
        busy_ = true;
        if (waiting_.contains(path))
            return;
        waiting_.insert(path);
        pending_.push_back(path);
        if (pending_.size() == 1)
            due_ = Clock::now() + kFirstDelay;
    }
    wake_.notify_all();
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
    ++flushers_;
    wake_.notify_all();
    drained_.wait(lock, [this] { return pending_.empty() || stop_; });
    --flushers_;
}

void BackupThread::run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (pending_.empty()) {
            busy_ = false;
            drained_.notify_all();
            wake_.wait(lock);
            continue;
        }
        if (!isHurrying() && Clock::now() < due_) {
            wake_.wait_until(lock, due_);
            continue;
        }
        const QString path = pending_.front();
        lock.unlock();
        writer_(path);
        lock.lock();
        waiting_.remove(path);
        pending_.pop_front();
        due_ = Clock::now()
            + (terminating_ ? std::chrono::duration_cast<Clock::duration>(kTerminatingSpacing) : kSpacing);
    }
}

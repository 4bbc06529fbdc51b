/*
 * Runs one body on its own thread; a stop sets a flag under the mutex and wakes any sleeper.
 */
#include "metadata/WorkerThread.h"

WorkerThread::WorkerThread(Body body)
    : thread_([this, body = std::move(body)] {
        body(*this);
        running_ = false;
    })
{
}

WorkerThread::~WorkerThread()
{
    requestStop();
    thread_.join();
}

void WorkerThread::requestStop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so a sleeper cannot miss the wake-up.
        stop_ = true;
    }
    wake_.notify_all();
}

bool WorkerThread::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return stop_.load(); });
}

/*
 * Runs SANE work on one detached worker thread for each start of SANE. post creates a fresh State
 * and thread when none runs or the last one is stopping. run initialises SANE, runs the queued
 * jobs in order, calls sane_exit once stopping meets an empty queue, and then signals done.
 * shutdown takes the State away from the SaneThread, so the next post starts anew. A thread still
 * busy after that keeps its own State alive through the shared_ptr.
 */
#include "platform/imagecapture/SaneThread.h"

#include <sane/sane.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::imagecapture {

namespace {
// The flag and generation are per thread, so each job sees those of the SANE start it runs under.
// lastGeneration numbers the starts from 1.
thread_local bool saneReady = false;
thread_local int saneGeneration = 0;
std::atomic<int> lastGeneration {0};
}

struct SaneThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> jobs;
    bool stopping = false;
    bool finished = false;

    void run()
    {
        saneGeneration = ++lastGeneration;
        SANE_Int version = 0;
        saneReady = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Jobs still queued when stopping begins are run first; only an empty queue ends
                // the loop.
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        // sane_exit is called only after sane_init succeeded.
        if (saneReady)
            sane_exit();
        saneReady = false;
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
};

SaneThread &SaneThread::shared()
{
    // Never destroyed: a backend stuck at exit must not take the process's
    // end with it.
    static auto *thread = new SaneThread;
    return *thread;
}

void SaneThread::post(Job job)
{
    std::shared_ptr<State> state = state_;
    if (!state || state->stopping) {
        state = std::make_shared<State>();
        state_ = state;
        std::thread([state] { state->run(); }).detach();
    }
    std::lock_guard lock(state->mutex);
    state->jobs.push_back(std::move(job));
    state->wake.notify_one();
}

bool SaneThread::shutdown(std::chrono::milliseconds timeout)
{
    // Moving the State out clears state_, so a later post sees no thread and starts one.
    std::shared_ptr<State> state = std::move(state_);
    if (!state)
        return true;
    std::unique_lock lock(state->mutex);
    state->stopping = true;
    state->wake.notify_one();
    // False when the timeout passes before run sets finished.
    return state->done.wait_for(lock, timeout, [&state] { return state->finished; });
}

bool SaneThread::isInitialised()
{
    return saneReady;
}

int SaneThread::generation()
{
    return saneGeneration;
}

} // namespace platform::imagecapture

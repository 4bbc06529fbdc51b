#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread running one body that can be asked to stop; the body polls
// `shouldStop()` or sleeps with `sleepFor`, which a stop interrupts.
class WorkerThread {
public:
    using Body = std::function<void(WorkerThread &self)>;

    explicit WorkerThread(Body body);
    ~WorkerThread(); // asks the body to stop and waits for it
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void requestStop();
    bool shouldStop() const { return stop_; }
    bool isRunning() const { return running_; }
    // False when woken by a stop request.
    bool sleepFor(std::chrono::milliseconds duration);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> running_ {true};
    std::thread thread_; // last: starts once the members above exist
};

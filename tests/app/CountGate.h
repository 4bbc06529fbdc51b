#pragma once

#include <climits>
#include <condition_variable>
#include <mutex>

// Lets a worker pass the items below a count and holds it at the next one
// until the test raises the count; open for every item once it goes.
class CountGate {
public:
    CountGate() = default;
    CountGate(const CountGate &) = delete;
    CountGate &operator=(const CountGate &) = delete;
    ~CountGate() { allow(INT_MAX); }

    // The items that may pass; the worker waits at the one after.
    void allow(int items)
    {
        {
            std::lock_guard lock(mutex_);
            allowed_ = items;
        }
        opened_.notify_all();
    }
    // Called on the worker's thread with each item in turn.
    void pass(int item)
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return item < allowed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int allowed_ = 0;
};

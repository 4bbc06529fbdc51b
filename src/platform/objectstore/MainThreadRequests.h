#pragma once

#include "platform/foundation/Dispatch.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::objectstore {

// The main thread may wait for a private context's block, but that block (or
// a block queued before it, or a context below it) may need a main-queue
// context, whose queue a waiting main thread does not serve. So every request
// for a main-queue context from another thread is both listed here and queued
// on the main queue; whichever reaches it first runs it: the main queue, or
// the main thread while it waits in waitFor(). The main thread thereby never
// waits for a thread that is waiting for it.
class MainThreadRequests {
public:
    static MainThreadRequests &shared();

    // On the main thread: runs `block` on `queue` and returns when it has
    // finished, running the listed requests meanwhile.
    void waitFor(const dispatch::QueuePtr &queue, const dispatch::Block &block);
    // Off the main thread: runs `block` on the main thread and returns when
    // it has run.
    void runOnMainThread(const dispatch::Block &block);

private:
    struct Request {
        const dispatch::Block *block; // valid until done: its owner waits for it
        bool done;
    };

    bool claim(const std::shared_ptr<Request> &request);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> pending_;
};

} // namespace platform::objectstore

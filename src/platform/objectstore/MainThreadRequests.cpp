/*
 * Lets the main thread wait on another queue while still serving threads that need it.
 * runOnMainThread() lists each request in pending_ and queues it on the main queue, and whichever
 * of that block or a waiting waitFor() removes it from pending_ first runs it. One mutex and
 * condition variable cover pending_, every done flag and waitFor's finished flag.
 */
#include "platform/objectstore/MainThreadRequests.h"

#include <algorithm>

namespace platform::objectstore {

MainThreadRequests &MainThreadRequests::shared()
{
    static MainThreadRequests requests;
    return requests;
}

void MainThreadRequests::waitFor(const dispatch::QueuePtr &queue, const dispatch::Block &block)
{
    bool finished = false;
    // The block captures finished by reference; waitFor returns only once it is set, so the frame
    // outlives the block.
    queue->async([&] {
        block();
        std::lock_guard lock(mutex_);
        finished = true;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return finished || !pending_.empty(); });
        // Listed requests always run first, so the call returns only when the block has finished
        // and the list is empty.
        if (pending_.empty())
            return;
        const std::shared_ptr<Request> request = pending_.front();
        pending_.pop_front();
        lock.unlock();
        (*request->block)();
        lock.lock();
        request->done = true;
        changed_.notify_all();
    }
}

void MainThreadRequests::runOnMainThread(const dispatch::Block &block)
{
    auto request = std::make_shared<Request>(Request {&block, false});
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(request);
        changed_.notify_all();
    }
    dispatch::mainQueue()->async([this, request] {
        // When waitFor has already claimed and run the request, the main queue's copy finds it
        // gone and does nothing.
        if (!claim(request))
            return;
        (*request->block)();
        std::lock_guard lock(mutex_);
        request->done = true;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return request->done; });
}

bool MainThreadRequests::claim(const std::shared_ptr<Request> &request)
{
    std::lock_guard lock(mutex_);
    const auto it = std::find(pending_.begin(), pending_.end(), request);
    if (it == pending_.end())
        return false;
    pending_.erase(it);
    return true;
}

} // namespace platform::objectstore

#pragma once

#include "platform/foundation/Dispatch.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// What stands in for the dispatch library's descriptor sources and one-shot
// timer sources: events delivered as blocks on a chosen queue.
namespace platform::dispatch {

enum class Readiness { Read, Write };

// Level-triggered readiness of a descriptor. While resumed, the handler runs
// on the queue whenever the descriptor is readable (or writable), once per
// readiness, never twice at the same time; while suspended nothing is
// delivered, and resuming delivers pending readiness at once. Suspend and
// resume never nest. Sources start suspended. The descriptor is not owned.
class ReadinessSource {
public:
    // A read handler gets the bytes pending on the descriptor (0 at end of
    // stream; 1 for a listening socket with a connection waiting); a write
    // handler gets 0. `cancelHandler` runs on the queue after cancel(), after
    // any handler already under way.
    using Handler = std::function<void(size_t pending)>;
    ReadinessSource(const QueuePtr &queue, int descriptor, Readiness kind, Handler handler, Block cancelHandler = {});
    ~ReadinessSource();
    ReadinessSource(const ReadinessSource &) = delete;
    ReadinessSource &operator=(const ReadinessSource &) = delete;

    void resume();
    void suspend();
    bool isSuspended() const;
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A cancellable one-shot timer whose block runs on a queue. Arming again
// replaces the earlier deadline.
class OneShotTimer {
public:
    OneShotTimer(const QueuePtr &queue, Block block);
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer &) = delete;
    OneShotTimer &operator=(const OneShotTimer &) = delete;

    void arm(std::chrono::milliseconds delay);
    void cancel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::dispatch

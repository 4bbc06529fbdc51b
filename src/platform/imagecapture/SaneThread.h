#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform::imagecapture {

// The one thread that talks to SANE: it calls sane_init before its first job,
// runs every job (opening, reading and closing handles, listing devices) in
// the order posted, and calls sane_exit when shut down. The interface thread
// only posts; it never waits on a job. sane_cancel is the one SANE call made
// from elsewhere, as SANE allows.
class SaneThread {
public:
    using Job = std::function<void()>;

    static SaneThread &shared();

    // Runs `job` on the SANE thread after the jobs already posted; starts the
    // thread (and SANE) when it is not running.
    void post(Job job);
    // Ends SANE after the posted jobs and waits at most `timeout` for it.
    // False when a backend is stuck in a call: the thread is then left to
    // finish on its own, so quitting never hangs on it. The next post starts
    // SANE again (so a test may change its configuration in between).
    bool shutdown(std::chrono::milliseconds timeout);
    // Whether SANE answered its initialisation; called on the SANE thread.
    static bool isInitialised();
    // Which start of SANE the calling job runs under: a handle opened under
    // an earlier one went with its sane_exit.
    static int generation();

private:
    SaneThread() = default;
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::imagecapture

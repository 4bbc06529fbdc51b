/*
 * Keeps the import state, progress, settle delay and test hook in one function-local static
 * guarded by one mutex. set wakes every thread blocked in waitWhilePaused. The waiting counter and
 * the second condition variable let a test learn that an import really sleeps on the pause before
 * the test changes the state.
 */
#include "import/ImportState.h"

#include <condition_variable>
#include <mutex>

namespace {

// `waiting` counts threads inside waitWhilePaused; `waiterArrived` is signalled each time one of
// them enters.
struct SharedState {
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable waiterArrived;
    int value = ImportState::Run;
    int waiting = 0;
    std::chrono::milliseconds settleDelay {1000};
    std::function<void(int)> afterFileHook;
    ImportState::Progress progress;
};

SharedState &shared()
{
    // Built on first use; the language runs this initialization once even when threads race to it.
    static SharedState state;
    return state;
}

} // namespace

int ImportState::current()
{
    std::lock_guard lock(shared().mutex);
    return shared().value;
}

void ImportState::set(int value)
{
    {
        std::lock_guard lock(shared().mutex);
        shared().value = value;
    }
    // Notified after the lock is released, so woken waiters need not block again at once on the
    // mutex.
    shared().changed.notify_all();
}

int ImportState::waitWhilePaused()
{
    std::unique_lock lock(shared().mutex);
    ++shared().waiting;
    shared().waiterArrived.notify_all();
    // The predicate is checked under the lock before sleeping, so a state that is no longer Paused
    // returns at once.
    shared().changed.wait(lock, [] { return shared().value != Paused; });
    --shared().waiting;
    // Read under the lock that ended the wait, so a RollBack or SaveNow set at that moment is what
    // the caller gets.
    return shared().value;
}

bool ImportState::waitForPausedImportForTesting(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(shared().mutex);
    return shared().waiterArrived.wait_for(
        lock, timeout, [] { return shared().value == Paused && shared().waiting > 0; });
}

ImportState::Progress ImportState::progress()
{
    std::lock_guard lock(shared().mutex);
    return shared().progress;
}

void ImportState::setProgress(Progress progress)
{
    std::lock_guard lock(shared().mutex);
    shared().progress = progress;
}

std::chrono::milliseconds ImportState::settleDelay()
{
    std::lock_guard lock(shared().mutex);
    return shared().settleDelay;
}

void ImportState::setSettleDelayForTesting(std::chrono::milliseconds delay)
{
    std::lock_guard lock(shared().mutex);
    shared().settleDelay = delay;
}

void ImportState::setAfterFileHookForTesting(std::function<void(int index)> hook)
{
    std::lock_guard lock(shared().mutex);
    shared().afterFileHook = std::move(hook);
}

void ImportState::afterFile(int index)
{
    // The hook is copied out and called without the lock, so it may call set or any other member
    // without deadlocking on the non-recursive mutex.
    std::function<void(int)> hook;
    {
        std::lock_guard lock(shared().mutex);
        hook = shared().afterFileHook;
    }
    if (hook)
        hook(index);
}

void ImportState::resetForTesting()
{
    {
        std::lock_guard lock(shared().mutex);
        shared().value = Run;
        shared().settleDelay = std::chrono::milliseconds(1000);
        shared().afterFileHook = nullptr;
        shared().progress = {};
    }
    // Wakes any import still held by the pause, which then reads Run and goes on.
    shared().changed.notify_all();
}

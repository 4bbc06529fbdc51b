#include "import/ImportState.h"

#include <condition_variable>
#include <mutex>

namespace {

struct SharedState {
    std::mutex mutex;
    std::condition_variable changed;
    int value = ImportState::Run;
    std::chrono::milliseconds settleDelay {1000};
    std::function<void(int)> afterFileHook;
};

SharedState &shared()
{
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
    shared().changed.notify_all();
}

int ImportState::waitWhilePaused()
{
    std::unique_lock lock(shared().mutex);
    shared().changed.wait(lock, [] { return shared().value != Paused; });
    return shared().value;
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
    }
    shared().changed.notify_all();
}

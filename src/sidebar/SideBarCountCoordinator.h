#pragma once

#include "sidebar/ItemCountApplier.h"
#include "sidebar/SideBarCount.h"

#include <QVariant>

#include <chrono>
#include <memory>
#include <vector>

// Keeps the side bars' badges in step with the library: each change notice
// starts a background counter for exactly the nodes shown, cancelling the
// counters of the same kind still running, and the result is written into
// the nodes when it arrives. Tag counts on screen are never replaced by
// older ones, whichever kind of counter made them. Main thread only.
class SideBarCountCoordinator {
public:
    explicit SideBarCountCoordinator(SideBarCountDelegate &delegate);
    // Cancels the counters still running; their results are dropped.
    ~SideBarCountCoordinator();
    SideBarCountCoordinator(const SideBarCountCoordinator &) = delete;
    SideBarCountCoordinator &operator=(const SideBarCountCoordinator &) = delete;

    // Answers "RefreshItemCountNotification": the object "Tag" recounts the
    // tags, any other object everything.
    void onRefreshItemCountNotification(const QVariant &object);

    // The wait of the counters started from now on.
    void setWaitBeforeCounting(std::chrono::milliseconds wait) { wait_ = wait; }
    // Counters started and not yet delivered, of both kinds.
    size_t runningCounters() const { return refreshItemCountObjects_.size() + refreshTagItemCountObjects_.size(); }

private:
    using CounterList = std::vector<std::shared_ptr<SideBarCounter>>;
    using Delivery = void (ItemCountApplier::*)(const ItemCountResult &, quint64);

    // Cancels the list's counters, adds this one and starts it; its result
    // goes to `delivery` unless it was cancelled.
    void start(CounterList &list, const std::shared_ptr<SideBarCounter> &counter, Delivery delivery);

    ItemCountApplier applier_;
    CounterList refreshItemCountObjects_;
    CounterList refreshTagItemCountObjects_;
    std::chrono::milliseconds wait_ = SideBarCounter::defaultWait;
    // The number of the next counter started, so that results can be told
    // apart by age.
    quint64 nextSequence_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#pragma once

#include "sidebar/ItemCount.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::objectstore {
class PersistentStore;
}

// One background count of side-bar badges. It waits a moment first, so that a
// burst of changes cancels earlier counters before they touch the database;
// then it counts on a private context of the library's store (the caller has
// saved the main context, so the count sees what the user just did),
// checking its cancel flag between statements, and hands its result to the
// main queue, whether it finished or was cancelled. Made with make_shared and
// started once; it stays alive until its result has been delivered.
class SideBarCounter : public std::enable_shared_from_this<SideBarCounter> {
public:
    // Called on the main queue with the counts made and the counter; the
    // receiver tells a cancelled count by isCancel().
    using CompletedBlock = std::function<void(const ItemCountResult &resultData, SideBarCounter *counter)>;
    static constexpr std::chrono::milliseconds defaultWait {200};

    explicit SideBarCounter(ItemCountSetting setting);
    virtual ~SideBarCounter();
    SideBarCounter(const SideBarCounter &) = delete;
    SideBarCounter &operator=(const SideBarCounter &) = delete;

    // Starts the count on a global queue and returns at once. Without an open
    // library the result is delivered empty.
    void refreshWithBlock(CompletedBlock block);
    // Queues the delivery of the result on the main queue.
    void doCancel();

    bool isCancel() const { return isCancel_.load(); }
    // Stops the count at its next check; a cancel during the wait ends the
    // wait at once.
    void setIsCancel(bool cancel);
    // The wait before the first statement; set before starting.
    void setWaitBeforeCounting(std::chrono::milliseconds wait) { wait_ = wait; }

    const ItemCountSetting &setting() const { return setting_; }

protected:
    // Makes the counts; `counting` runs no statement once isCancel() is set.
    virtual void count(ItemCounting &counting) = 0;

private:
    void run(const std::shared_ptr<platform::objectstore::PersistentStore> &store);
    // False when cancelled before the wait was over.
    bool waitUnlessCancelled();

    const ItemCountSetting setting_;
    ItemCountResult resultData_;
    CompletedBlock completedBlock_;
    std::atomic<bool> isCancel_ {false};
    std::chrono::milliseconds wait_ = defaultWait;
    std::mutex waitMutex_;
    std::condition_variable waitCondition_;
};

// Counts everything the two side bars show: Documents, Trash, Uncategorized,
// the folders and collections, Untagged, the tags and the watched folders.
class RefreshItemCountObject final : public SideBarCounter {
public:
    using SideBarCounter::SideBarCounter;

protected:
    void count(ItemCounting &counting) override;
};

// Counts the tags only (and Untagged), after a change of tags alone.
class RefreshTagItemCountObject final : public SideBarCounter {
public:
    using SideBarCounter::SideBarCounter;

protected:
    void count(ItemCounting &counting) override;
};

// Counts the Trash only: with badges hidden the Empty Trash command still
// follows whether the Trash holds anything.
class RefreshTrashItemCountObject final : public SideBarCounter {
public:
    using SideBarCounter::SideBarCounter;

protected:
    void count(ItemCounting &counting) override;
};

/*
 * Runs one side-bar count off the main thread. refreshWithBlock keeps the block and queues run on
 * a global queue, taking the default store coordinator at that moment. run waits unless cancelled,
 * then lets the subclass's count fill resultData_ on a private-queue context. doCancel always
 * queues the block on the main queue with whatever resultData_ then holds. Every queued lambda
 * holds shared_from_this(), so the counter lives until its block has run; the cancel flag is set
 * under waitMutex_ so that the wait wakes at once.
 */
#include "sidebar/SideBarCount.h"

#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ManagedObjectContext.h"

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;

SideBarCounter::SideBarCounter(ItemCountSetting setting)
    : setting_(std::move(setting))
{
}

SideBarCounter::~SideBarCounter() = default;

void SideBarCounter::refreshWithBlock(CompletedBlock block)
{
    completedBlock_ = std::move(block);
    // shared_from_this() needs the counter to be owned by a shared_ptr already; the store is
    // fetched here on the caller's thread, not on the global queue.
    dispatch::async(dispatch::globalQueue(),
        [self = shared_from_this(), store = QWStoreHelper::defaultStoreCoordinator()] { self->run(store); });
}

void SideBarCounter::doCancel()
{
    // Runs for finished and cancelled counts alike; a cancelled count hands over what it had
    // counted so far, possibly nothing.
    dispatch::async(dispatch::mainQueue(), [self = shared_from_this()] {
        if (self->completedBlock_)
            self->completedBlock_(self->resultData_, self.get());
    });
}

void SideBarCounter::setIsCancel(bool cancel)
{
    {
        // Setting the flag under the same mutex as the wait keeps the notify from falling between
        // the predicate check and the sleep.
        std::lock_guard lock(waitMutex_);
        isCancel_ = cancel;
    }
    waitCondition_.notify_all();
}

bool SideBarCounter::waitUnlessCancelled()
{
    std::unique_lock lock(waitMutex_);
    // wait_for returns the predicate's value: true means cancelled, so this returns false. With a
    // 200 ms wait and no cancel, the predicate is still false at the timeout and this returns
    // true.
    return !waitCondition_.wait_for(lock, wait_, [this] { return isCancel_.load(); });
}

void SideBarCounter::run(const std::shared_ptr<PersistentStore> &store)
{
    // A null store skips the count, so the block gets an empty result.
    if (waitUnlessCancelled() && store) {
        const auto context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
        // The by-reference capture of `context` and `this` relies on the block having finished
        // before performAndWait returns.
        context->performAndWait([&] {
            ItemCounting counting(*context, resultData_, [this] { return isCancel(); });
            count(counting);
        });
    }
    // Delivery happens on every path, including a cancel during the wait and a missing store.
    doCancel();
}

void RefreshItemCountObject::count(ItemCounting &counting)
{
    counting.countDocuments();
    counting.countTrash();
    counting.countCollections(setting().value(ItemCountKey::collectionObj).toList());
    counting.countTags(setting().value(ItemCountKey::tagObj).toList());
    counting.countIndexFolders(setting().value(ItemCountKey::indexObj).toList());
}

void RefreshTagItemCountObject::count(ItemCounting &counting)
{
    counting.countTags(setting().value(ItemCountKey::tagObj).toList());
}

void RefreshTrashItemCountObject::count(ItemCounting &counting)
{
    counting.countTrash();
}

/*
 * Keeps the process-wide default context and store behind one mutex, and builds the helpers that
 * run a caller's block on a context and then save it. Merging between contexts is a registry keyed
 * by the (receiver, observed) address pair. observe() registers a did-save observer that holds
 * both contexts weakly and merges only the saves whose change set names the observed context; dead
 * entries are pruned on each new registration. The QWCoreDataAction methods pick a context by
 * thread: the default context on the main thread, and elsewhere a child of it or a context
 * straight on the store. A child's save only moves its changes into the default context, which
 * needs its own save; background saves go through one lazily made serial queue that cleanUp()
 * releases.
 */
#include "database/QWCoreDataAction.h"

#include "logger/Logger.h"
#include "platform/foundation/NotificationCenter.h"

#include <mutex>
#include <unordered_map>

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;

namespace {

const QString logTag = QStringLiteral("DataBase");

// The default context and store are read and replaced only under this mutex, by the accessor and
// setter pairs below.
struct Defaults {
    std::mutex mutex;
    ContextPtr context;
    StorePtr store;
};

// Never destroyed: the database engine, itself destroyed at the process's
// end, clears the defaults then, and whichever of the two was made first, the
// defaults must still be there.
Defaults &defaults()
{
    static Defaults *shared = new Defaults;
    return *shared;
}

// One context's merging of another context's saves.
struct Observation {
    // Both weak, so the registry never keeps a context alive; live() turns false once either one
    // is freed.
    std::weak_ptr<ManagedObjectContext> receiver;
    std::weak_ptr<ManagedObjectContext> observed;
    // The notification center's handle, needed to remove the observer when the entry is stopped or
    // pruned.
    platform::NotificationCenter::Token token = 0;
    bool live() const { return !receiver.expired() && !observed.expired(); }
};

using ObservationKey = std::pair<const ManagedObjectContext *, const ManagedObjectContext *>;

struct ObservationKeyHash {
    size_t operator()(const ObservationKey &key) const
    {
        // Shifting the second hash keeps (a, b) and (b, a) apart in most cases, where a plain xor
        // would give both the same value.
        return std::hash<const void *>()(key.first) ^ (std::hash<const void *>()(key.second) << 1);
    }
};

struct Observations {
    std::mutex mutex;
    // At most one observation per ordered pair, because observe() returns early for a key already
    // present.
    std::unordered_map<ObservationKey, Observation, ObservationKeyHash> byPair;
};

Observations &observations()
{
    static Observations shared;
    return shared;
}

// Called with the observations' mutex held: drops the observations whose
// contexts are gone, so that a new context at a freed address starts afresh.
void dropDeadObservations(Observations &all)
{
    for (auto it = all.byPair.begin(); it != all.byPair.end();) {
        if (it->second.live()) {
            ++it;
            continue;
        }
        // The center's observer is removed along with the entry; otherwise the center would keep
        // the closure and its merge function.
        platform::NotificationCenter::defaultCenter().removeObserver(it->second.token);
        it = all.byPair.erase(it);
    }
}

// Takes the save's changes, read once from its notice.
using MergeInto = std::function<void(const ContextPtr &receiver, ChangeSet changes)>;

void observe(const ContextPtr &receiver, const ContextPtr &observed, MergeInto merge)
{
    // Null contexts and a context observing itself are ignored.
    if (!receiver || !observed || receiver == observed)
        return;
    Observations &all = observations();
    std::lock_guard lock(all.mutex);
    dropDeadObservations(all);
    const ObservationKey key {receiver.get(), observed.get()};
    // A pair already observed keeps its first merge function. Example: observeContext(a, b)
    // followed by observeContextOnMainThread(a, b) still merges on a's queue.
    if (all.byPair.count(key))
        return;
    std::weak_ptr<ManagedObjectContext> weakReceiver = receiver;
    std::weak_ptr<ManagedObjectContext> weakObserved = observed;
    // Registered for every sender (nullptr), so each did-save notice reaches this closure and the
    // check below keeps only the observed context's.
    const auto token
        = platform::NotificationCenter::defaultCenter().addObserver(nullptr, ManagedObjectContextDidSaveNotification,
            [weakReceiver, weakObserved, merge = std::move(merge)](const platform::Notification &notification) {
                // Once the observed context is freed, no further saves are merged, even before
                // dropDeadObservations removes the entry.
                const ContextPtr saver = weakObserved.lock();
                if (!saver)
                    return;
                ChangeSet changes = ChangeSet::fromNotification(notification);
                if (changes.context != saver.get())
                    return;
                // The receiver is locked only for the merge, so the closure never extends its
                // lifetime.
                if (const ContextPtr into = weakReceiver.lock())
                    merge(into, std::move(changes));
            });
    // Inserted under the same lock as the duplicate check, so two racing callers cannot both
    // register a pair.
    all.byPair[key] = Observation {weakReceiver, weakObserved, token};
}

struct SaveQueue {
    std::mutex mutex;
    dispatch::QueuePtr queue;
};

SaveQueue &saveQueueHolder()
{
    static SaveQueue shared;
    return shared;
}

// Created lazily under the holder's mutex, so concurrent first callers share one serial queue;
// after cleanUp() the next call makes a new one.
dispatch::QueuePtr backgroundSaveQueue()
{
    SaveQueue &holder = saveQueueHolder();
    std::lock_guard lock(holder.mutex);
    if (!holder.queue)
        holder.queue = dispatch::createSerialQueue(QStringLiteral("com.quenwick.paperloft2.backgroundsavetodatabase"));
    return holder.queue;
}

// Returns null and logs when no default context is installed; every caller then skips its block
// entirely.
ContextPtr requireDefaultContext(const char *operation)
{
    ContextPtr context = QWContextHelper::defaultContext();
    if (!context)
        LogMessage(logTag, 0, QStringLiteral("%@: the library database is not open"), QString::fromLatin1(operation));
    return context;
}

ContextPtr newContextOnStore(const char *operation)
{
    StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!store) {
        LogMessage(logTag, 0, QStringLiteral("%@: the library database is not open"), QString::fromLatin1(operation));
        return nullptr;
    }
    // A private-queue context directly on the store, not a child of the default context, so it
    // sees only saved data.
    return ManagedObjectContext::create(ConcurrencyType::PrivateQueue, std::move(store));
}

// Queues the default context's taking in of each save of `saver` on the
// main queue, until the returned token is removed.
ContextPtr newChildOfDefaultContext(const char *operation)
{
    ContextPtr parent = requireDefaultContext(operation);
    return parent ? ManagedObjectContext::createChild(parent) : nullptr;
}

void queueSaveOfContext(const ContextPtr &context)
{
    // The queued block holds the shared pointer, so the context outlives the call; a context with
    // no changes is not saved.
    context->perform([context] {
        if (context->hasChanges())
            QWContextHelper::save(*context);
    });
}

// The child's save hands its changes to the default context at once; the
// default context's own save follows on the main queue.
void saveChildThenQueueParentSave(const ContextPtr &child)
{
    // Callers run this inside the child's own perform or performAndWait block. The parent's save
    // is only queued, so this returns before anything is stored.
    QWContextHelper::save(*child);
    queueSaveOfContext(child->parentContext());
}

} // namespace

// ---------------------------------------------------------------- defaults

ContextPtr QWContextHelper::defaultContext()
{
    std::lock_guard lock(defaults().mutex);
    return defaults().context;
}

void QWContextHelper::setDefaultContext(const ContextPtr &context)
{
    std::lock_guard lock(defaults().mutex);
    defaults().context = context;
}

void QWContextHelper::resetDefaultContext()
{
    // Queued with perform, so this returns before the reset runs; with no default context set it
    // does nothing.
    if (const ContextPtr context = defaultContext())
        context->perform([context] { context->reset(); });
}

StorePtr QWStoreHelper::defaultStoreCoordinator()
{
    std::lock_guard lock(defaults().mutex);
    return defaults().store;
}

void QWStoreHelper::setDefaultStoreCoordinator(const StorePtr &store)
{
    std::lock_guard lock(defaults().mutex);
    defaults().store = store;
}

ObjectID QWStoreHelper::managedObjectIDForURIRepresentation(const QUrl &uri)
{
    const StorePtr store = defaultStoreCoordinator();
    const ObjectID objectID = ObjectID::fromURI(uri);
    // Example: a URI that parses but names another store's identifier, or an entity missing from
    // the store's model, yields a null ObjectID.
    if (!store || objectID.isNull() || objectID.storeIdentifier != store->identifier()
        || !store->model().entity(objectID.entity))
        return {};
    return objectID;
}

// ---------------------------------------------------------------- worker contexts

ContextPtr QWContextHelper::contextForCurrentThread()
{
    // The main thread shares the default context rather than getting a cached one.
    if (dispatch::isMainThread())
        return defaultContext();
    // One cached context per thread, kept until that thread ends.
    thread_local ContextPtr threadContext;
    const StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!store)
        return nullptr;
    // Remade when the default store has changed since the cache was filled, so a worker stops
    // using a replaced store. The old context's registry entry goes at the next observe() after it
    // is freed.
    if (!threadContext || threadContext->persistentStore() != store)
        threadContext = contextThatNotifiesDefaultContextOnMainThread();
    return threadContext;
}

void QWContextHelper::resetContextForCurrentThread()
{
    // performAndWait, so the reset has finished when this returns.
    if (const ContextPtr context = contextForCurrentThread())
        context->performAndWait([&] { context->reset(); });
}

ContextPtr QWContextHelper::contextWithStoreCoordinator(const StorePtr &store)
{
    if (!store)
        return nullptr;
    // The concurrency type follows the calling thread, so a context made on the main thread is
    // used from the main queue.
    const auto type = dispatch::isMainThread() ? ConcurrencyType::MainQueue : ConcurrencyType::PrivateQueue;
    return ManagedObjectContext::create(type, store);
}

ContextPtr QWContextHelper::context()
{
    return contextWithStoreCoordinator(QWStoreHelper::defaultStoreCoordinator());
}

ContextPtr QWContextHelper::contextThatNotifiesDefaultContextOnMainThread()
{
    return contextThatNotifiesDefaultContextOnMainThreadWithCoordinator(QWStoreHelper::defaultStoreCoordinator());
}

ContextPtr QWContextHelper::contextThatNotifiesDefaultContextOnMainThreadWithCoordinator(const StorePtr &store)
{
    if (!store)
        return nullptr;
    ContextPtr context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
    // Registers the default context as receiver; with no default context set, observe()'s null
    // check skips the registration without a message.
    setNotifiesMainContextOnSave(context, true);
    return context;
}

bool QWContextHelper::notifiesMainContextOnSave(const ContextPtr &context)
{
    const ContextPtr receiver = defaultContext();
    Observations &all = observations();
    std::lock_guard lock(all.mutex);
    // Looked up against the current default context; an observation toward a replaced default
    // context is not reported.
    const auto it = all.byPair.find({receiver.get(), context.get()});
    // An entry whose contexts died but that has not yet been pruned counts as false.
    return it != all.byPair.end() && it->second.live();
}

void QWContextHelper::setNotifiesMainContextOnSave(const ContextPtr &context, bool notifies)
{
    const ContextPtr receiver = defaultContext();
    if (!context || context == receiver)
        return;
    if (notifies)
        observeContextOnMainThread(receiver, context);
    else
        stopObservingContext(receiver, context);
}

void QWContextHelper::observeContext(const ContextPtr &receiver, const ContextPtr &observed)
{
    // This variant merges on the receiver's own queue, without waiting for the main thread.
    observe(
        receiver, observed, [](const ContextPtr &into, ChangeSet changes) { mergeChanges(into, std::move(changes)); });
}

void QWContextHelper::observeContextOnMainThread(const ContextPtr &receiver, const ContextPtr &observed)
{
    observe(receiver, observed,
        [](const ContextPtr &into, const ChangeSet &changes) { mergeChangesOnMainThread(into, changes); });
}

void QWContextHelper::stopObservingContext(const ContextPtr &receiver, const ContextPtr &observed)
{
    Observations &all = observations();
    std::lock_guard lock(all.mutex);
    // Stopping a pair that was never observed does nothing.
    const auto it = all.byPair.find({receiver.get(), observed.get()});
    if (it == all.byPair.end())
        return;
    platform::NotificationCenter::defaultCenter().removeObserver(it->second.token);
    all.byPair.erase(it);
}

void QWContextHelper::mergeChangesFromNotification(
    const ContextPtr &receiver, const platform::Notification &notification)
{
    mergeChanges(receiver, ChangeSet::fromNotification(notification));
}

void QWContextHelper::mergeChanges(const ContextPtr &receiver, ChangeSet changes)
{
    // An empty change set is dropped without touching the receiver's queue.
    if (!receiver || changes.isEmpty())
        return;
    // On the receiver's own queue the merge runs inline. Elsewhere it is queued with perform, with
    // the change set moved into the block, so the saving thread never waits.
    if (receiver->isOnQueue()) {
        receiver->mergeChangesFromContextDidSave(changes);
        return;
    }
    receiver->perform([receiver, changes = std::move(changes)] { receiver->mergeChangesFromContextDidSave(changes); });
}

void QWContextHelper::mergeChangesOnMainThread(const ContextPtr &receiver, const ChangeSet &changes)
{
    // Blocks the calling thread until the main queue has merged; capturing `changes` by reference
    // holds because sync waits for the block.
    dispatch::mainQueue()->sync([&] { receiver->mergeChangesFromContextDidSave(changes); });
}

// ---------------------------------------------------------------- saving

bool QWContextHelper::save(ManagedObjectContext &context)
{
    QString error;
    // On failure the context keeps its unsaved changes for a later save.
    if (context.save(&error))
        return true;
    LogMessage(logTag, 0, QStringLiteral("error: %@"), error);
    return false;
}

bool QWContextHelper::saveWithErrorHandler(ManagedObjectContext &context, const SaveErrorHandler &handler)
{
    QString error;
    if (context.save(&error))
        return true;
    // Without a handler a failure is neither logged nor reported, only returned as false.
    if (handler)
        handler(error);
    return false;
}

bool QWContextHelper::saveWrapper(const ContextPtr &context)
{
    bool saved = false;
    // A null context yields false without a log entry.
    if (context)
        context->performAndWait([&] { saved = save(*context); });
    return saved;
}

bool QWContextHelper::saveOnBackgroundThread(const ContextPtr &context)
{
    if (context)
        context->perform([context] { save(*context); });
    // Always true: the queued save's result is discarded, so a failure shows only in the log.
    return true;
}

bool QWContextHelper::saveOnMainThread(const ContextPtr &context)
{
    // The context's queue lets one save run at a time; a lock held while
    // waiting for the main queue could stop the main thread.
    return saveWrapper(context);
}

// ---------------------------------------------------------------- actions

void QWCoreDataAction::lookupWithBlock(const ContextBlock &block)
{
    if (const ContextPtr context = requireDefaultContext("lookupWithBlock"))
        block(*context);
}

void QWCoreDataAction::lookupWithBlockWithBackground(ContextBlock block)
{
    if (const ContextPtr child = newChildOfDefaultContext("lookupWithBlockWithBackground"))
        child->perform([child, block = std::move(block)] { block(*child); });
}

void QWCoreDataAction::lookupWithBlockWithBackgroundAndWait(const ContextBlock &block)
{
    // On the main thread no child is made; the block runs on the default context inline.
    if (dispatch::isMainThread()) {
        lookupWithBlock(block);
        return;
    }
    if (const ContextPtr child = newChildOfDefaultContext("lookupWithBlockWithBackgroundAndWait"))
        child->performAndWait([&] { block(*child); });
}

void QWCoreDataAction::saveDataWithBlock(const ContextBlock &block)
{
    if (const ContextPtr context = requireDefaultContext("saveDataWithBlock")) {
        block(*context);
        QWContextHelper::save(*context);
    }
}

void QWCoreDataAction::saveDataWithBlockInBackground(ContextBlock block)
{
    if (const ContextPtr child = newChildOfDefaultContext("saveDataWithBlockInBackground")) {
        child->perform([child, block = std::move(block)] {
            block(*child);
            // Runs on the child's queue right after the block, so the child's changes reach the
            // default context before this queued work ends.
            saveChildThenQueueParentSave(child);
        });
    }
}

void QWCoreDataAction::saveDataWithBlockInBackgroundAndWait(const ContextBlock &block)
{
    if (dispatch::isMainThread()) {
        if (const ContextPtr context = requireDefaultContext("saveDataWithBlockInBackgroundAndWait")) {
            block(*context);
            // The block ran inline, but the save is only queued on the default context's queue, so
            // this returns before the data is stored.
            queueSaveOfContext(context);
        }
        return;
    }
    if (const ContextPtr child = newChildOfDefaultContext("saveDataWithBlockInBackgroundAndWait")) {
        child->performAndWait([&] {
            block(*child);
            saveChildThenQueueParentSave(child);
        });
    }
}

bool QWCoreDataAction::saveDataWithBlockInBackgroundAndStore(const ContextBlock &block)
{
    const ContextPtr child = newChildOfDefaultContext("saveDataWithBlockInBackgroundAndStore");
    if (!child)
        return false;
    bool childSaved = false;
    child->performAndWait([&] {
        block(*child);
        childSaved = QWContextHelper::save(*child);
    });
    // The child's save only hands its changes to the default context; they
    // are stored when the default context saves.
    const ContextPtr parent = child->parentContext();
    bool parentSaved = false;
    // An unchanged parent counts as saved, so the child's save alone then decides the result.
    parent->performAndWait([&] { parentSaved = !parent->hasChanges() || QWContextHelper::save(*parent); });
    return childSaved && parentSaved;
}

void QWCoreDataAction::saveDataWithBlockAndWait(const ContextBlock &block)
{
    // Only checks that a default context exists, since it receives the merge; the working context
    // is a new one on the store.
    if (!requireDefaultContext("saveDataWithBlockAndWait"))
        return;
    const ContextPtr context = QWContextHelper::context();
    if (!context)
        return;
    // Merging is switched on before the block and off after the save, so only this one save is
    // merged into the default context.
    QWContextHelper::setNotifiesMainContextOnSave(context, true);
    context->performAndWait([&] {
        block(*context);
        QWContextHelper::save(*context);
    });
    QWContextHelper::setNotifiesMainContextOnSave(context, false);
}

void QWCoreDataAction::lookupWithBlockInStore(const ContextBlock &block)
{
    if (const ContextPtr context = newContextOnStore("lookupWithBlockInStore"))
        context->performAndWait([&] { block(*context); });
}

bool QWCoreDataAction::saveDataWithBlockInStore(const ContextBlock &block)
{
    const ContextPtr context = newContextOnStore("saveDataWithBlockInStore");
    if (!context)
        return false;
    // Ties this context's saves to the default context, looked up through the lambda; the token is
    // removed once the save has returned.
    const auto token = mergeSavesOnMainQueue(context.get(), [] { return QWContextHelper::defaultContext(); });
    bool saved = false;
    context->performAndWait([&] {
        block(*context);
        saved = QWContextHelper::save(*context);
    });
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    return saved;
}

void QWCoreDataAction::saveDataWithBlockErrorHandler(const ContextBlock &block, const SaveErrorHandler &handler)
{
    auto runAndSave = [&](ManagedObjectContext &context) {
        block(context);
        // The save is skipped when the block changed nothing, so the handler never sees a call for
        // an empty save.
        if (context.hasChanges())
            QWContextHelper::saveWithErrorHandler(context, handler);
    };
    if (dispatch::isMainThread()) {
        if (const ContextPtr context = requireDefaultContext("saveDataWithBlockErrorHandler"))
            runAndSave(*context);
        return;
    }
    const ContextPtr worker = QWContextHelper::contextThatNotifiesDefaultContextOnMainThread();
    if (!worker) {
        // Called only for its log message: a null worker means no default store is open.
        requireDefaultContext("saveDataWithBlockErrorHandler");
        return;
    }
    worker->performAndWait([&] { runAndSave(*worker); });
    // Ends the merge after the save, so the registry drops this worker's entry instead of waiting
    // for it to be pruned.
    QWContextHelper::setNotifiesMainContextOnSave(worker, false);
}

void QWCoreDataAction::saveDataInBackgroundWithBlock(ContextBlock block)
{
    saveDataInBackgroundWithBlockCompletion(std::move(block), nullptr);
}

void QWCoreDataAction::saveDataInBackgroundWithBlockCompletion(ContextBlock block, dispatch::Block completion)
{
    // The serial queue runs background saves one after another, in the order they were queued.
    backgroundSaveQueue()->async([block = std::move(block), completion = std::move(completion)] {
        // The default context belongs to the main queue; a background queue may wait for it.
        dispatch::mainQueue()->sync([&] { saveDataWithBlock(block); });
        // The completion is queued on the main queue only after the synchronous save above has
        // finished.
        if (completion)
            dispatch::mainQueue()->async(completion);
    });
}

void QWCoreDataAction::saveDataInBackgroundWithBlockCompletionErrorHandler(
    ContextBlock block, dispatch::Block completion, SaveErrorHandler handler)
{
    backgroundSaveQueue()->async(
        [block = std::move(block), completion = std::move(completion), handler = std::move(handler)] {
            // Runs on the background queue, off the main thread, so saveDataWithBlockErrorHandler
            // takes its worker-context path.
            saveDataWithBlockErrorHandler(block, handler);
            if (completion)
                dispatch::mainQueue()->async(completion);
        });
}

void QWCoreDataAction::cleanUp()
{
    SaveQueue &holder = saveQueueHolder();
    std::lock_guard lock(holder.mutex);
    // The next background save creates a fresh queue through backgroundSaveQueue().
    holder.queue.reset();
}

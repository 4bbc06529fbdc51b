#include "database/QWCoreDataAction.h"

#include "logger/Logger.h"
#include "platform/foundation/NotificationCenter.h"

#include <mutex>
#include <unordered_map>

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;

namespace {

const QString logTag = QStringLiteral("DataBase");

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

// The default context's merging of one other context's saves.
struct Observation {
    std::weak_ptr<ManagedObjectContext> context;
    platform::NotificationCenter::Token token = 0;
};

struct Observations {
    std::mutex mutex;
    std::unordered_map<const ManagedObjectContext *, Observation> byContext;
};

Observations &observations()
{
    static Observations shared;
    return shared;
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

dispatch::QueuePtr backgroundSaveQueue()
{
    SaveQueue &holder = saveQueueHolder();
    std::lock_guard lock(holder.mutex);
    if (!holder.queue)
        holder.queue = dispatch::createSerialQueue(QStringLiteral("com.quenwick.paperloft2.backgroundsavetodatabase"));
    return holder.queue;
}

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
    context->perform([context] {
        if (context->hasChanges())
            QWContextHelper::save(*context);
    });
}

// The child's save hands its changes to the default context at once; the
// default context's own save follows on the main queue.
void saveChildThenQueueParentSave(const ContextPtr &child)
{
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
    if (!store || objectID.isNull() || objectID.storeIdentifier != store->identifier()
        || !store->model().entity(objectID.entity))
        return {};
    return objectID;
}

// ---------------------------------------------------------------- worker contexts

ContextPtr QWContextHelper::contextForCurrentThread()
{
    if (dispatch::isMainThread())
        return defaultContext();
    thread_local ContextPtr threadContext;
    const StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!store)
        return nullptr;
    if (!threadContext || threadContext->persistentStore() != store)
        threadContext = contextThatNotifiesDefaultContextOnMainThread();
    return threadContext;
}

ContextPtr QWContextHelper::contextThatNotifiesDefaultContextOnMainThread()
{
    const StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!store)
        return nullptr;
    ContextPtr context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
    setNotifiesMainContextOnSave(context, true);
    return context;
}

bool QWContextHelper::notifiesMainContextOnSave(const ContextPtr &context)
{
    std::lock_guard lock(observations().mutex);
    const auto it = observations().byContext.find(context.get());
    return it != observations().byContext.end() && !it->second.context.expired();
}

void QWContextHelper::setNotifiesMainContextOnSave(const ContextPtr &context, bool notifies)
{
    if (!context || context == defaultContext())
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    std::lock_guard lock(observations().mutex);
    auto &byContext = observations().byContext;
    if (const auto it = byContext.find(context.get()); it != byContext.end()) {
        if (notifies && !it->second.context.expired())
            return;
        center.removeObserver(it->second.token);
        byContext.erase(it);
    }
    if (!notifies)
        return;
    std::weak_ptr<ManagedObjectContext> weak = context;
    const auto token = center.addObserver(
        nullptr, ManagedObjectContextDidSaveNotification, [weak](const platform::Notification &notification) {
            const ChangeSet changes = ChangeSet::fromNotification(notification);
            const ContextPtr saver = weak.lock();
            if (!saver || changes.context != saver.get())
                return;
            if (const ContextPtr receiver = defaultContext())
                mergeChangesOnMainThread(receiver, changes);
        });
    byContext[context.get()] = Observation {weak, token};
}

void QWContextHelper::mergeChangesOnMainThread(const ContextPtr &receiver, const ChangeSet &changes)
{
    dispatch::mainQueue()->sync([&] { receiver->mergeChangesFromContextDidSave(changes); });
}

// ---------------------------------------------------------------- saving

bool QWContextHelper::save(ManagedObjectContext &context)
{
    QString error;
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
    if (handler)
        handler(error);
    return false;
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
            saveChildThenQueueParentSave(child);
        });
    }
}

void QWCoreDataAction::saveDataWithBlockInBackgroundAndWait(const ContextBlock &block)
{
    if (dispatch::isMainThread()) {
        if (const ContextPtr context = requireDefaultContext("saveDataWithBlockInBackgroundAndWait")) {
            block(*context);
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
    parent->performAndWait([&] { parentSaved = !parent->hasChanges() || QWContextHelper::save(*parent); });
    return childSaved && parentSaved;
}

void QWCoreDataAction::saveDataWithBlockAndWait(const ContextBlock &block)
{
    const StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!requireDefaultContext("saveDataWithBlockAndWait") || !store)
        return;
    const auto type = dispatch::isMainThread() ? ConcurrencyType::MainQueue : ConcurrencyType::PrivateQueue;
    const ContextPtr context = ManagedObjectContext::create(type, store);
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
        requireDefaultContext("saveDataWithBlockErrorHandler");
        return;
    }
    worker->performAndWait([&] { runAndSave(*worker); });
    QWContextHelper::setNotifiesMainContextOnSave(worker, false);
}

void QWCoreDataAction::saveDataInBackgroundWithBlockCompletion(ContextBlock block, dispatch::Block completion)
{
    backgroundSaveQueue()->async([block = std::move(block), completion = std::move(completion)] {
        // The default context belongs to the main queue; a background queue may wait for it.
        dispatch::mainQueue()->sync([&] { saveDataWithBlock(block); });
        if (completion)
            dispatch::mainQueue()->async(completion);
    });
}

void QWCoreDataAction::saveDataInBackgroundWithBlockCompletionErrorHandler(
    ContextBlock block, dispatch::Block completion, SaveErrorHandler handler)
{
    backgroundSaveQueue()->async(
        [block = std::move(block), completion = std::move(completion), handler = std::move(handler)] {
            saveDataWithBlockErrorHandler(block, handler);
            if (completion)
                dispatch::mainQueue()->async(completion);
        });
}

void QWCoreDataAction::cleanUp()
{
    SaveQueue &holder = saveQueueHolder();
    std::lock_guard lock(holder.mutex);
    holder.queue.reset();
}

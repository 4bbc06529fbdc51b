#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStore.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

using ContextPtr = std::shared_ptr<platform::objectstore::ManagedObjectContext>;
using StorePtr = std::shared_ptr<platform::objectstore::PersistentStore>;
using ContextBlock = std::function<void(platform::objectstore::ManagedObjectContext &context)>;
using SaveErrorHandler = std::function<void(const QString &error)>;

// The process-wide main context of the library and the contexts that worker
// threads use beside it. The database engine installs its main context here
// when it opens the store.
class QWContextHelper {
public:
    // Null until the library database is open.
    static ContextPtr defaultContext();
    static void setDefaultContext(const ContextPtr &context);

    // On the main thread the default context; on any other thread that
    // thread's own context, made on first use, whose saves are merged into
    // the default context. A worker reaches its context through
    // performAndWait, since contexts run their blocks on their own queue.
    static ContextPtr contextForCurrentThread();
    // A new context on the default store whose saves the default context merges.
    static ContextPtr contextThatNotifiesDefaultContextOnMainThread();

    static bool notifiesMainContextOnSave(const ContextPtr &context);
    // Starts or stops the default context's merging of the context's saves;
    // asked of the default context itself it does nothing.
    static void setNotifiesMainContextOnSave(const ContextPtr &context, bool notifies);
    // Merges a save into `receiver` on the main thread; from another thread
    // it waits until the main thread has merged.
    static void mergeChangesOnMainThread(const ContextPtr &receiver, const platform::objectstore::ChangeSet &changes);

    // Saves on the context's queue; a failure is logged and the changes stay
    // for the next save. True only when the save succeeded.
    static bool save(platform::objectstore::ManagedObjectContext &context);
    // The same, handing a failure to `handler` (when given) instead of the log.
    static bool saveWithErrorHandler(
        platform::objectstore::ManagedObjectContext &context, const SaveErrorHandler &handler);
};

// The process-wide store of the library. There is no fallback store: before
// the engine has opened the library there is none.
class QWStoreHelper {
public:
    static StorePtr defaultStoreCoordinator();
    static void setDefaultStoreCoordinator(const StorePtr &store);
    // The identifier a stored URI names in the default store; null for a URI
    // of another store, of an unknown entity or not an identifier at all.
    static platform::objectstore::ObjectID managedObjectIDForURIRepresentation(const QUrl &uri);
};

// Runs a caller's block with a suitable context of the library and saves it.
// Records never leave the block; pass object identifiers instead.
class QWCoreDataAction {
public:
    // The default context, at once on the calling (main) thread; no save.
    static void lookupWithBlock(const ContextBlock &block);
    // A new child of the default context, on the child's queue; returns at once.
    static void lookupWithBlockWithBackground(ContextBlock block);
    // The same, waiting for the block. On the main thread, which must never
    // wait for a background queue, the block gets the default context.
    static void lookupWithBlockWithBackgroundAndWait(const ContextBlock &block);

    // The default context, at once on the calling (main) thread, then saved.
    static void saveDataWithBlock(const ContextBlock &block);
    // A new child of the default context on its queue, then the child's save
    // (its changes reach the default context) and a save of the default
    // context queued on the main queue; returns at once.
    static void saveDataWithBlockInBackground(ContextBlock block);
    // The same, returning after the child's save. A block the caller then
    // queues on the main queue runs after the default context's save. On the
    // main thread the block gets the default context, whose save is queued.
    static void saveDataWithBlockInBackgroundAndWait(const ContextBlock &block);
    // A new child of the default context, saved, then the default context
    // saved, waiting for both: true only when everything reached the store.
    // For work that may only go on once its records are stored (an import
    // deletes moved sources after it). Not on the main thread.
    static bool saveDataWithBlockInBackgroundAndStore(const ContextBlock &block);
    // A new context on the default store, saved; its changes are merged into
    // the default context.
    static void saveDataWithBlockAndWait(const ContextBlock &block);
    // A new context straight on the store, on a thread that must not wait
    // for the main queue: it reads only what was saved, and its save is
    // taken into the default context later, on the main queue. False when
    // the save failed. Not on the main thread.
    static void lookupWithBlockInStore(const ContextBlock &block);
    static bool saveDataWithBlockInStore(const ContextBlock &block);
    // On the main thread the default context; elsewhere a new context whose
    // save the default context merges. Saved only when the block changed
    // something; failures go to `handler`.
    static void saveDataWithBlockErrorHandler(const ContextBlock &block, const SaveErrorHandler &handler);

    // The operations above run from the background save queue; completions
    // are queued on the main queue.
    static void saveDataInBackgroundWithBlockCompletion(ContextBlock block, platform::dispatch::Block completion);
    static void saveDataInBackgroundWithBlockCompletionErrorHandler(
        ContextBlock block, platform::dispatch::Block completion, SaveErrorHandler handler);
    // Releases the background save queue.
    static void cleanUp();
};

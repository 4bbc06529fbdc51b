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
using ModelPtr = std::shared_ptr<const platform::objectstore::Model>;

namespace platform {
struct Notification;
}

// The process-wide main context of the library and the contexts that worker
// threads use beside it. The database engine installs its main context here
// when it opens the store.
class QWContextHelper {
public:
    // Null until the library database is open.
    static ContextPtr defaultContext();
    static void setDefaultContext(const ContextPtr &context);
    // Saves on the context's queue; a failure is logged and the changes stay
    // for the next save. True only when the save succeeded.
    static bool save(platform::objectstore::ManagedObjectContext &context);
    // The same, handing a failure to `handler` (when given) instead of the log.
    static bool saveWithErrorHandler(
        platform::objectstore::ManagedObjectContext &context, const SaveErrorHandler &handler);
    // save() on the context's own queue, waiting for it.
    static bool saveWrapper(const ContextPtr &context);

    // --- For callers outside the program.

    // Queues a reset of the default context on the main queue: the default
    // context is used there only, whichever queue asks.
    static void resetDefaultContext();

    // On the main thread the default context; on any other thread that
    // thread's own context, made on first use, whose saves are merged into
    // the default context. A worker reaches its context through
    // performAndWait, since contexts run their blocks on their own queue.
    static ContextPtr contextForCurrentThread();
    // Forgets every record and change of that context.
    static void resetContextForCurrentThread();
    // A new context on `store` for the calling thread: of the main queue on
    // the main thread, else of its own queue, reached through
    // performAndWait. Null for a null store.
    static ContextPtr contextWithStoreCoordinator(const StorePtr &store);
    // The same on the default store.
    static ContextPtr context();
    // A new context on the default (or the given) store whose saves the
    // default context merges.
    static ContextPtr contextThatNotifiesDefaultContextOnMainThread();
    static ContextPtr contextThatNotifiesDefaultContextOnMainThreadWithCoordinator(const StorePtr &store);

    static bool notifiesMainContextOnSave(const ContextPtr &context);
    // Starts or stops the default context's merging of the context's saves;
    // asked of the default context itself it does nothing.
    static void setNotifiesMainContextOnSave(const ContextPtr &context, bool notifies);
    // Merges a save into `receiver` on the main thread; from another thread
    // it waits until the main thread has merged.
    static void mergeChangesOnMainThread(const ContextPtr &receiver, const platform::objectstore::ChangeSet &changes);
    // Merges a did-save notification into `receiver`: at once on its queue,
    // else queued there, so that a saving thread never waits for another
    // context's queue.
    static void mergeChangesFromNotification(const ContextPtr &receiver, const platform::Notification &notification);
    // From now on `receiver` merges each save of `observed`, the first with
    // mergeChangesFromNotification, the second with mergeChangesOnMainThread,
    // until stopObservingContext. Neither is kept alive by the observation.
    static void observeContext(const ContextPtr &receiver, const ContextPtr &observed);
    static void observeContextOnMainThread(const ContextPtr &receiver, const ContextPtr &observed);
    static void stopObservingContext(const ContextPtr &receiver, const ContextPtr &observed);
    // Queues save() on the context's own queue and returns true at once: a
    // context is used on its own queue only, so a private context saves on
    // its background queue and a main-queue context on the main queue.
    static bool saveOnBackgroundThread(const ContextPtr &context);
    // Saves a main-queue context on the main thread, waiting for it (a
    // private context on its own queue); true only when the save succeeded.
    static bool saveOnMainThread(const ContextPtr &context);

private:
    // What mergeChangesFromNotification does with the changes read.
    static void mergeChanges(const ContextPtr &receiver, platform::objectstore::ChangeSet changes);
};

// Where the object model comes from. Models are built in code here, not
// read from bundle files: a model name ("DBModel", with or without the
// ".momd" extension) picks the built-in model of that name. For callers
// outside the program.
class QWModelHelper {
public:
    // Made on first use from newManagedObjectModel() unless one was set.
    static ModelPtr defaultManagedObjectModel();
    static void setDefaultManagedObjectModel(const ModelPtr &model);
    // The library's model, the one the application holds.
    static ModelPtr newManagedObjectModel();
    // Null for a name of no built-in model.
    static ModelPtr newManagedObjectModelNamed(const QString &nameWithExtension);
    static ModelPtr managedObjectModelNamed(const QString &nameWithExtension);
    // The bundle folder plays no part: no model is a file of the bundle.
    static ModelPtr newModelNamed(const QString &modelName, const QString &bundleName);
};

// How a store file is opened, for callers outside the program. A store here
// refuses a file of another model version whatever the options (there are no
// mapping models); the options are kept for the callers that name them.
struct StoreOptions {
    bool migratePersistentStoresAutomatically = false;
    bool inferMappingModelAutomatically = false;
};

// The process-wide store of the library, and the places and ways stores are
// opened. A store is its own coordinator here. defaultStoreCoordinator() makes
// no fallback store when none is set: records saved before the library is
// open would go to a file no library reads; the fallback is asked for by name
// (newPersistentStoreCoordinator).
class QWStoreHelper {
public:
    static StorePtr defaultStoreCoordinator();
    static void setDefaultStoreCoordinator(const StorePtr &store);
    // The identifier a stored URI names in the default store; null for a URI
    // of another store, of an unknown entity or not an identifier at all.
    static platform::objectstore::ObjectID managedObjectIDForURIRepresentation(const QUrl &uri);

    // --- For callers outside the program.

    // The store the set-up operations below opened last.
    static StorePtr defaultPersistentStore();
    static void setDefaultPersistentStore(const StorePtr &store);

    enum class Directory { Documents, ApplicationSupport };
    // The user's folder of that kind (the per-user data folder stands in for
    // Application Support), "~" expanded.
    static QString directory(Directory directory);
    static QString applicationDocumentsDirectory();
    // The per-user data folder followed by the bundle's name.
    static QString applicationLibraryDirectory();
    // The first of <documents>/<name> and <application library>/<name> that
    // exists, else the latter.
    static QUrl urlForStoreName(const QString &storeFileName);
    // urlForStoreName("QW_CoreDataStore.sqlite").
    static QUrl defaultLocalStoreUrl();

    // The fallback store: "QW_CoreDataStore.sqlite" at defaultLocalStoreUrl().
    static StorePtr newPersistentStoreCoordinator();
    // Makes the folder the store file goes in, with the folders above it.
    static bool createPathToStoreFileIfNeccessary(const QUrl &storeUrl);
    // Opens (creating when missing) the store at a file URL, or at
    // urlForStoreName() of a bare name, over the default model, and makes it
    // the default store. A store already open on that file is handed out
    // again: two on one file would hand out the same record keys. Null, with
    // the reason logged, when it cannot be opened.
    static StorePtr setupSqliteStoreNamed(const QString &storeNameOrUrl, const StoreOptions &options = {});
    static StorePtr coordinatorWithSqliteStoreNamed(const QString &storeNameOrUrl, const StoreOptions &options = {});
    // A coordinator over the given store's file: the store itself.
    static StorePtr coordinatorWithPersitentStore(const StorePtr &store);
    static StorePtr setupAutoMigratingSqliteStoreNamed(const QString &storeNameOrUrl);
    // When the store cannot be opened, tries once more half a second later
    // on the main queue, making it the default store then; null until then.
    static StorePtr coordinatorWithAutoMigratingSqliteStoreNamed(const QString &storeNameOrUrl);
    // A store of the default model that lasts as long as it is held: its file
    // lies in a private temporary folder removed with it.
    static StorePtr coordinatorWithInMemoryStore();
    static StorePtr addInMemoryStore();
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
    // As saveDataWithBlockInBackground (below), returning after the child's
    // save. A block the caller then queues on the main queue runs after the
    // default context's save. On the main thread the block gets the default
    // context, whose save is queued.
    static void saveDataWithBlockInBackgroundAndWait(const ContextBlock &block);
    // A new child of the default context, saved, then the default context
    // saved, waiting for both: true only when everything reached the store.
    // For work that may only go on once its records are stored (an import
    // deletes moved sources after it). Not on the main thread.
    static bool saveDataWithBlockInBackgroundAndStore(const ContextBlock &block);
    // A new context straight on the store, on a thread that must not wait
    // for the main queue: it reads only what was saved, and its save is
    // taken into the default context later, on the main queue. False when
    // the save failed. Not on the main thread.
    static void lookupWithBlockInStore(const ContextBlock &block);
    static bool saveDataWithBlockInStore(const ContextBlock &block);

    // --- For callers outside the program.

    // A new child of the default context on its queue, then the child's save
    // (its changes reach the default context) and a save of the default
    // context queued on the main queue; returns at once.
    static void saveDataWithBlockInBackground(ContextBlock block);
    // A new context on the default store, saved; its changes are merged into
    // the default context.
    static void saveDataWithBlockAndWait(const ContextBlock &block);
    // On the main thread the default context; elsewhere a new context whose
    // save the default context merges. Saved only when the block changed
    // something; failures go to `handler`.
    static void saveDataWithBlockErrorHandler(const ContextBlock &block, const SaveErrorHandler &handler);

    // A save as above, run from the background save queue; completions are
    // queued on the main queue.
    static void saveDataInBackgroundWithBlock(ContextBlock block);
    static void saveDataInBackgroundWithBlockCompletion(ContextBlock block, platform::dispatch::Block completion);
    static void saveDataInBackgroundWithBlockCompletionErrorHandler(
        ContextBlock block, platform::dispatch::Block completion, SaveErrorHandler handler);
    // Releases the background save queue.
    static void cleanUp();
};

/*
 * Keeps the process-wide default object model and default persistent store behind one mutex, and
 * opens SQLite-backed stores for the helper classes. A store name resolves to a path, preferring
 * an existing file in the documents folder and otherwise the application-support folder under the
 * bundle name. The store's folder is created before the store is opened. Stores opened by path are
 * remembered weakly, so a second request for the same file gets the store someone still holds
 * instead of a second one. Setting up a named store also makes it the default store. In-memory
 * stores are SQLite files in a private temporary folder that lives as long as the returned
 * pointer.
 */
#include "database/DBModel.h"
#include "database/QWCoreDataAction.h"

#include "logger/Logger.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <mutex>

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;

namespace {

const QString logTag = QStringLiteral("DataBase");
const QString fallbackStoreName = QStringLiteral("QW_CoreDataStore.sqlite");
const QString bundleName = QStringLiteral("Paperloft 2");

// One instance shared by every helper; each shown read or write of its fields takes `mutex`.
struct StoreDefaults {
    std::mutex mutex;
    ModelPtr model;
    StorePtr store;
    // The stores the set-up operations opened, by file, while someone holds them.
    std::map<QString, std::weak_ptr<PersistentStore>> openByPath;
};

// Never destroyed, like the default context and store.
StoreDefaults &storeDefaults()
{
    // Function-local static initialisation runs once even when several threads call this at the
    // same time.
    static StoreDefaults *shared = new StoreDefaults;
    return *shared;
}

// The built-in model of that name; the name may carry the compiled model's
// extension, as callers used to name model files.
ModelPtr builtInModelNamed(const QString &name)
{
    const ModelPtr library = DBModel();
    // chopped(5) drops the five characters of ".momd", so "X.momd" is matched as "X"; any name
    // other than the built-in model's gives nullptr.
    const QString bare = name.endsWith(QLatin1String(".momd")) ? name.chopped(5) : name;
    return bare == library->name() ? library : nullptr;
}

QString storePathOf(const QString &storeNameOrUrl)
{
    // A string that parses as a file: URL is used as its local path; anything else, such as a bare
    // file name, goes through urlForStoreName.
    const QUrl url(storeNameOrUrl);
    if (url.isLocalFile())
        return url.toLocalFile();
    return QWStoreHelper::urlForStoreName(storeNameOrUrl).toLocalFile();
}

// A store of the default model open on `path`, the one already open there
// when there is one.
StorePtr openStoreAt(const QString &path)
{
    // Keyed by absolute path so that different spellings of one file share an entry.
    const QString key = QFileInfo(path).absoluteFilePath();
    // A default store already open on this file is returned as is and not added to the map.
    if (const StorePtr library = QWStoreHelper::defaultStoreCoordinator();
        library && QFileInfo(library->path()).absoluteFilePath() == key)
        return library;
    // Fetched before locking: defaultManagedObjectModel locks the same non-recursive std::mutex,
    // so calling it under the lock would deadlock.
    const ModelPtr model = QWModelHelper::defaultManagedObjectModel();
    StoreDefaults &defaults = storeDefaults();
    std::lock_guard lock(defaults.mutex);
    // operator[] inserts an empty weak pointer for a new key, and lock() gives null both for that
    // and for a store every holder has released; either way a fresh store is opened.
    if (StorePtr open = defaults.openByPath[key].lock())
        return open;
    // Opened while the lock is held, so two threads asking for one file cannot both open it.
    PersistentStore::OpenResult opened = PersistentStore::open(model, key, PersistentStore::OpenMode::CreateIfMissing);
    if (!opened.store) {
        LogMessage(logTag, 0, QStringLiteral("Cannot open the store %@: %@"), key, opened.error);
        return nullptr;
    }
    // Only a weak reference is kept: the store closes when its last holder drops it, and the
    // expired entry stays in the map until reused.
    defaults.openByPath[key] = opened.store;
    return opened.store;
}

// Holds an in-memory store and the private folder of its file, removed
// after the store has closed.
struct TemporaryStore {
    // QTemporaryDir replaces the trailing XXXXXX of the template with random characters.
    explicit TemporaryStore(const QString &folderTemplate)
        : folder(folderTemplate)
    {
    }
    QTemporaryDir folder;
    StorePtr store;
    // The store is released before the QTemporaryDir member removes the folder holding its file.
    ~TemporaryStore() { store.reset(); }
};

} // namespace

// ---------------------------------------------------------------- models

ModelPtr QWModelHelper::defaultManagedObjectModel()
{
    StoreDefaults &defaults = storeDefaults();
    std::lock_guard lock(defaults.mutex);
    // A model set earlier through setDefaultManagedObjectModel is kept; after setting nullptr, the
    // next call builds a fresh one.
    if (!defaults.model)
        defaults.model = newManagedObjectModel();
    return defaults.model;
}

void QWModelHelper::setDefaultManagedObjectModel(const ModelPtr &model)
{
    StoreDefaults &defaults = storeDefaults();
    std::lock_guard lock(defaults.mutex);
    defaults.model = model;
}

ModelPtr QWModelHelper::newManagedObjectModel()
{
    return DBModel();
}

ModelPtr QWModelHelper::newManagedObjectModelNamed(const QString &nameWithExtension)
{
    return builtInModelNamed(nameWithExtension);
}

ModelPtr QWModelHelper::managedObjectModelNamed(const QString &nameWithExtension)
{
    return newManagedObjectModelNamed(nameWithExtension);
}

ModelPtr QWModelHelper::newModelNamed(const QString &modelName, const QString &bundleName)
{
    // The bundle is ignored, so only the built-in model can be found.
    Q_UNUSED(bundleName);
    return builtInModelNamed(modelName);
}

// ---------------------------------------------------------------- stores

StorePtr QWStoreHelper::defaultPersistentStore()
{
    StoreDefaults &defaults = storeDefaults();
    std::lock_guard lock(defaults.mutex);
    return defaults.store;
}

void QWStoreHelper::setDefaultPersistentStore(const StorePtr &store)
{
    StoreDefaults &defaults = storeDefaults();
    std::lock_guard lock(defaults.mutex);
    defaults.store = store;
}

QString QWStoreHelper::directory(Directory directory)
{
    // Any value other than Documents yields application support.
    const QString path
        = directory == Directory::Documents ? platform::paths::documents() : platform::paths::applicationSupport();
    return platform::paths::expandTilde(path);
}

QString QWStoreHelper::applicationDocumentsDirectory()
{
    return directory(Directory::Documents);
}

QString QWStoreHelper::applicationLibraryDirectory()
{
    return directory(Directory::ApplicationSupport) + QLatin1Char('/') + bundleName;
}

QUrl QWStoreHelper::urlForStoreName(const QString &storeFileName)
{
    // Documents is used only when the file already exists there, so a new store always goes under
    // the library folder.
    const QString inDocuments = applicationDocumentsDirectory() + QLatin1Char('/') + storeFileName;
    if (QFileInfo::exists(inDocuments))
        return QUrl::fromLocalFile(inDocuments);
    return QUrl::fromLocalFile(applicationLibraryDirectory() + QLatin1Char('/') + storeFileName);
}

QUrl QWStoreHelper::defaultLocalStoreUrl()
{
    return urlForStoreName(fallbackStoreName);
}

StorePtr QWStoreHelper::newPersistentStoreCoordinator()
{
    return coordinatorWithSqliteStoreNamed(fallbackStoreName);
}

bool QWStoreHelper::createPathToStoreFileIfNeccessary(const QUrl &storeUrl)
{
    // mkpath also returns true when the folder already exists.
    return QDir().mkpath(QFileInfo(storeUrl.toLocalFile()).absolutePath());
}

StorePtr QWStoreHelper::setupSqliteStoreNamed(const QString &storeNameOrUrl, const StoreOptions &options)
{
    // The options are ignored, so the auto-migrating setup opens the same way as the plain one.
    Q_UNUSED(options);
    const QString path = storePathOf(storeNameOrUrl);
    if (path.isEmpty() || !createPathToStoreFileIfNeccessary(QUrl::fromLocalFile(path))) {
        LogMessage(logTag, 0, QStringLiteral("Cannot make the folder of the store %@"), storeNameOrUrl);
        return nullptr;
    }
    StorePtr store = openStoreAt(path);
    // A failed open leaves the previous default store in place.
    if (store)
        setDefaultPersistentStore(store);
    return store;
}

StorePtr QWStoreHelper::coordinatorWithSqliteStoreNamed(const QString &storeNameOrUrl, const StoreOptions &options)
{
    return setupSqliteStoreNamed(storeNameOrUrl, options);
}

StorePtr QWStoreHelper::coordinatorWithPersitentStore(const StorePtr &store)
{
    return store;
}

StorePtr QWStoreHelper::setupAutoMigratingSqliteStoreNamed(const QString &storeNameOrUrl)
{
    return setupSqliteStoreNamed(storeNameOrUrl, StoreOptions {true, true});
}

StorePtr QWStoreHelper::coordinatorWithAutoMigratingSqliteStoreNamed(const QString &storeNameOrUrl)
{
    if (StorePtr store = setupAutoMigratingSqliteStoreNamed(storeNameOrUrl))
        return store;
    // After a failure, one retry runs 500 ms later on the main queue. On success it only becomes
    // the default store; this call still returns nullptr.
    dispatch::after(std::chrono::milliseconds(500), dispatch::mainQueue(),
        [storeNameOrUrl] { setupAutoMigratingSqliteStoreNamed(storeNameOrUrl); });
    return nullptr;
}

StorePtr QWStoreHelper::coordinatorWithInMemoryStore()
{
    return addInMemoryStore();
}

StorePtr QWStoreHelper::addInMemoryStore()
{
    const QString temporary = platform::paths::temporaryFolder();
    if (temporary.isEmpty()) {
        LogMessage(logTag, 0, QStringLiteral("No private temporary folder for an in-memory store"));
        return nullptr;
    }
    auto holder = std::make_shared<TemporaryStore>(temporary + QStringLiteral("/store-XXXXXX"));
    if (!holder->folder.isValid()) {
        LogMessage(logTag, 0, QStringLiteral("Cannot make a folder for an in-memory store"));
        return nullptr;
    }
    // The store is a file created inside the temporary folder, opened with the default model.
    PersistentStore::OpenResult opened = PersistentStore::open(QWModelHelper::defaultManagedObjectModel(),
        holder->folder.filePath(QStringLiteral("memory.sqlite")), PersistentStore::OpenMode::CreateIfMissing);
    if (!opened.store) {
        LogMessage(logTag, 0, QStringLiteral("Cannot open an in-memory store: %@"), opened.error);
        return nullptr;
    }
    holder->store = std::move(opened.store);
    PersistentStore *store = holder->store.get();
    // Aliasing constructor: the pointer points at the store but shares ownership of the holder, so
    // the folder lasts until the last copy goes.
    return StorePtr(std::move(holder), store);
}

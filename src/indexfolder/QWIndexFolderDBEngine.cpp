/*
 * Keeps one shared engine for the watched-folder store. On first use it upgrades an older store
 * file in place, opens it with the model built here, and deletes records marked removed. Blocks
 * passed to saveDataWithBlock or lookupWithBlock run on the main context when called on the main
 * thread; on any other thread they run on a new private-queue worker whose saves are merged into
 * the main context. When the library folder is missing or the store cannot be upgraded or opened,
 * store_ and mainContext_ stay empty, and every later call does nothing or returns empty or zero.
 */
#include "indexfolder/QWIndexFolderDBEngine.h"

#include "database/DBHelper.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/objectstore/Schema.h"
#include "support/SQLiteDataBase.h"

#include <QDir>
#include <QFileInfo>

using namespace platform::objectstore;
namespace dispatch = platform::dispatch;
using ContextPtr = std::shared_ptr<ManagedObjectContext>;

namespace {

// A function-local static, so the engine is created on first use rather than at load time;
// sharedEngineMutex guards both creation and resetForTesting.
std::unique_ptr<QWIndexFolderDBEngine> &sharedEngine()
{
    static std::unique_ptr<QWIndexFolderDBEngine> engine;
    return engine;
}

std::mutex &sharedEngineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Turns a Latin-1 name into an attribute description, passing name, type, value and index flag in
// that order; only isRemove gives a value, false.
AttributeDescription attribute(const char *name, AttributeType type, bool indexed = false, QVariant value = {})
{
    return {QString::fromLatin1(name), type, std::move(value), indexed};
}

// Version 2 remembers each file's size and exact times.
constexpr int kModelVersion = 2;
// The model and upgradeStore both read this list, so the columns a new store gets are the ones a
// version-1 store gains.
const char *const kAddedInVersion2[] = {"fileSize", "modificationNanoseconds", "birthNanoseconds"};

// Indexed columns are folder, folderID, fileID, uuid and isRemove on IFFileItem, and path on
// IFFolderItem; the queries in the snapshot code filter on folder, fileID, uuid and isRemove.
std::shared_ptr<Model> makeModel()
{
    auto model = std::make_shared<Model>(QStringLiteral("IndexFolderModel"), kModelVersion);
    std::vector<AttributeDescription> fileAttributes {attribute("folder", AttributeType::String, true),
        attribute("fileName", AttributeType::String), attribute("folderID", AttributeType::Integer64, true),
        attribute("date", AttributeType::Date), attribute("fileID", AttributeType::Integer64, true),
        attribute("device", AttributeType::Integer64), attribute("uuid", AttributeType::Integer64, true),
        attribute("isRemove", AttributeType::Boolean, true, false)};
    for (const char *name : kAddedInVersion2)
        fileAttributes.push_back(attribute(name, AttributeType::Integer64));
    model->addEntity({QStringLiteral("IFFileItem"), {}, std::move(fileAttributes), {}});
    model->addEntity({QStringLiteral("IFFolderItem"), {},
        {attribute("path", AttributeType::String, true), attribute("folderID", AttributeType::Integer64)}, {}});
    return model;
}

// A store of version 1 gains the columns of version 2, empty: its records
// are told apart by whole second and inode until a sync finds each file
// unchanged and fills them in. One transaction, so a store is either of
// one version or of the other. A store made before files were looked up by
// inode in every watched folder gains that index. A file of another kind
// is left for the opening to refuse.
bool upgradeStore(const QString &path, QString *error)
{
    // No file yet means nothing to upgrade, since opening creates the store at the current
    // version.
    if (!QFileInfo::exists(path))
        return true;
    SQLiteDataBase store(path);
    if (!store.connect()) {
        *error = store.lastErrorMessage();
        return false;
    }
    // Two scalar subqueries in one SELECT give one row even when a key is missing, with that
    // column null instead of no row at all.
    const auto version
        = store.queryBySQL(QStringLiteral("SELECT (SELECT value FROM z_metadata WHERE key = 'modelName'), "
                                          "(SELECT value FROM z_metadata WHERE key = 'modelVersion')"));
    // A file of another model, or one without metadata, is left for PersistentStore::open to
    // judge.
    if (!version || version->isEmpty() || version->first().value(0).toString() != QLatin1String("IndexFolderModel"))
        return true;
    const QString found = version->first().value(1).toString();
    // Any other version, such as "3", is not touched here.
    if (found != QLatin1String("1") && found != QString::number(kModelVersion))
        return true;
    const QString table = schema::tableName(*IndexFolderModel(), QStringLiteral("IFFileItem"));
    // All statements are joined with ';' and sent in a single execSQL call. For version "1" this
    // gives seven: BEGIN, three ALTER TABLE, the metadata UPDATE to '2', CREATE INDEX and COMMIT.
    // For version 2 only the index statement runs between BEGIN and COMMIT.
    QStringList statements {QStringLiteral("BEGIN")};
    if (found == QLatin1String("1")) {
        for (const char *name : kAddedInVersion2)
            statements.append(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER")
                                  .arg(table, schema::attributeColumn(QString::fromLatin1(name))));
        statements.append(
            QStringLiteral("UPDATE z_metadata SET value = '%1' WHERE key = 'modelVersion'").arg(kModelVersion));
    }
    const QString inode = schema::attributeColumn(QStringLiteral("fileID"));
    statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS i_%1_%2 ON %1 (%2)").arg(table, inode));
    statements.append(QStringLiteral("COMMIT"));
    if (store.execSQL(statements.join(QLatin1Char(';'))))
        return true;
    *error = store.lastErrorMessage();
    // Undoes whatever statements succeeded before the failure, so no added column stays without
    // the version change.
    store.execSQL(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

// Built once and shared by the engine, upgradeStore's table-name lookup and every open of the
// store.
std::shared_ptr<const Model> IndexFolderModel()
{
    static const std::shared_ptr<const Model> model = makeModel();
    return model;
}

QWIndexFolderDBEngine &QWIndexFolderDBEngine::IndexFolderDBEngine()
{
    // initData runs while the lock is held, so a second caller waits until the first engine is
    // fully set up. The engine is returned even when its setup failed.
    std::lock_guard lock(sharedEngineMutex());
    std::unique_ptr<QWIndexFolderDBEngine> &engine = sharedEngine();
    if (!engine) {
        engine.reset(new QWIndexFolderDBEngine());
        engine->initData();
    }
    return *engine;
}

void QWIndexFolderDBEngine::resetForTesting()
{
    std::lock_guard lock(sharedEngineMutex());
    sharedEngine().reset();
}

QWIndexFolderDBEngine::QWIndexFolderDBEngine() = default;
QWIndexFolderDBEngine::~QWIndexFolderDBEngine() = default;

void QWIndexFolderDBEngine::initData()
{
    const QString library = DBHelper::libraryFolder();
    const QString folder = platform::format(QStringLiteral("%@/Index"), library);
    // An empty library path or a failed mkpath returns before storePath_ is set, and the engine
    // stays unopened.
    if (library.isEmpty() || !QDir().mkpath(folder)) {
        LogMessage(QStringLiteral("main"), 0, QStringLiteral("create .index folder lost!"));
        return;
    }
    storePath_ = platform::format(QStringLiteral("%@/indexFolder.db"), folder);
    // The upgrade runs before opening, so the open sees the file at its current version.
    if (QString error; !upgradeStore(storePath_, &error)) {
        LogMessage(QStringLiteral("main"), 0, QStringLiteral("cannot upgrade indexFolder.db: %@"), error);
        return;
    }
    // An existing store that cannot be opened is left as it is: it is never
    // replaced by an empty one.
    PersistentStore::OpenResult opened
        = PersistentStore::open(IndexFolderModel(), storePath_, PersistentStore::OpenMode::CreateIfMissing);
    if (!opened.store) {
        LogMessage(QStringLiteral("main"), 0, QStringLiteral("init indexFolder.db error: %@"), opened.error);
        return;
    }
    store_ = std::move(opened.store);
    // A main-queue context for the main thread and for calls that pass no context; it exists only
    // once store_ does.
    mainContext_ = ManagedObjectContext::create(ConcurrencyType::MainQueue, store_);
    // Runs once per engine, synchronously, before any caller gets the engine.
    progressNeedRemoveRecord();
}

// Records of files that earlier syncs found gone are dropped at start.
void QWIndexFolderDBEngine::progressNeedRemoveRecord()
{
    const ContextPtr worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store_);
    worker->performAndWait([&] {
        FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("IFFileItem"));
        request.predicate = Predicate::parse(QStringLiteral("isRemove == YES")).predicate;
        worker->executeBatchDelete(request);
    });
}

void QWIndexFolderDBEngine::saveDataWithBlock(const ContextBlock &block, const ErrorHandler &errorHandler)
{
    runWithContext(block, true, errorHandler);
}

void QWIndexFolderDBEngine::lookupWithBlock(const ContextBlock &block)
{
    runWithContext(block, false, {});
}

void QWIndexFolderDBEngine::runWithContext(const ContextBlock &block, bool save, const ErrorHandler &errorHandler)
{
    if (!store_)
        return;
    // Saves only when asked and only when the block left changes. An error reaches errorHandler
    // when one is given and is dropped otherwise.
    auto runAndSave = [&](ManagedObjectContext &context) {
        block(context);
        QString error;
        if (save && context.hasChanges() && !context.save(&error) && errorHandler)
            errorHandler(error);
    };
    // On the main thread the block runs at once on the main context, with no worker and no merge.
    if (dispatch::isMainThread()) {
        runAndSave(*mainContext_);
        return;
    }
    const ContextPtr worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store_);
    // The main context takes in what the worker saved, on the main thread;
    // the worker never waits for it.
    const std::weak_ptr<ManagedObjectContext> main = mainContext_;
    // The closure holds only a weak reference, so it does not keep the main context alive by
    // itself.
    const auto token = mergeSavesOnMainQueue(worker.get(), [main] { return main.lock(); });
    worker->performAndWait([&] { runAndSave(*worker); });
    // Each worker's observer lasts only for its one block, so observers do not pile up across
    // calls.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void QWIndexFolderDBEngine::save()
{
    if (!mainContext_)
        return;
    // The save runs on the main context's own queue, and its error is only logged.
    mainContext_->performAndWait([this] {
        QString error;
        if (mainContext_->hasChanges() && !mainContext_->save(&error))
            LogMessage(QStringLiteral("Index Folder DataBase"), 0, QStringLiteral("DataBase Save Error: %@"), error);
    });
}

ManagedObjectContext *QWIndexFolderDBEngine::contextOrMain(ManagedObjectContext *context)
{
    // Null falls back to the main context, which is itself null when the store never opened. The
    // helpers below then return empty, zero or null.
    return context ? context : mainContext_.get();
}

std::vector<ManagedObjectPtr> QWIndexFolderDBEngine::queryRecordByName(const QString &entityName,
    const PredicatePtr &predicate, const std::optional<SortDescriptor> &sort, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context);
    if (!target)
        return {};
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
    request.predicate = predicate;
    if (sort)
        request.sortDescriptors = {*sort};
    FetchResult result;
    // On a failed fetch the error is logged and whatever result.objects holds is returned.
    target->performAndWait([&] { result = target->executeFetchRequest(request); });
    if (!result.ok())
        LogMessage(QStringLiteral("IndexFolder"), 0, QStringLiteral("cannot fetch %@: %@"), entityName, result.error);
    return result.objects;
}

qint64 QWIndexFolderDBEngine::countByObject(
    const QString &entityName, const PredicatePtr &predicate, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context);
    if (!target)
        return 0;
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(entityName);
    request.predicate = predicate;
    qint64 count = 0;
    QString error;
    target->performAndWait([&] { count = target->countForFetchRequest(request, &error); });
    // A negative count marks failure, which is logged and then reported as 0, so callers cannot
    // tell a failed count from an empty one.
    if (count < 0) {
        LogMessage(QStringLiteral("IndexFolder"), 0, QStringLiteral("cannot count %@: %@"), entityName, error);
        return 0;
    }
    return count;
}

ManagedObjectPtr QWIndexFolderDBEngine::createNewRecordByName(const QString &entityName, ManagedObjectContext *context)
{
    ManagedObjectContext *target = contextOrMain(context);
    // The object is only inserted into the context; it reaches the file when that context is
    // saved.
    return target ? target->insertNewObjectForEntityForName(entityName) : nullptr;
}

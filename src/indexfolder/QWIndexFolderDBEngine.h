#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The store beside the library that remembers which documents and folders
// the watched-folder sync has already seen ("Index/indexFolder.db" in the
// library folder): "IFFileItem" (folder, fileName, folderID, date, fileID,
// device, uuid, isRemove, fileSize, modificationNanoseconds,
// birthNanoseconds) and "IFFolderItem" (path, folderID).
class QWIndexFolderDBEngine {
public:
    using ContextBlock = std::function<void(platform::objectstore::ManagedObjectContext &context)>;
    using ErrorHandler = std::function<void(const QString &error)>;

    // The shared store, opened on first use over the current library folder.
    static QWIndexFolderDBEngine &IndexFolderDBEngine();
    // Closes the shared store so that the next use opens it afresh. For tests.
    static void resetForTesting();
    ~QWIndexFolderDBEngine();
    QWIndexFolderDBEngine(const QWIndexFolderDBEngine &) = delete;
    QWIndexFolderDBEngine &operator=(const QWIndexFolderDBEngine &) = delete;

    // False when the store could not be opened: then nothing may be synced,
    // since every watched file would look new.
    bool isOpen() const { return store_ != nullptr; }
    QString storePath() const { return storePath_; }

    // The main context on the main thread; elsewhere a fresh context whose
    // saves the main context takes in on the main thread. Saved when the
    // block changed something; a failed save goes to `errorHandler`.
    void saveDataWithBlock(const ContextBlock &block, const ErrorHandler &errorHandler = {});
    // The same without saving.
    void lookupWithBlock(const ContextBlock &block);
    // Saves the main context when it has changes; a failure is logged and
    // the changes stay for the next save.
    void save();

    // Run on the context's own queue; nil context: the main context. Empty
    // (or 0) with a logged reason when the store is not open or the request
    // cannot run.
    std::vector<platform::objectstore::ManagedObjectPtr> queryRecordByName(const QString &entityName,
        const platform::objectstore::PredicatePtr &predicate,
        const std::optional<platform::objectstore::SortDescriptor> &sort,
        platform::objectstore::ManagedObjectContext *context);
    qint64 countByObject(const QString &entityName, const platform::objectstore::PredicatePtr &predicate,
        platform::objectstore::ManagedObjectContext *context);
    platform::objectstore::ManagedObjectPtr createNewRecordByName(
        const QString &entityName, platform::objectstore::ManagedObjectContext *context);

    std::shared_ptr<platform::objectstore::ManagedObjectContext> mainContext() const { return mainContext_; }
    std::shared_ptr<platform::objectstore::PersistentStore> coordinator() const { return store_; }

private:
    QWIndexFolderDBEngine();
    void initData();
    void progressNeedRemoveRecord();
    void runWithContext(const ContextBlock &block, bool save, const ErrorHandler &errorHandler);
    platform::objectstore::ManagedObjectContext *contextOrMain(platform::objectstore::ManagedObjectContext *context);

    QString storePath_;
    std::shared_ptr<platform::objectstore::PersistentStore> store_;
    std::shared_ptr<platform::objectstore::ManagedObjectContext> mainContext_;
};

// The model of the watched-folder store.
std::shared_ptr<const platform::objectstore::Model> IndexFolderModel();

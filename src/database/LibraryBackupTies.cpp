#include "database/LibraryBackupTies.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "metadata/FileMetaBackup.h"
#include "platform/objectstore/ChangeSet.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStore.h"

using namespace platform::objectstore;

namespace {

const QString kDocumentEntity = QStringLiteral("DBFileInfo");

QStringList deletedDocumentsOf(const platform::Notification &notification)
{
    QStringList documents;
    for (const ObjectID &deleted : ChangeSet::fromNotification(notification).deleted) {
        if (deleted.entity == kDocumentEntity)
            documents.append(deleted.uriString());
    }
    return documents;
}

} // namespace

LibraryBackupTies::LibraryBackupTies(const StorePtr &store)
    : queue_(platform::dispatch::createSerialQueue(QStringLiteral("com.quenwick.paperloft2.backupties")))
{
    const platform::dispatch::QueuePtr queue = queue_;
    leavingObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        nullptr, ManagedObjectContextDidSaveNotification, [queue](const platform::Notification &notification) {
            const QStringList documents = deletedDocumentsOf(notification);
            if (!documents.isEmpty())
                queue->async([documents] { FileMetaBackup::documentsLeft(documents); });
        });
    tellLibraryOpened(store);
}

LibraryBackupTies::~LibraryBackupTies()
{
    platform::NotificationCenter::defaultCenter().removeObserver(leavingObserver_);
    // What was told is heard before the library that told it goes.
    queue_->sync([] {});
}

// Read on a context of its own, off the interface thread. Documents flagged
// for the purge at start are left out: their deletion is told as it is saved.
// The read names the library's store, so that while it runs only this
// library's ties decide.
void LibraryBackupTies::tellLibraryOpened(const StorePtr &store)
{
    FileMetaBackup::libraryOpening(store ? store->identifier() : QString());
    queue_->async([store] {
        const ContextPtr reader = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, store);
        QList<FileMetaBackup::LibraryDocument> documents;
        bool read = false;
        reader->performAndWait([&] {
            const FetchResult found
                = reader->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(kDocumentEntity));
            read = found.ok();
            for (const ManagedObjectPtr &object : found.objects) {
                const auto *file = dynamic_cast<const DBFileInfo *>(object.get());
                if (file && !(file->isTrash() && file->isNeedDelete()))
                    documents.append({DBHelper::CombinFileAbsolutePath(file), file->objectID().uriString()});
            }
        });
        if (read)
            FileMetaBackup::libraryOpened(documents);
    });
}

#include "database/FileTagWriter.h"

#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QUrl>

using platform::objectstore::ObjectID;

namespace {

const QString logTag = QStringLiteral("FileTagWriter");
// The documents read from the store at once, just before their files are
// written: one context and its look-ups serve a chunk, and a cancel waits
// for no more than one file.
constexpr size_t kChunk = 200;

void logJournalError(const QString &error)
{
    if (!error.isEmpty())
        LogMessage(logTag, 0, QStringLiteral("the journal of unwritten file tags: %@"), error);
}

// The tags each document's file is to carry as the store holds them now;
// none for a document that is gone. On the calling (writer) thread.
std::vector<std::optional<FileTags>> storedTags(const std::vector<ObjectID> &documents)
{
    std::vector<std::optional<FileTags>> tags(documents.size());
    const StorePtr store = QWStoreHelper::defaultStoreCoordinator();
    if (!store)
        return tags;
    const auto context = platform::objectstore::ManagedObjectContext::create(
        platform::objectstore::ConcurrencyType::PrivateQueue, store);
    context->performAndWait([&] {
        for (size_t index = 0; index < documents.size(); ++index) {
            const auto document = recordCast<DBFileInfo>(context->existingObjectWithID(documents[index]));
            if (document)
                tags[index] = DBHelper::fileTagsOf(document.get());
        }
    });
    return tags;
}

} // namespace

// The documents whose files are owed their tags, kept in a file beside the
// library until they are written: a run cancelled, or cut off by a quit or
// a crash, leaves them for the next start.
struct FileTagWriter::Journal {
    std::mutex mutex;
    std::unique_ptr<platform::LineJournal> file;
    QSet<QString> owed; // document URIs
    // Counted apart from the mutex: the window queues chunks without ever
    // waiting for the writer's work on the journal file.
    std::atomic<int> chunksQueued = 0;

    void expectChunks(int chunks) { chunksQueued += chunks; }

    void owe(const std::vector<ObjectID> &documents)
    {
        std::lock_guard guard(mutex);
        QStringList added;
        for (const ObjectID &document : documents) {
            const QString uri = document.uriString();
            if (!owed.contains(uri)) {
                owed.insert(uri);
                added.append(uri);
            }
        }
        QString error;
        if (!added.isEmpty() && openLocked() && !file->append(added, &error))
            logJournalError(error);
    }

    void paid(const ObjectID &document)
    {
        std::lock_guard guard(mutex);
        owed.remove(document.uriString());
    }

    // After each chunk: once nothing is queued, the journal keeps exactly
    // the documents still owed (those of cancelled runs).
    void chunkEnded()
    {
        if (--chunksQueued > 0)
            return;
        std::lock_guard guard(mutex);
        if (!file)
            return;
        QString error;
        if (!file->clear(&error) || (!owed.isEmpty() && !file->append(owed.values(), &error)))
            logJournalError(error);
    }

    bool openLocked()
    {
        if (!file)
            file = std::make_unique<platform::LineJournal>(journalPath(DBHelper::libraryFolder()));
        return true;
    }
};

FileTagWriter::FileTagWriter()
    : journal_(std::make_unique<Journal>())
    , queue_(platform::dispatch::createSerialQueue(QStringLiteral("FileTagWriter")))
{
}

FileTagWriter::~FileTagWriter()
{
    waitUntilWritten();
}

QString FileTagWriter::journalPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.file-tags-journal");
}

void FileTagWriter::write(const std::vector<ObjectID> &documents)
{
    // A failed write is logged by the user-tag writer; the record keeps its
    // tags and the next change of them writes the file again.
    queueRun(documents, std::make_shared<FileTagBatch>());
}

void FileTagWriter::waitUntilWritten()
{
    queue_->sync([] {});
}

QStringList FileTagBatch::refusedPaths() const
{
    std::lock_guard guard(lock_);
    return refused_;
}

std::shared_ptr<FileTagBatch> FileTagWriter::writeBatch(const std::vector<ObjectID> &documents)
{
    auto batch = std::make_shared<FileTagBatch>();
    queueRun(documents, batch);
    return batch;
}

std::shared_ptr<FileTagBatch> FileTagWriter::finishOwedWrites()
{
    QString error;
    const QStringList uris = platform::LineJournal::read(journalPath(DBHelper::libraryFolder()), &error);
    logJournalError(error);
    std::vector<ObjectID> documents;
    for (const QString &uri : uris) {
        const ObjectID document = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
        // An entry of another library or cut short by the crash is skipped.
        if (!document.isNull())
            documents.push_back(document);
    }
    if (documents.empty())
        return nullptr;
    LogMessage(logTag, 1, QStringLiteral("writing the tags an earlier run owed to %d files"), int(documents.size()));
    return writeBatch(documents);
}

void FileTagWriter::queueRun(std::vector<ObjectID> documents, const std::shared_ptr<FileTagBatch> &batch)
{
    batch->total_ = int(documents.size());
    const int chunks = int((documents.size() + kChunk - 1) / kChunk);
    if (chunks == 0)
        return;
    // Journaled on the writer's thread, ahead of the writes: the window
    // never waits for the journal of a long run.
    journal_->expectChunks(chunks);
    queue_->async([this, documents] { journal_->owe(documents); });
    for (size_t start = 0; start < documents.size(); start += kChunk) {
        std::vector<ObjectID> chunk(documents.begin() + qsizetype(start),
            documents.begin() + qsizetype(std::min(documents.size(), start + kChunk)));
        queue_->async([this, batch, chunk = std::move(chunk)] { writeChunk(chunk, batch); });
    }
}

void FileTagWriter::writeChunk(const std::vector<ObjectID> &documents, const std::shared_ptr<FileTagBatch> &batch)
{
    const std::vector<std::optional<FileTags>> tags
        = batch->cancelled_ ? std::vector<std::optional<FileTags>>() : storedTags(documents);
    for (size_t index = 0; index < documents.size(); ++index) {
        if (!batch->cancelled_) {
            if (tags[index] && !DBHelper::writeFileTags(*tags[index])) {
                std::lock_guard guard(batch->lock_);
                batch->refused_.append(tags[index]->path);
            }
            journal_->paid(documents[index]);
        }
        ++batch->done_;
    }
    journal_->chunkEnded();
}

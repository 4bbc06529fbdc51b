#include "database/FileTagWriter.h"

#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <map>

using platform::objectstore::ObjectID;

namespace {

const QString logTag = QStringLiteral("FileTagWriter");
// The documents read from the store at once, just before their files are
// written: one context and its look-ups serve a chunk, and a cancel waits
// for no more than one file.
constexpr size_t kChunk = 200;

std::atomic<bool> journalRefused {false};
// The chunks queued by every writer and not yet written.
std::atomic<int> chunksOwed {0};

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

QStringList urisOf(const std::vector<ObjectID> &documents)
{
    QStringList uris;
    uris.reserve(qsizetype(documents.size()));
    for (const ObjectID &document : documents)
        uris.append(document.uriString());
    return uris;
}

} // namespace

// The documents whose files are owed their tags, kept in a file beside the
// library until they are written: a run cancelled, or cut off by a quit or
// a crash, leaves them for the next start. One for each library, whichever
// writer or caller owes its files, so that no one rewrites the file without
// what another has journaled.
class FileTagJournal {
public:
    explicit FileTagJournal(const QString &path)
        : file_(path)
    {
    }

    static std::shared_ptr<FileTagJournal> of(const QString &libraryFolder)
    {
        static std::mutex registryLock;
        static std::map<QString, std::weak_ptr<FileTagJournal>> journals;
        const QString path = FileTagWriter::journalPath(libraryFolder);
        std::lock_guard guard(registryLock);
        std::weak_ptr<FileTagJournal> &known = journals[path];
        std::shared_ptr<FileTagJournal> journal = known.lock();
        if (!journal) {
            journal = std::make_shared<FileTagJournal>(path);
            known = journal;
        }
        return journal;
    }

    QString path() const { return file_.path(); }

    // Owes the documents once more, each run or hold of them counted, and
    // journals those not owed yet as one batch before returning; false
    // when they could not be journaled (they are owed all the same, until
    // let go).
    bool owe(const QStringList &documents, int chunks = 0)
    {
        std::lock_guard guard(mutex_);
        chunksQueued_ += chunks;
        QStringList added;
        for (const QString &document : documents) {
            if (!isOwedLocked(document))
                added.append(document);
            ++pending_[document];
            if (chunks > 0 && !owedRunTaken_)
                queuedBeforeOwedRun_.insert(document);
        }
        QString error = journalRefused ? QStringLiteral("cannot open the journal: refused for the test") : QString();
        if (error.isEmpty() && file_.append(added, &error))
            return true;
        logJournalError(error);
        return false;
    }

    // A hold of the documents was let go.
    void settle(const QStringList &documents)
    {
        std::lock_guard guard(mutex_);
        for (const QString &document : documents)
            dropPendingLocked(document);
        if (chunksQueued_ == 0)
            rewriteLocked();
    }
    // A run wrote the document's file: nothing of it is owed any more, not
    // even what a cancelled run left.
    void paid(const ObjectID &document)
    {
        std::lock_guard guard(mutex_);
        const QString uri = document.uriString();
        leftOver_.remove(uri);
        dropPendingLocked(uri);
    }
    // A cancelled run skipped the document's file, which stays owed until a
    // later run writes it, or the next start.
    void skipped(const ObjectID &document)
    {
        std::lock_guard guard(mutex_);
        const QString uri = document.uriString();
        leftOver_.insert(uri);
        queuedBeforeOwedRun_.remove(uri);
        dropPendingLocked(uri);
    }

    // The documents an earlier run owed that no run of this one has queued:
    // a run queued their writes after their last change, and a second
    // write would only repeat it. Asked once, by the run of the owed writes.
    QStringList notQueuedYet(const QStringList &owed)
    {
        std::lock_guard guard(mutex_);
        owedRunTaken_ = true;
        QStringList left;
        for (const QString &document : owed) {
            if (!queuedBeforeOwedRun_.contains(document))
                left.append(document);
        }
        queuedBeforeOwedRun_.clear();
        return left;
    }

    // After each chunk: once nothing is queued, the journal keeps exactly
    // the documents still owed (those of cancelled runs and of holds).
    void chunkEnded()
    {
        std::lock_guard guard(mutex_);
        if (--chunksQueued_ == 0)
            rewriteLocked();
    }

private:
    bool isOwedLocked(const QString &document) const
    {
        return pending_.contains(document) || leftOver_.contains(document);
    }

    void dropPendingLocked(const QString &document)
    {
        const auto found = pending_.find(document);
        if (found != pending_.end() && --found.value() == 0)
            pending_.erase(found);
        stale_ = stale_ || !isOwedLocked(document);
    }

    // In one step, emptied or replaced whole: a kill never finds it without
    // what is still owed.
    void rewriteLocked()
    {
        if (!stale_)
            return;
        QSet<QString> owed = leftOver_;
        for (auto pending = pending_.cbegin(); pending != pending_.cend(); ++pending)
            owed.insert(pending.key());
        QString error;
        const bool rewritten = owed.isEmpty() ? file_.clear(&error) : file_.replace(owed.values(), &error);
        if (rewritten)
            stale_ = false;
        else
            logJournalError(error);
    }

    std::mutex mutex_;
    platform::LineJournal file_;
    // Document URIs: the runs queued and holds owing each, and what
    // cancelled runs left.
    QHash<QString, int> pending_;
    QSet<QString> leftOver_;
    bool stale_ = false; // the file still names documents no longer owed
    int chunksQueued_ = 0;
    // The documents runs queued before the owed writes were, and not skipped.
    QSet<QString> queuedBeforeOwedRun_;
    bool owedRunTaken_ = false;
};

OwedFileTags::~OwedFileTags()
{
    release();
}

OwedFileTags &OwedFileTags::operator=(OwedFileTags &&other) noexcept
{
    if (this != &other) {
        release();
        journal_ = std::move(other.journal_);
        documents_ = std::move(other.documents_);
        refusal_ = std::move(other.refusal_);
    }
    return *this;
}

void OwedFileTags::release()
{
    if (journal_)
        journal_->settle(documents_);
    journal_.reset();
    documents_.clear();
}

FileTagWriter::FileTagWriter()
    : queue_(platform::dispatch::createSerialQueue(QStringLiteral("FileTagWriter")))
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

void FileTagWriter::setJournalRefusedForTesting(bool refused)
{
    journalRefused = refused;
}

bool FileTagWriter::journalRefusedForTesting()
{
    return journalRefused;
}

std::shared_ptr<FileTagJournal> FileTagWriter::journal()
{
    const QString library = DBHelper::libraryFolder();
    std::lock_guard guard(journalLock_);
    // Kept between runs: it knows what cancelled runs still owe.
    if (!journal_ || journal_->path() != journalPath(library))
        journal_ = FileTagJournal::of(library);
    return journal_;
}

OwedFileTags FileTagWriter::owe(const std::vector<ObjectID> &documents)
{
    OwedFileTags owed;
    if (documents.empty())
        return owed;
    owed.journal_ = FileTagJournal::of(DBHelper::libraryFolder());
    owed.documents_ = urisOf(documents);
    if (!owed.journal_->owe(owed.documents_))
        owed.refusal_ = QStringLiteral("The files' new tags could not be noted down first, so nothing was changed. "
                                       "The disk may be full, or the library's folder may not be writable.");
    return owed;
}

void FileTagWriter::write(const std::vector<ObjectID> &documents)
{
    // A failed write is logged by the user-tag writer; the record keeps its
    // tags and the next change of them writes the file again.
    queueRun(documents, std::make_shared<FileTagBatch>());
}

bool FileTagWriter::allWritten()
{
    return chunksOwed == 0;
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
    const QStringList uris
        = journal()->notQueuedYet(platform::LineJournal::read(journalPath(DBHelper::libraryFolder()), &error));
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
    // Journaled before this returns: a caller that saved the store first
    // has the documents journaled by now (owe()), anyone else before the
    // files are written. What is stored already is written whether or not
    // the journal takes it: the failure is logged.
    const std::shared_ptr<FileTagJournal> owedTo = journal();
    owedTo->owe(urisOf(documents), chunks);
    for (size_t start = 0; start < documents.size(); start += kChunk) {
        std::vector<ObjectID> chunk(documents.begin() + qsizetype(start),
            documents.begin() + qsizetype(std::min(documents.size(), start + kChunk)));
        ++chunksOwed;
        queue_->async([batch, owedTo, chunk = std::move(chunk)] {
            writeChunk(chunk, batch, *owedTo);
            --chunksOwed;
        });
    }
}

void FileTagWriter::writeChunk(
    const std::vector<ObjectID> &documents, const std::shared_ptr<FileTagBatch> &batch, FileTagJournal &journal)
{
    const std::vector<std::optional<FileTags>> tags
        = batch->cancelled_ ? std::vector<std::optional<FileTags>>() : storedTags(documents);
    for (size_t index = 0; index < documents.size(); ++index) {
        if (!batch->cancelled_) {
            if (tags[index] && !DBHelper::writeFileTags(*tags[index])) {
                std::lock_guard guard(batch->lock_);
                batch->refused_.append(tags[index]->path);
            }
            journal.paid(documents[index]);
        } else {
            journal.skipped(documents[index]);
        }
        ++batch->done_;
    }
    journal.chunkEnded();
}

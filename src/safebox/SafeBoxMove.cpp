#include "safebox/SafeBoxMove.h"

#include "contentindex/QWIndexManager.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "quicklook/ItemFilePath.h"
#include "safebox/SafeBoxLogScrub.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <vector>

namespace {

const QString kLogTag = QStringLiteral("SafeBox");

// The moves copying or finishing in the library, and what waits for none to
// be; main thread only.
std::vector<std::shared_ptr<SafeBoxMove>> &runningMoves()
{
    static std::vector<std::shared_ptr<SafeBoxMove>> moves;
    return moves;
}

struct Waiter {
    QPointer<QObject> receiver;
    std::function<void()> block;
};

std::vector<Waiter> &waiters()
{
    static std::vector<Waiter> waiting;
    return waiting;
}

void wake(const Waiter &waiter)
{
    if (waiter.receiver)
        platform::dispatch::async(waiter.receiver.data(), waiter.block);
}

} // namespace

SafeBoxMove::Document SafeBoxMove::documentOf(const QWItemDataPtr &item)
{
    const DBFileInfo *record = item->data().get();
    return {record->objectID(), itemFilePath(item), DBHelper::CombinThumbAbsolutePath(record),
        record->valueForKeyPath(QStringLiteral("documentIndex.skDocumentID")).toLongLong(), safeboxlog::namesOf({item}),
        safeboxlog::titlesOf({item})};
}

SafeBoxMove::Document SafeBoxMove::documentOf(const SafeBoxMoveJournal::Entry &entry)
{
    const platform::objectstore::ObjectID record
        = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(entry.file.document));
    const auto context = DataBaseEngine::dataBaseEngine().context();
    const auto stored
        = context && !record.isNull() ? recordCast<DBFileInfo>(context->existingObjectWithID(record)) : nullptr;
    const qint64 indexID
        = stored ? stored->valueForKeyPath(QStringLiteral("documentIndex.skDocumentID")).toLongLong() : 0;
    return {record, entry.file.path, entry.thumbnail, indexID, entry.logNames, entry.logTitles};
}

SafeBoxMove::SafeBoxMove(QList<Document> documents, const QString &libraryFolder)
    : documents_(std::move(documents))
    , move_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , journal_(libraryFolder)
{
}

std::shared_ptr<SafeBoxMove> SafeBoxMove::resuming(
    const QList<SafeBoxMoveJournal::Entry> &entries, const QString &libraryFolder)
{
    QList<Document> documents;
    for (const SafeBoxMoveJournal::Entry &entry : entries)
        documents.append(documentOf(entry));
    auto move = std::make_shared<SafeBoxMove>(documents, libraryFolder);
    for (int index = 0; index < entries.size(); ++index)
        move->noted_.insert(index, entries[index]);
    return move;
}

QStringList SafeBoxMove::paths() const
{
    QStringList paths;
    for (const Document &document : documents_)
        paths.append(document.path);
    return paths;
}

void SafeBoxMove::start(const std::shared_ptr<SafeBoxFileWorker> &worker, SafeBoxFileWorker::ProgressBlock progress,
    SafeBoxFileWorker::CompletedBlock completed)
{
    begin(worker);
    std::shared_ptr<SafeBoxMove> self = shared_from_this();
    QStringList documents;
    for (const Document &document : documents_)
        documents.append(document.record.uriString());
    worker->moveDocuments(
        paths(), documents,
        [self](const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files) {
            return self->noteLeaving(items, files);
        },
        [self](int item, const QString &copyName) { self->noteCopy(item, copyName); },
        [self, progress = std::move(progress)](const QString &status, int handled, int total) {
            self->handled_ = handled;
            if (progress)
                progress(status, handled, total);
        },
        whenDone(std::move(completed)));
}

void SafeBoxMove::finish(const std::shared_ptr<SafeBoxFileWorker> &worker, SafeBoxFileWorker::CompletedBlock completed)
{
    begin(worker);
    // A document never copied was told at the start as staying in the
    // library: the unlock speaks of it again only when it found a copy.
    worker->finishMoves(noted_.values(), {},
        whenDone([self = shared_from_this(), completed = std::move(completed)](SafeBoxFileWorker::Result result) {
            result.notCopied.removeIf([&self](int index) { return self->noted_.value(index).copy.isEmpty(); });
            if (completed)
                completed(result);
        }));
}

QString SafeBoxMove::noticeOfFinished(const SafeBoxFileWorker::Result &result)
{
    QStringList sentences;
    if (!result.handled.isEmpty())
        sentences.append(safeboxmove::finishedSentence(result.handled.size()));
    if (!result.notCopied.isEmpty())
        sentences.append(safeboxmove::countedSentence(result.notCopied.size(),
            "%1 document had not been copied into the SafeBox when the program ended: it stays in the library.",
            "%1 documents had not been copied into the SafeBox when the program ended: they stay in the library."));
    if (!result.error.isEmpty())
        sentences.append(result.error);
    return sentences.join(u' ');
}

void SafeBoxMove::begin(const std::shared_ptr<SafeBoxFileWorker> &worker)
{
    runningMoves().push_back(shared_from_this());
    worker_ = worker;
}

SafeBoxFileWorker::CompletedBlock SafeBoxMove::whenDone(SafeBoxFileWorker::CompletedBlock completed)
{
    return [self = shared_from_this(), completed = std::move(completed)](const SafeBoxFileWorker::Result &result) {
        self->leaveLibrary(result);
        if (completed)
            completed(result);
    };
}

QString SafeBoxMove::noteLeaving(const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files)
{
    QList<SafeBoxMoveJournal::Entry> entries;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Document &document = documents_[items[i]];
        const FileMetaBackup::LeavingFile &file = files[i];
        entries.append({file, document.thumbnail, safeboxlog::withEarlierNames(document.logNames, file.document),
            document.logTitles, move_, {}});
    }
    QString error;
    if (!journal_.noteLeaving(entries, &error))
        return error;
    for (qsizetype i = 0; i < items.size(); ++i)
        noted_.insert(items[i], entries[i]);
    return {};
}

// Not on the disk before the originals go, which waits for the SafeBox's
// disk alone: a copy whose name is lost is found by the names copies take.
void SafeBoxMove::noteCopy(int item, const QString &copyName)
{
    const auto noted = noted_.find(item);
    if (noted == noted_.end())
        return;
    noted->copy = copyName;
    QString error;
    if (!journal_.noteCopy(*noted, &error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

// The documents whose originals went are in the SafeBox only: their records,
// thumbnails and index entries go now, so that nothing of them stays readable
// in the library while the SafeBox is locked; their log lines and what a
// package left aside go on a worker, and then the journal forgets the move.
void SafeBoxMove::leaveLibrary(const SafeBoxFileWorker::Result &result)
{
    std::vector<platform::objectstore::ObjectID> records;
    QList<IndexRecordRequest> unindexed;
    QList<SafeBoxMoveJournal::Entry> gone;
    for (const int index : result.handled) {
        const Document &document = documents_[index];
        records.push_back(document.record);
        safeboxmove::removeThumbnail(document.thumbnail);
        if (document.indexID > 0)
            unindexed.append(
                {{QStringLiteral("Type"), QStringLiteral("Delete")}, {QStringLiteral("DocumentID"), document.indexID}});
        gone.append(noted_.value(index));
    }
    // The documents that stayed whole in the library, their copies (if any)
    // named to the user, are settled now.
    QList<SafeBoxMoveJournal::Entry> settled;
    for (auto noted = noted_.cbegin(); noted != noted_.cend(); ++noted) {
        if (!result.handled.contains(noted.key()))
            settled.append(noted.value());
    }
    // A failed save is logged, and the context keeps the deletions for its
    // next save; the journal keeps the move for the next start.
    const bool erased = records.empty() || DataBaseEngine::dataBaseEngine().eraseDocuments(records);
    if (!unindexed.isEmpty())
        QWIndexManager::indexManager().addRecords(unindexed);
    std::shared_ptr<SafeBoxMove> self = shared_from_this();
    const StorePtr store = DataBaseEngine::dataBaseEngine().coordinator();
    // A move the end of the run stopped leaves the documents that stayed
    // to the next start, which names them to the user; the user saw the
    // end of any other.
    const bool stopped = stoppedByTheEnd_;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Background),
        [self, gone, settled, erased, store, stopped] {
            QString error;
            if (!(stopped ? self->journal_.noteStayed(settled, &error) : self->journal_.forget(settled, &error)))
                LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
            // The rows' older pages go from the store's log before the
            // journal forgets them: a kill before leaves that to the start.
            if (safeboxmove::finishLeaving(gone, store) && erased && !self->journal_.forget(gone, &error))
                LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
        });
    // What is left is the worker's, which the program's end waits for a
    // while; what it cannot finish the journal keeps for the next start.
    ended();
}

void SafeBoxMove::ended()
{
    std::vector<std::shared_ptr<SafeBoxMove>> &moves = runningMoves();
    std::erase(moves, shared_from_this());
    if (!moves.empty())
        return;
    for (const Waiter &waiter : std::exchange(waiters(), {}))
        wake(waiter);
}

bool SafeBoxMove::isAnyRunning()
{
    return !runningMoves().empty();
}

SafeBoxMove::Progress SafeBoxMove::progress()
{
    Progress progress;
    for (const std::shared_ptr<SafeBoxMove> &move : runningMoves()) {
        progress.done += move->handled_;
        progress.total += move->documents_.size();
    }
    return progress;
}

void SafeBoxMove::stopAll()
{
    for (const std::shared_ptr<SafeBoxMove> &move : runningMoves()) {
        move->stoppedByTheEnd_ = true;
        move->worker_->cancel();
    }
}

void SafeBoxMove::whenNoneRunning(QObject *receiver, std::function<void()> block)
{
    const Waiter waiter {receiver, std::move(block)};
    if (runningMoves().empty())
        wake(waiter);
    else
        waiters().push_back(waiter);
}

#include "safebox/SafeBoxMove.h"

#include "contentindex/QWIndexManager.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "quicklook/ItemFilePath.h"
#include "safebox/SafeBoxLogScrub.h"

#include <QFile>
#include <QObject>
#include <QPointer>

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

SafeBoxMove::SafeBoxMove(QList<Document> documents, const QString &libraryFolder)
    : documents_(std::move(documents))
    , journal_(libraryFolder)
{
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
    std::shared_ptr<SafeBoxMove> self = shared_from_this();
    runningMoves().push_back(self);
    worker_ = worker;
    QStringList documents;
    for (const Document &document : documents_)
        documents.append(document.record.uriString());
    worker->moveDocuments(
        paths(), documents,
        [self](const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files) {
            return self->noteLeaving(items, files);
        },
        std::move(progress),
        [self, completed = std::move(completed)](const SafeBoxFileWorker::Result &result) {
            self->leaveLibrary(result);
            if (completed)
                completed(result);
        });
}

QString SafeBoxMove::noteLeaving(const QList<int> &items, const QList<FileMetaBackup::LeavingFile> &files)
{
    QList<SafeBoxMoveJournal::Entry> entries;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Document &document = documents_[items[i]];
        const FileMetaBackup::LeavingFile &file = files[i];
        entries.append({file, document.thumbnail, document.logNames, document.logTitles});
    }
    QString error;
    if (!journal_.noteLeaving(entries, &error))
        return error;
    for (qsizetype i = 0; i < items.size(); ++i)
        noted_.insert(items[i], entries[i]);
    return {};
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
        QFile::remove(document.thumbnail);
        if (document.indexID > 0)
            unindexed.append(
                {{QStringLiteral("Type"), QStringLiteral("Delete")}, {QStringLiteral("DocumentID"), document.indexID}});
        gone.append(noted_.value(index));
    }
    // A failed save is logged, and the context keeps the deletions for its
    // next save; the journal keeps the move for the next start.
    const bool erased = records.empty() || DataBaseEngine::dataBaseEngine().eraseDocuments(records);
    if (!unindexed.isEmpty())
        QWIndexManager::indexManager().addRecords(unindexed);
    std::shared_ptr<SafeBoxMove> self = shared_from_this();
    platform::dispatch::async(
        platform::dispatch::globalQueue(platform::dispatch::Priority::Background), [self, gone, erased] {
            QString error;
            if (safeboxmove::finishLeaving(gone) && erased && !self->journal_.forget(self->noted_.values(), &error))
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

void SafeBoxMove::stopAll()
{
    for (const std::shared_ptr<SafeBoxMove> &move : runningMoves())
        move->worker_->cancel();
}

void SafeBoxMove::whenNoneRunning(QObject *receiver, std::function<void()> block)
{
    const Waiter waiter {receiver, std::move(block)};
    if (runningMoves().empty())
        wake(waiter);
    else
        waiters().push_back(waiter);
}

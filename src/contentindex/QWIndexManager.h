#pragma once

#include "contentindex/IndexTextSource.h"
#include "indexfolder/IndexFolderContentIndex.h"
#include "platform/searchindex/SearchIndex.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TextReadAhead;
struct TextJob;

// A request queued on the content index: "Type" ("New", "Delete" or
// "Rebuild"), "ID" (object id of the DBDocumentIndex), "Path", "URI",
// "SKID" and, for "Delete", "DocumentID" (with an "ID", the entry is then
// marked as out of the index).
using IndexRecordRequest = QVariantMap;

// Posted on the main queue, without object, when a pass with work starts
// and at the end of every pass.
inline const QString QWIndexManagerIndexing = QStringLiteral("QWIndexManagerIndexing");
inline const QString QWIndexManagerIndexFinished = QStringLiteral("QWIndexManagerIndexFinished");

// Keeps the full-text index of the library's documents ("Index/
// contentIndex.index" in the library folder) and the worker that indexes,
// in passes, every document whose index entry is waiting (skDocumentID -1).
// Values of skDocumentID: -1 waiting, -2 failed (tried again only after a
// rebuild), -3 skipped for its kind (images), 0 left the library and out of
// the index, 1 or more the id in the index. A document leaves the index, its
// words erased from the file, in the first pass after it leaves the library.
// One mutex guards the request queue and the worker's state, so a request
// or a wake-up is never lost and at most one worker runs.
class QWIndexManager : public IndexFolderContentIndex {
public:
    static QWIndexManager &indexManager();
    // The shared manager's open index (opening the manager if there is
    // none), or null. Unlike indexManager().indexRef() it is safe on any
    // thread while the main thread closes the manager: a search running on
    // a worker at quit must not reach a manager already destroyed.
    static std::shared_ptr<platform::searchindex::SearchIndex> sharedIndex();
    // Stops the indexing and closes the index, waiting for the pass under
    // way; the program does this before it closes the library's database,
    // which the indexing writes to.
    static void closeShared();
    // Tells the pass under way to stop without waiting for it, and starts
    // writing what the index committed into its file: the rest of the
    // program's end goes on meanwhile, and closeShared finds less to wait
    // for. Texts cut short from then on, by the readers' end too, say nothing
    // of their documents and are not recorded as failed.
    static void askSharedToStop();
    // True unless the shared manager's worker runs; never opens a manager.
    static bool sharedIsIdle();
    // Stops the worker and forgets the shared manager, so that the next
    // indexManager() opens the index of the current library. For tests.
    static void resetForTesting();
    // Makes the next shared manager take its texts from `source` (null: the
    // helper process) and end its idle worker after `idleTime`. For tests.
    static void configureForTesting(std::shared_ptr<IndexTextSource> source, std::chrono::milliseconds idleTime);

    ~QWIndexManager() override;
    QWIndexManager(const QWIndexManager &) = delete;
    QWIndexManager &operator=(const QWIndexManager &) = delete;

    // Starts the worker unless it runs; a running worker takes another pass.
    void run();
    void buildNeedIndexItem() override;
    void addRecord(const IndexRecordRequest &request) override;
    void addRecords(const QList<IndexRecordRequest> &requests);

    // Indexes one file under `uri`. `documentID` receives the new id, or
    // -3 for an image; it is left alone otherwise. False when the file was
    // not added.
    bool buildIndexofFilePath(const QString &path, const QString &uri, qint64 *documentID);
    bool removeIndexOfSKDocumentID(qint64 documentID);
    // Replaces the index by a new empty one and drops the queued requests.
    void rebuildAllIndex();
    // Off the main thread only: stops the worker, rebuilds the index, marks
    // every document but the skipped kinds for indexing and wakes the
    // worker; returns when the new index is in place.
    void rebuildAndWait();

    // The open index, or null.
    std::shared_ptr<platform::searchindex::SearchIndex> indexRef() const;
    bool isRunning() const;

private:
    // The shared manager, made if there is none; the shared lock is held.
    static QWIndexManager &lockedManager();
    QWIndexManager(std::shared_ptr<IndexTextSource> source, std::chrono::milliseconds idleTime);

    struct Result {
        QVariant id;
        qint64 documentID;
    };

    void openIndex();
    void startWorkerLocked();
    void askWorkerToStop();
    void stopWorker();
    void worker();
    bool runPass();
    void removeOrphans();
    void markAllForIndexing();
    void markForIndexing(const QSet<qint64> &documentIDs);
    void feed(TextReadAhead &texts);
    TextJob jobFor(IndexRecordRequest request) const;
    bool needsText(const IndexRecordRequest &request) const;
    ExtractedText readText(const QString &path);
    bool addText(const QString &path, const QString &uri, const ExtractedText &text, qint64 *documentID);
    void handle(const IndexRecordRequest &request, const ExtractedText &text, QList<Result> &results);
    bool commit(QList<Result> &results);
    QList<IndexRecordRequest> fetchWaiting();
    QList<IndexRecordRequest> fetchLeaving();
    void purgeIfOwed();
    bool hasWaiting();
    bool isCancelled() const;

    const std::shared_ptr<IndexTextSource> textSource_;
    const std::chrono::milliseconds idleTime_;
    QString indexPath_;

    mutable std::mutex indexMutex_;
    std::shared_ptr<platform::searchindex::SearchIndex> index_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable stopped_;
    std::deque<IndexRecordRequest> progressRecord_;
    bool needIndex_ = false;
    bool isRunning_ = false;
    bool isCancel_ = false;
    bool rebuilding_ = false;
    // Entries left by documents purged at start are removed once, and a
    // replaced damaged index has its documents marked for indexing again.
    bool orphansChecked_ = false;
    bool statesToReset_ = false;
    std::atomic_bool cancelExtraction_ = false;
};

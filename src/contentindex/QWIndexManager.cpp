#include "contentindex/QWIndexManager.h"

#include "contentindex/TextReadAhead.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace platform::objectstore;
using platform::searchindex::SearchIndex;

namespace {

const QString kLogTag = QStringLiteral("IndexManager");
const QString kEntity = QStringLiteral("DBDocumentIndex");
const QString kDocumentIDKey = QStringLiteral("skDocumentID");
const QString kWaitingFormat = QStringLiteral("skDocumentID == -1 AND fileInfo.isTrash == NO");
// Documents out of the library (emptied from the Trash, moved into the
// SafeBox, gone from a watched folder or with its source) whose words the
// index still holds.
const QString kLeavingFormat = QStringLiteral("skDocumentID > 0 AND fileInfo.isNeedDelete == YES");

constexpr int kFetchLimit = 300;
constexpr int kWriteEvery = 301;
constexpr qint64 kFailed = -2;
constexpr qint64 kSkippedKind = -3;
// A document that left the library and has no entry any more.
constexpr qint64 kLeftLibrary = 0;
constexpr std::chrono::milliseconds kDefaultIdleTime(5000);

bool isSkippedKind(const QString &path)
{
    static const QSet<QString> images {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("tiff"), QStringLiteral("bmp")};
    return images.contains(QFileInfo(path).suffix().toLower());
}

struct SharedManager {
    std::mutex mutex;
    std::unique_ptr<QWIndexManager> manager;
    std::shared_ptr<IndexTextSource> source;
    std::chrono::milliseconds idleTime = kDefaultIdleTime;
};

SharedManager &shared()
{
    static SharedManager instance;
    return instance;
}

void post(const QString &name)
{
    platform::NotificationCenter::defaultCenter().postOnMainQueue(name);
}

} // namespace

QWIndexManager &QWIndexManager::lockedManager()
{
    SharedManager &s = shared();
    if (!s.manager)
        s.manager.reset(new QWIndexManager(s.source ? s.source : helperTextSource(), s.idleTime));
    return *s.manager;
}

QWIndexManager &QWIndexManager::indexManager()
{
    std::lock_guard lock(shared().mutex);
    return lockedManager();
}

std::shared_ptr<SearchIndex> QWIndexManager::sharedIndex()
{
    // closeShared takes the manager out under this lock, so it lives while
    // its index is read.
    std::lock_guard lock(shared().mutex);
    return lockedManager().indexRef();
}

void QWIndexManager::closeShared()
{
    std::unique_ptr<QWIndexManager> manager;
    {
        std::lock_guard lock(shared().mutex);
        manager.swap(shared().manager);
    }
}

void QWIndexManager::askSharedToStop()
{
    std::lock_guard lock(shared().mutex);
    if (!shared().manager)
        return;
    shared().manager->askWorkerToStop();
    if (const std::shared_ptr<SearchIndex> index = shared().manager->indexRef())
        index->mergeLogAhead();
}

bool QWIndexManager::sharedIsIdle()
{
    std::lock_guard lock(shared().mutex);
    return !shared().manager || !shared().manager->isRunning();
}

void QWIndexManager::resetForTesting()
{
    closeShared();
}

void QWIndexManager::configureForTesting(std::shared_ptr<IndexTextSource> source, std::chrono::milliseconds idleTime)
{
    std::lock_guard lock(shared().mutex);
    shared().source = std::move(source);
    shared().idleTime = idleTime;
}

QWIndexManager::QWIndexManager(std::shared_ptr<IndexTextSource> source, std::chrono::milliseconds idleTime)
    : textSource_(std::move(source))
    , idleTime_(idleTime)
{
    openIndex();
}

QWIndexManager::~QWIndexManager()
{
    stopWorker();
    std::lock_guard lock(indexMutex_);
    if (index_)
        index_->close();
}

// A file that is damaged or not an index holds nothing of the user's own:
// it is kept aside and replaced by a new index that is filled again.
void QWIndexManager::openIndex()
{
    const QString folder = DBHelper::libraryFolder() + QStringLiteral("/Index");
    QDir().mkpath(folder);
    indexPath_ = folder + QStringLiteral("/contentIndex.index");
    if (QFileInfo::exists(indexPath_)) {
        SearchIndex::OpenResult opened = SearchIndex::open(indexPath_);
        if (opened.index) {
            index_ = opened.index;
            return;
        }
        LogMessage(kLogTag, 0, QStringLiteral("Open index lost!"));
        LogMessage(kLogTag, 0, QStringLiteral("%@"), opened.error);
        const QString aside = indexPath_ + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        // What cannot be kept aside is removed; so are the files beside it.
        QFile::rename(indexPath_, aside);
        SearchIndex::removeFiles(indexPath_);
        statesToReset_ = true;
    }
    SearchIndex::OpenResult created = SearchIndex::create(indexPath_);
    index_ = created.index;
    if (!index_)
        LogMessage(kLogTag, 0, QStringLiteral("Create serach index lost: index is nil"));
}

std::shared_ptr<SearchIndex> QWIndexManager::indexRef() const
{
    std::lock_guard lock(indexMutex_);
    return index_;
}

bool QWIndexManager::isRunning() const
{
    std::lock_guard lock(mutex_);
    return isRunning_;
}

void QWIndexManager::run()
{
    std::lock_guard lock(mutex_);
    startWorkerLocked();
}

void QWIndexManager::startWorkerLocked()
{
    if (isRunning_ || rebuilding_) {
        needIndex_ = true;
        wake_.notify_all();
        return;
    }
    isRunning_ = true;
    isCancel_ = false;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Low), [this] { worker(); });
}

void QWIndexManager::buildNeedIndexItem()
{
    run();
}

void QWIndexManager::addRecord(const IndexRecordRequest &request)
{
    addRecords({request});
}

void QWIndexManager::addRecords(const QList<IndexRecordRequest> &requests)
{
    std::lock_guard lock(mutex_);
    progressRecord_.insert(progressRecord_.end(), requests.begin(), requests.end());
    startWorkerLocked();
}

void QWIndexManager::askWorkerToStop()
{
    std::lock_guard lock(mutex_);
    isCancel_ = true;
    cancelExtraction_ = true;
    wake_.notify_all();
}

// Waits for the worker to end; it never waits for the main queue, so the
// main thread may wait for it.
void QWIndexManager::stopWorker()
{
    askWorkerToStop();
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return !isRunning_; });
    cancelExtraction_ = false;
}

void QWIndexManager::worker()
{
    for (;;) {
        const bool passCommitted = runPass();
        if (passCommitted && !isCancelled())
            purgeIfOwed();
        // The database is read unlocked, so that requests are never held up.
        const bool moreWaiting = passCommitted && !isCancelled() && hasWaiting();
        std::unique_lock lock(mutex_);
        needIndex_ = needIndex_ || moreWaiting;
        const bool woken = isCancel_
            || wake_.wait_for(lock, idleTime_, [this] { return isCancel_ || needIndex_ || !progressRecord_.empty(); });
        if (isCancel_ || !woken) {
            // Decided under the lock that every caller takes, so a request
            // made now is either seen here or starts a new worker.
            needIndex_ = false;
            isRunning_ = false;
            stopped_.notify_all();
            return;
        }
        needIndex_ = false;
    }
}

bool QWIndexManager::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return isCancel_;
}

// One pass: the waiting documents (at most 300) join the queued requests.
// Their texts are read ahead on every helper while this thread writes the
// index and the database; a request is written once its text is read, and
// never before an earlier one about the same document. Results reach the
// database only after the index has committed the texts they name; false
// when a commit failed, so that the documents stay waiting without the
// worker retrying at once.
bool QWIndexManager::runPass()
{
    if (!orphansChecked_)
        removeOrphans();
    const QList<IndexRecordRequest> waiting = fetchLeaving() + fetchWaiting();
    {
        std::lock_guard lock(mutex_);
        progressRecord_.insert(progressRecord_.end(), waiting.begin(), waiting.end());
        if (isCancel_)
            return false;
        if (progressRecord_.empty()) {
            post(QWIndexManagerIndexFinished);
            return true;
        }
    }
    post(QWIndexManagerIndexing);
    QList<Result> results;
    bool committed = true;
    int counter = 0;
    TextReadAhead texts(
        textSource_->concurrency(), [this](const QString &path) { return readText(path); }, cancelExtraction_);
    TextJob job;
    for (;;) {
        feed(texts);
        // After a cancel nothing more is taken: the texts it cut short say
        // nothing about their documents.
        if (!texts.take(job))
            break;
        handle(job.request, job.text, results);
        if (counter == kWriteEvery) {
            committed = commit(results) && committed;
            counter = 0;
        }
        ++counter;
    }
    committed = commit(results) && committed;
    post(QWIndexManagerIndexFinished);
    return committed;
}

// Moves queued requests into `texts` while it has room.
void QWIndexManager::feed(TextReadAhead &texts)
{
    while (texts.hasRoom()) {
        std::unique_lock lock(mutex_);
        if (isCancel_ || progressRecord_.empty())
            break;
        IndexRecordRequest request = std::move(progressRecord_.front());
        progressRecord_.pop_front();
        lock.unlock();
        texts.add(jobFor(std::move(request)));
    }
}

// What a request touches: the document's record (named by its file's URI),
// its file, and the index entry it removes.
TextJob QWIndexManager::jobFor(IndexRecordRequest request) const
{
    const QString path = request.value(QStringLiteral("Path")).toString();
    const QString uri = request.value(QStringLiteral("URI")).toString();
    const bool deletes = request.value(QStringLiteral("Type")).toString() == QLatin1String("Delete");
    const qint64 removed = request.value(deletes ? QStringLiteral("DocumentID") : QStringLiteral("SKID")).toLongLong();
    TextJob job;
    job.path = needsText(request) ? path : QString();
    if (!uri.isEmpty())
        job.touches.append(QStringLiteral("record ") + uri);
    if (!path.isEmpty())
        job.touches.append(QStringLiteral("file ") + path);
    if (removed >= 1)
        job.touches.append(QStringLiteral("entry %1").arg(removed));
    job.request = std::move(request);
    return job;
}

bool QWIndexManager::needsText(const IndexRecordRequest &request) const
{
    const QString type = request.value(QStringLiteral("Type")).toString();
    return (type == QLatin1String("New") || type == QLatin1String("Rebuild"))
        && !isSkippedKind(request.value(QStringLiteral("Path")).toString());
}

// Only regular files are read: a FIFO or a device would never end.
ExtractedText QWIndexManager::readText(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {QString(), QStringLiteral("not a readable file"), false};
    return textSource_->text(path, &cancelExtraction_);
}

void QWIndexManager::handle(const IndexRecordRequest &request, const ExtractedText &text, QList<Result> &results)
{
    const QString type = request.value(QStringLiteral("Type")).toString();
    const QString path = request.value(QStringLiteral("Path")).toString();
    const QString uri = request.value(QStringLiteral("URI")).toString();
    const QVariant id = request.value(QStringLiteral("ID"));
    if (type == QLatin1String("New")) {
        qint64 documentID = kFailed;
        addText(path, uri, text, &documentID);
        results.append({id, documentID});
    } else if (type == QLatin1String("Delete")) {
        removeIndexOfSKDocumentID(request.value(QStringLiteral("DocumentID")).toLongLong());
        if (id.isValid())
            results.append({id, kLeftLibrary});
    } else if (type == QLatin1String("Rebuild") && request.contains(QStringLiteral("SKID"))) {
        if (const std::shared_ptr<SearchIndex> index = indexRef())
            index->removeDocument(request.value(QStringLiteral("SKID")).toLongLong(), SearchIndex::Removal::Replace);
        qint64 documentID = -1;
        const bool added = addText(path, uri, text, &documentID);
        results.append({id, added ? documentID : kFailed});
    }
}

bool QWIndexManager::commit(QList<Result> &results)
{
    QString error;
    const std::shared_ptr<SearchIndex> index = indexRef();
    const bool flushed = !index || index->flush(&error);
    if (!flushed) {
        LogMessage(kLogTag, 0, QStringLiteral("Cannot write the content index: %@"), error);
    } else if (!results.isEmpty()) {
        QWCoreDataAction::saveDataWithBlockInStore([&](ManagedObjectContext &context) {
            for (const Result &result : results) {
                if (const ManagedObjectPtr entry = context.objectWithID(result.id.value<ObjectID>()))
                    entry->setValueForKey(result.documentID, kDocumentIDKey);
            }
        });
    }
    results.clear();
    return flushed;
}

QList<IndexRecordRequest> QWIndexManager::fetchWaiting()
{
    QList<IndexRecordRequest> requests;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        const auto entries = DataBaseEngine::dataBaseEngine().queryRecordByName(
            kEntity, Predicate::parse(kWaitingFormat), std::nullopt, kFetchLimit, &context);
        for (const ManagedObjectPtr &entry : entries) {
            const auto *file = dynamic_cast<DBFileInfo *>(entry->objectForKey(QStringLiteral("fileInfo")));
            if (!file)
                continue;
            requests.append({{QStringLiteral("Type"), QStringLiteral("New")},
                {QStringLiteral("SKID"), entry->valueForKey(kDocumentIDKey)},
                {QStringLiteral("URI"), file->objectID().uriRepresentation().toString()},
                {QStringLiteral("ID"), QVariant::fromValue(entry->objectID())},
                {QStringLiteral("Path"), DBHelper::CombinFileAbsolutePath(file)}});
        }
    });
    return requests;
}

QList<IndexRecordRequest> QWIndexManager::fetchLeaving()
{
    QList<IndexRecordRequest> requests;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        const auto entries = DataBaseEngine::dataBaseEngine().queryRecordByName(
            kEntity, Predicate::parse(kLeavingFormat), std::nullopt, &context);
        for (const ManagedObjectPtr &entry : entries)
            requests.append({{QStringLiteral("Type"), QStringLiteral("Delete")},
                {QStringLiteral("ID"), QVariant::fromValue(entry->objectID())},
                {QStringLiteral("DocumentID"), entry->valueForKey(kDocumentIDKey)}});
    });
    return requests;
}

// Removed documents leave their words in the file until a purge; one purge
// serves every removal of the pass, however many.
void QWIndexManager::purgeIfOwed()
{
    const std::shared_ptr<SearchIndex> index = indexRef();
    QString error;
    if (index && index->purgeOwed() && !index->purge(&error, &cancelExtraction_))
        LogMessage(kLogTag, 0, QStringLiteral("Cannot erase removed documents from the content index: %@"), error);
}

bool QWIndexManager::hasWaiting()
{
    quint64 count = 0;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        count
            = DataBaseEngine::dataBaseEngine().countByObject(kEntity, Predicate::parse(kWaitingFormat), &context).value;
    });
    return count > 0;
}

// Entries no DBDocumentIndex holds belong to documents purged at start (or
// to a pass whose results never reached the database); their text would
// stay searchable for ever. Ids the database holds that the index lacks (its
// file was removed or replaced) are indexed again, else those documents
// would never be found by their content.
void QWIndexManager::removeOrphans()
{
    orphansChecked_ = true;
    if (statesToReset_) {
        statesToReset_ = false;
        markAllForIndexing();
    }
    const std::shared_ptr<SearchIndex> index = indexRef();
    if (!index)
        return;
    bool fetched = false;
    QSet<qint64> held;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        FetchRequest request = FetchRequest::fetchRequestWithEntityName(kEntity);
        request.predicate = Predicate::parse(QStringLiteral("skDocumentID > 0")).predicate;
        request.resultType = FetchResultType::Dictionary;
        request.propertiesToFetch = QStringList {kDocumentIDKey};
        const FetchResult found = context.executeFetchRequest(request);
        fetched = found.ok();
        for (const QVariantMap &row : found.dictionaries)
            held.insert(row.value(kDocumentIDKey).toLongLong());
    });
    if (!fetched)
        return;
    bool removed = false;
    QSet<qint64> lost = held;
    for (const qint64 id : index->documentIDs()) {
        lost.remove(id);
        if (!held.contains(id))
            removed = index->removeDocument(id) || removed;
    }
    if (removed)
        index->flush();
    if (!lost.isEmpty())
        markForIndexing(lost);
}

void QWIndexManager::markForIndexing(const QSet<qint64> &documentIDs)
{
    LogMessage(kLogTag, 1, QStringLiteral("The content index lacks %@ documents: they are indexed again"),
        QString::number(documentIDs.size()));
    QWCoreDataAction::saveDataWithBlockInStore([&](ManagedObjectContext &context) {
        const auto entries = DataBaseEngine::dataBaseEngine().queryRecordByName(
            kEntity, Predicate::parse(QStringLiteral("skDocumentID > 0")), std::nullopt, &context);
        for (const ManagedObjectPtr &entry : entries) {
            if (documentIDs.contains(entry->valueForKey(kDocumentIDKey).toLongLong()))
                entry->setValueForKey(qint64(-1), kDocumentIDKey);
        }
    });
}

void QWIndexManager::markAllForIndexing()
{
    QWCoreDataAction::saveDataWithBlockInStore([](ManagedObjectContext &context) {
        const auto entries = DataBaseEngine::dataBaseEngine().queryRecordByName(kEntity,
            Predicate::parse(QStringLiteral("fileInfo.isTrash == NO && skDocumentID != -3")), std::nullopt, &context);
        for (const ManagedObjectPtr &entry : entries)
            entry->setValueForKey(qint64(-1), kDocumentIDKey);
    });
}

bool QWIndexManager::buildIndexofFilePath(const QString &path, const QString &uri, qint64 *documentID)
{
    const bool read = indexRef() && !isSkippedKind(path);
    return addText(path, uri, read ? readText(path) : ExtractedText(), documentID);
}

bool QWIndexManager::addText(const QString &path, const QString &uri, const ExtractedText &text, qint64 *documentID)
{
    const std::shared_ptr<SearchIndex> index = indexRef();
    if (!index)
        return false;
    if (isSkippedKind(path)) {
        *documentID = kSkippedKind;
        return false;
    }
    if (!text.ok() && !text.unsupported) {
        LogMessage(kLogTag, 0, QStringLiteral("create SKDocumentRef lost, %@"), path);
        return false;
    }
    QString error;
    const qint64 id = index->addDocument(path, uri, text.unsupported ? QString() : text.text, &error);
    if (id < 1) {
        LogMessage(kLogTag, 0, QStringLiteral("Create SKDocumentRef exception: %@"), error);
        return false;
    }
    *documentID = id;
    return true;
}

bool QWIndexManager::removeIndexOfSKDocumentID(qint64 documentID)
{
    if (const std::shared_ptr<SearchIndex> index = indexRef(); index && documentID >= 1)
        index->removeDocument(documentID);
    return true;
}

// The new index continues the ids of the old one, so that an id still
// stored for a document in the trash can never name a new document.
void QWIndexManager::rebuildAllIndex()
{
    {
        std::lock_guard lock(indexMutex_);
        qint64 nextID = 1;
        if (index_) {
            nextID = index_->nextDocumentID();
            index_->close();
            index_.reset();
        }
        QString error;
        if (!SearchIndex::removeFiles(indexPath_, &error))
            LogMessageWithLocation(__FILE__, __LINE__, Q_FUNC_INFO, kLogTag, 0, QStringLiteral("%@"), error);
        index_ = SearchIndex::create(indexPath_, nextID).index;
        if (!index_)
            LogMessage(kLogTag, 0, QStringLiteral("Create serach index lost: index is nil"));
    }
    std::lock_guard lock(mutex_);
    progressRecord_.clear();
    needIndex_ = false;
}

void QWIndexManager::rebuildAndWait()
{
    if (platform::dispatch::isMainThread())
        return;
    {
        std::lock_guard lock(mutex_);
        rebuilding_ = true;
    }
    stopWorker();
    rebuildAllIndex();
    markAllForIndexing();
    {
        std::lock_guard lock(mutex_);
        rebuilding_ = false;
        isCancel_ = false;
    }
    buildNeedIndexItem();
}

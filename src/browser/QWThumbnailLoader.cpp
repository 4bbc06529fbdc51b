#include "browser/QWThumbnailLoader.h"

#include "browser/ItemGeometry.h"
#include "browser/ThumbnailPages.h"
#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OwnReads.h"
#include "support/Categories.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

const QString QWThumbnailLoader::kDidLoadNotification = QStringLiteral("GraphicResourceDidLoadNotification");

namespace {

// What a worker needs of one record, copied on the main thread, so that no
// worker ever touches a record.
struct Request {
    std::weak_ptr<QWItemData> record;
    QString thumbPath;
    QString filePath;
    QSizeF frameSize;
    QSizeF frameImageSize;
    bool isListView = false;
    bool isSafeBox = false;
    // The document records no thumbnail: `thumbPath` is where one is kept
    // for it, to be recorded once a preview is stored there.
    bool unrecorded = false;
};

struct Thumbnail {
    QImage image;
    QSize originalSize;
    // The thumbnail file at the request's path holds this image's source.
    bool stored = false;
};

bool sameRecord(const std::weak_ptr<QWItemData> &a, const std::weak_ptr<QWItemData> &b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

QSize scaledSize(const Request &request, QSize source)
{
    return itemgeometry::thumbnailSize(
        source, request.frameSize, request.frameImageSize, request.isListView, request.isSafeBox);
}

// The stored thumbnail decoded right at its display size; null when the
// file is missing, not an image, truncated or too large to decode.
Thumbnail readStored(const Request &request)
{
    if (request.thumbPath.isEmpty() || !QFileInfo::exists(request.thumbPath))
        return {};
    QImageReader reader(request.thumbPath);
    const QSize source = reader.size();
    const QSize target = scaledSize(request, source);
    if (target.isEmpty())
        return {};
    reader.setScaledSize(target);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return {image, source, true};
}

// Writes the preview where the record keeps its thumbnail, never leaving a
// half-written file; a failure only costs the next load a new preview.
bool storePreview(const Request &request, const QImage &preview)
{
    if (request.thumbPath.isEmpty())
        return false;
    const QByteArray encoded = QWLibraryFileManager::encodeThumbnail(preview);
    if (encoded.isEmpty())
        return false;
    if (request.isSafeBox)
        return QWSafeBoxItemData::storeThumbnail(request.thumbPath, encoded);
    QSaveFile file(request.thumbPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit())
        return false;
    // A document whose file went while its preview was made (moved into the
    // SafeBox, whose move took its thumbnail after the file) keeps none.
    if (QFileInfo::exists(request.filePath))
        return true;
    QFile::remove(request.thumbPath);
    return false;
}

Thumbnail makeFromPreview(const Request &request, const QWThumbnailLoader::PreviewMaker &previewMaker)
{
    const FilePreview made
        = previewMaker(request.filePath, QSize(QWThumbnailLoader::kPreviewSide, QWThumbnailLoader::kPreviewSide));
    const QImage &preview = made.image;
    if (preview.isNull())
        return {};
    const bool stored = !made.isKindIcon && storePreview(request, preview);
    const QSize target = scaledSize(request, preview.size());
    if (target.isEmpty())
        return {};
    return {preview.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), preview.size(), stored};
}

Thumbnail makeThumbnail(
    const Request &request, const QWThumbnailLoader::PreviewMaker &previewMaker, ThumbnailPages &pages)
{
    // A SafeBox being locked waits for this read and refuses it once closed.
    const platform::ownreads::Read read(request.filePath);
    if (!read.allowed())
        return {};
    Thumbnail made = readStored(request);
    if (made.image.isNull())
        made = makeFromPreview(request, previewMaker);
    if (!made.image.isNull())
        made.image = pages.hold(made.image);
    return made;
}

} // namespace

struct QWThumbnailLoader::State : std::enable_shared_from_this<State> {
    Options options;
    std::shared_ptr<ThumbnailPages> pages;

    std::mutex mutex;
    std::condition_variable condition;
    std::deque<Request> queue; // newest at the back
    bool stopping = false;
    std::vector<std::thread> workers;
    struct Finished {
        std::weak_ptr<QWItemData> record;
        Thumbnail result;
        // Where a thumbnail was stored that its document does not record yet.
        QString unrecordedPath;
    };
    std::vector<Finished> inbox;
    bool drainQueued = false;
    // Bytes decoded since freed memory was last handed back.
    qint64 decodedSinceRelease = 0;
    static constexpr qint64 kReleaseEveryBytes = qint64(32) * 1024 * 1024;

    // Held thumbnails, least recently drawn first; main thread only.
    struct Held {
        std::weak_ptr<QWItemData> record;
        const QWItemData *key = nullptr;
        qint64 bytes = 0;
    };
    std::list<Held> held;
    QHash<const QWItemData *, std::list<Held>::iterator> heldIndex;
    qint64 heldBytes = 0;
    int trimsSinceSweep = 0;
    static constexpr int kTrimsBetweenSweeps = 64;

    void work()
    {
        for (;;) {
            std::unique_lock lock(mutex);
            if (queue.empty() && !stopping && decodedSinceRelease >= kReleaseEveryBytes) {
                decodedSinceRelease = 0;
                lock.unlock();
                releaseFreedMemory();
                lock.lock();
            }
            condition.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            Request request = std::move(queue.back());
            queue.pop_back();
            lock.unlock();
            Thumbnail result = makeThumbnail(request, options.previewMaker, *pages);
            deliver(request, std::move(result));
        }
    }

    // Decoding leaves freed buffers in the workers' own heaps, which the C
    // library keeps; handing them back when the queue runs dry, after every
    // 32 MB decoded, keeps the process near the thumbnails it holds.
    static void releaseFreedMemory()
    {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }

    // Finished thumbnails wait in one inbox that a single main-queue task
    // empties: what the workers finish while the main thread paints is
    // handed over together and shown in one paint, not one paint each.
    void deliver(const Request &request, Thumbnail result)
    {
        QString unrecordedPath = request.unrecorded && result.stored ? request.thumbPath : QString();
        {
            std::lock_guard lock(mutex);
            decodedSinceRelease += result.image.sizeInBytes();
            inbox.push_back({request.record, std::move(result), std::move(unrecordedPath)});
            if (drainQueued)
                return;
            drainQueued = true;
        }
        platform::dispatch::mainQueue()->async([weakState = weak_from_this()] {
            if (const std::shared_ptr<State> state = weakState.lock())
                state->drainInbox();
        });
    }

    void drainInbox()
    {
        std::vector<Finished> finished;
        {
            std::lock_guard lock(mutex);
            finished.swap(inbox);
            drainQueued = false;
        }
        std::vector<std::pair<QWItemDataPtr, QString>> toRecord;
        for (const Finished &one : finished) {
            const QWItemDataPtr record = one.record.lock();
            handOver(record, one.result);
            if (record && !one.unrecordedPath.isEmpty())
                toRecord.emplace_back(record, one.unrecordedPath);
        }
        recordThumbnailPaths(toRecord);
    }

    // A preview made for a document that had no thumbnail is kept as every
    // other one: its document records the file, which later loads read, and
    // which goes with the document. One save for all handed over together.
    static void recordThumbnailPaths(const std::vector<std::pair<QWItemDataPtr, QString>> &kept)
    {
        if (kept.empty())
            return;
        for (const auto &[record, path] : kept)
            record->drawnForWriting().thumbPath = path;
        const QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
        QWCoreDataAction::saveDataWithBlock([&](platform::objectstore::ManagedObjectContext &context) {
            for (const auto &[record, path] : kept) {
                const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(record->data()->objectID()));
                if (document && !document->isDeleted() && document->thumbPath().isEmpty())
                    document->setThumbPath(library.removeAbsolutePath(path));
            }
        });
    }

    void handOver(const QWItemDataPtr &record, const Thumbnail &result)
    {
        if (!record)
            return;
        if (result.image.isNull()) {
            forget(record.get());
            record->setFailed();
            return;
        }
        record->handOver(result.image, result.originalSize);
        hold(record);
        trim();
        platform::NotificationCenter::defaultCenter().post(kDidLoadNotification, QVariant::fromValue(record));
    }

    void hold(const QWItemDataPtr &record)
    {
        forget(record.get());
        held.push_back({record, record.get(), heldCost(record->previewImage())});
        heldIndex.insert(record.get(), std::prev(held.end()));
        heldBytes += held.back().bytes;
    }

    void forget(const QWItemData *record)
    {
        const auto found = heldIndex.constFind(record);
        if (found != heldIndex.cend())
            erase(*found);
    }

    void erase(std::list<Held>::iterator entry)
    {
        heldBytes -= entry->bytes;
        if (heldIndex.value(entry->key) == entry)
            heldIndex.remove(entry->key);
        held.erase(entry);
    }

    bool overLimit() const
    {
        return heldBytes + qint64(pages->spareBytes()) > options.byteLimit;
    }

    // Drops the least recently drawn thumbnails until the held ones and the
    // spare pages kept for the next ones fit; the one just handed over (the
    // newest) always stays, as it is to be shown. A dropped thumbnail's pages
    // become spares, so after a fresh mapping the drops go on until the
    // spares outgrow their bound and the oldest spare is unmapped.
    // Entries of records gone meanwhile leave as they reach the front; a
    // sweep for those further back walks every entry, so it runs only once
    // in so many hand-overs of a full cache.
    void trim()
    {
        if (!overLimit())
            return;
        if (++trimsSinceSweep >= kTrimsBetweenSweeps) {
            trimsSinceSweep = 0;
            sweepGone();
        }
        while (overLimit() && held.size() > 1) {
            const QWItemDataPtr record = held.front().record.lock();
            erase(held.begin());
            if (record)
                record->dropThumbnail();
        }
    }

    void sweepGone()
    {
        for (auto entry = held.begin(); entry != held.end();) {
            const auto next = std::next(entry);
            if (entry->record.expired())
                erase(entry);
            entry = next;
        }
    }

    void touch(const QWItemData *record)
    {
        const auto found = heldIndex.find(record);
        if (found != heldIndex.end())
            held.splice(held.end(), held, *found);
    }
};

QWThumbnailLoader::QWThumbnailLoader(Options options)
    : state_(std::make_shared<State>())
{
    if (!options.previewMaker)
        options.previewMaker = [](const QString &path, QSize size) { return previewOfFileAtPath(path, size); };
    state_->options = std::move(options);
    state_->pages
        = std::make_shared<ThumbnailPages>(size_t(std::max<qint64>(0, state_->options.byteLimit / kSpareShare)));
    for (int i = 0; i < std::max(1, state_->options.workers); ++i)
        state_->workers.emplace_back([state = state_.get()] { state->work(); });
}

QWThumbnailLoader::QWThumbnailLoader()
    : QWThumbnailLoader(Options {})
{
}

QWThumbnailLoader::~QWThumbnailLoader()
{
    endWorkers();
}

void QWThumbnailLoader::endWorkers()
{
    askToStop();
    for (std::thread &worker : state_->workers)
        worker.join();
}

void QWThumbnailLoader::askToStop()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->condition.notify_all();
}

namespace {

// The shared loader stops with the application object, before the helper
// client and the main queue its workers use are gone.
std::unique_ptr<QWThumbnailLoader> &sharedLoader()
{
    static std::unique_ptr<QWThumbnailLoader> loader;
    return loader;
}

} // namespace

QWThumbnailLoader &QWThumbnailLoader::shared()
{
    std::unique_ptr<QWThumbnailLoader> &loader = sharedLoader();
    if (!loader) {
        // Decoding is what a screen of thumbnails waits for: a few workers
        // share it, leaving cores to the main thread and the rest.
        Options options;
        options.workers = std::clamp(QThread::idealThreadCount() / 2, 1, kSharedWorkerLimit);
        loader = std::make_unique<QWThumbnailLoader>(std::move(options));
        qAddPostRoutine(&QWThumbnailLoader::stopShared);
    }
    return *loader;
}

void QWThumbnailLoader::stopShared()
{
    sharedLoader().reset();
}

void QWThumbnailLoader::stopSharedForExit()
{
    if (QWThumbnailLoader *loader = sharedLoader().release())
        loader->endWorkers();
}

void QWThumbnailLoader::askSharedToStop()
{
    if (const std::unique_ptr<QWThumbnailLoader> &loader = sharedLoader())
        loader->askToStop();
}

namespace {

// The thumbnail of a document whose record was made before one was recorded
// on it, else where the import would have stored one had the document had a
// preview then (`unrecorded`).
QString keptThumbnailPath(const DBFileInfo *document, bool *unrecorded)
{
    if (!document || document->path().isEmpty())
        return {};
    const QString recorded = DBHelper::CombinThumbAbsolutePath(document);
    *unrecorded = recorded.isEmpty();
    return *unrecorded ? QWLibraryFileManager::defaultManager().thumbnailPathFor(document->path()) : recorded;
}

} // namespace

void QWThumbnailLoader::addResourceToQueue(
    const QWItemDataPtr &record, QSizeF frameSize, QSizeF frameImageSize, bool isListView)
{
    if (!record || !record->wantsResource())
        return;
    record->setObjectForKey(frameSize, QStringLiteral("FrameSize"));
    record->setObjectForKey(frameImageSize, QStringLiteral("FrameImageSize"));
    record->setObjectForKey(isListView, QStringLiteral("IsListView"));
    Request request {record, record->thumbPath(), record->filePath(), frameSize, frameImageSize, isListView,
        record->isSafeBoxItem()};
    if (request.thumbPath.isEmpty() && !request.isSafeBox)
        request.thumbPath = keptThumbnailPath(record->data().get(), &request.unrecorded);
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->queue, [&](const Request &queued) { return sameRecord(queued.record, request.record); });
        state_->queue.push_back(std::move(request));
    }
    state_->condition.notify_one();
    record->setLoading();
}

void QWThumbnailLoader::removeResourceFromQueue(const QWItemDataPtr &record)
{
    if (!record)
        return;
    const std::weak_ptr<QWItemData> weak = record;
    std::size_t removed = 0;
    {
        std::lock_guard lock(state_->mutex);
        removed = std::erase_if(state_->queue, [&](const Request &queued) { return sameRecord(queued.record, weak); });
    }
    if (removed)
        record->setStale();
}

void QWThumbnailLoader::clearImageQueue()
{
    std::deque<Request> waiting;
    {
        std::lock_guard lock(state_->mutex);
        waiting.swap(state_->queue);
    }
    for (const Request &request : waiting) {
        if (const QWItemDataPtr record = request.record.lock())
            record->setStale();
    }
}

void QWThumbnailLoader::noteDrawn(const QWItemData &record)
{
    state_->touch(&record);
}

int QWThumbnailLoader::queuedCount() const
{
    std::lock_guard lock(state_->mutex);
    return int(state_->queue.size());
}

qint64 QWThumbnailLoader::heldCost(const QImage &thumbnail)
{
    return qint64(ThumbnailPages::pagesFor(thumbnail));
}

qint64 QWThumbnailLoader::heldBytes() const
{
    return state_->heldBytes;
}

#include "dialogs/PreviewRebuild.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "import/QWLibraryFileManager.h"
#include "platform/helper/HelperClient.h"
#include "support/Categories.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace platform::objectstore;

namespace {

const QSize kPreviewSize(512, 512);

// A document without a thumbnail of its own (it had no preview when it came
// in) gets one where the import would have stored it.
PreviewRebuild::Target targetOf(const DBFileInfo &document)
{
    PreviewRebuild::Target target {document.objectID(), document.title(), DBHelper::CombinFileAbsolutePath(&document),
        DBHelper::CombinThumbAbsolutePath(&document)};
    if (target.thumbPath.isEmpty()) {
        target.thumbPath = QWLibraryFileManager::defaultManager().thumbnailPathFor(document.path());
        target.unrecorded = true;
    }
    return target;
}

// Documents keep their new thumbnails as any other: recorded on them.
void recordThumbnailPaths(const std::vector<const PreviewRebuild::Target *> &written)
{
    if (written.empty())
        return;
    const QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    QWCoreDataAction::saveDataWithBlockInStore([&](ManagedObjectContext &context) {
        for (const PreviewRebuild::Target *target : written)
            if (const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(target->document)))
                if (document->thumbPath().isEmpty())
                    document->setThumbPath(library.removeAbsolutePath(target->thumbPath));
    });
}

// The thumbnail as the helper encoded it beside the preview, so that the
// encoding runs on the helpers' cores too; empty when there was no preview
// (only the kind's icon must not replace a real thumbnail) or the request
// was cancelled.
QByteArray encodedPreview(const QString &filePath, const std::atomic<bool> &cancel)
{
    platform::helper::RequestOptions options;
    options.cancel = &cancel;
    return platform::helper::HelperClient::shared().previewAndMetadata(filePath, kPreviewSize, options).thumbnail;
}

// The previews of a run: made by several workers at once, each taking the
// next document, and handed to the writer in the documents' order. The
// workers stay at most a window ahead of the writer, so memory stays flat
// however many documents there are.
class PreviewPipeline {
public:
    PreviewPipeline(const std::vector<PreviewRebuild::Target> &targets, const std::atomic<bool> &cancel)
        : targets_(targets)
        , cancel_(cancel)
        , made_(targets.size())
    {
        const int workers = std::max(1, platform::helper::HelperClient::defaultPoolSize());
        window_ = size_t(workers) * 4;
        for (int worker = 0; worker < workers; ++worker)
            workers_.emplace_back([this] { make(); });
    }

    ~PreviewPipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread &worker : workers_)
            worker.join();
    }

    // The encoded preview of the document at `index`, once made; nullopt
    // when the run was cancelled first. Indexes are taken in order.
    std::optional<QByteArray> take(size_t index)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return made_[index].has_value() || cancel_.load() || stopping_; });
        if (!made_[index])
            return std::nullopt;
        std::optional<QByteArray> encoded = std::exchange(made_[index], std::nullopt);
        written_ = index + 1;
        changed_.notify_all();
        return encoded;
    }

private:
    void make()
    {
        while (const std::optional<size_t> index = nextIndex()) {
            QByteArray encoded = encodedPreview(targets_[*index].filePath, cancel_);
            {
                std::lock_guard lock(mutex_);
                made_[*index] = std::move(encoded);
            }
            changed_.notify_all();
        }
        // A writer waiting for a document no worker will make now sees the
        // cancel.
        changed_.notify_all();
    }

    // The next document to make once the window has room; none when all are
    // taken, or the run was cancelled or is ending.
    std::optional<size_t> nextIndex()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ < written_ + window_ || stopping_; });
        if (stopping_ || cancel_.load() || next_ >= targets_.size())
            return std::nullopt;
        return next_++;
    }

    const std::vector<PreviewRebuild::Target> &targets_;
    const std::atomic<bool> &cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<QByteArray>> made_;
    size_t next_ = 0;
    size_t written_ = 0;
    size_t window_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

std::vector<PreviewRebuild::Target> PreviewRebuild::targetsOf(const std::vector<ObjectID> &documents)
{
    std::vector<Target> targets;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        for (const ObjectID &identifier : documents) {
            const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(identifier));
            if (document && !document->path().isEmpty())
                targets.push_back(targetOf(*document));
        }
    });
    return targets;
}

std::vector<PreviewRebuild::Target> PreviewRebuild::allTargets()
{
    std::vector<Target> targets;
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
        for (const ManagedObjectPtr &object :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context))
            if (const auto *document = dynamic_cast<const DBFileInfo *>(object.get()))
                if (!document->path().isEmpty())
                    targets.push_back(targetOf(*document));
    });
    return targets;
}

bool PreviewRebuild::replaceThumbnail(const QString &thumbPath, const QByteArray &encoded)
{
    return !encoded.isEmpty() && QWLibraryFileManager::writeThumbnailFile(thumbPath, encoded);
}

int PreviewRebuild::rebuild(
    const std::vector<Target> &targets, const std::atomic<bool> &cancel, const Progress &progress)
{
    PreviewPipeline pipeline(targets, cancel);
    int replaced = 0;
    std::vector<const Target *> unrecorded;
    for (size_t index = 0; index < targets.size(); ++index) {
        const std::optional<QByteArray> encoded = pipeline.take(index);
        if (!encoded || cancel.load())
            break;
        if (progress)
            progress(targets[index].title);
        if (!replaceThumbnail(targets[index].thumbPath, *encoded))
            continue;
        ++replaced;
        if (targets[index].unrecorded)
            unrecorded.push_back(&targets[index]);
    }
    recordThumbnailPaths(unrecorded);
    // The pipeline's end waits for the previews already asked for, so none
    // outlives the call.
    return replaced;
}

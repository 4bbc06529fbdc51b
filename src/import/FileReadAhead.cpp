#include "import/FileReadAhead.h"

#include "import/QWLibraryFileManager.h"
#include "metadata/FileMeta.h"
#include "platform/helper/HelperClient.h"
#include "support/Categories.h"
#include "support/FileAttributes.h"

#include <algorithm>
#include <mutex>

namespace {

const QSize kPreviewSize(512, 512);
// Files gathered ahead per thread: enough that a slow file does not leave
// the other threads idle.
constexpr int kWindowPerThread = 4;

} // namespace

PreparedFile gatherFile(const QString &path, const QStringList &newTags)
{
    PreparedFile file;
    file.path = path;
    const platform::helper::PreviewAndMetadataResult made
        = platform::helper::HelperClient::shared().previewAndMetadata(path, kPreviewSize);
    const bool kindIcon = made.preview.image.isNull();
    file.preview = kindIcon ? kindIconOfFile(path, kPreviewSize) : made.preview.image;
    // The helper encodes the thumbnail of its own preview; a thumbnail too
    // large to be sent is encoded here. A kind icon is stored for no
    // document: thousands of files of one kind would each keep a copy of
    // the same picture, which the thumbnail loader draws from the kind.
    if (!made.thumbnail.isEmpty())
        file.thumbnail = made.thumbnail;
    else if (!kindIcon)
        file.thumbnail = QWLibraryFileManager::encodeThumbnail(file.preview);
    file.tags = FileMeta::getUserTags(path) + newTags;
    file.rate = int(FileMeta::getRating(path));
    file.authors = made.metadata.authors;
    file.comment = FileMeta::getString(kMDItemFinderComment, path);
    file.label = FinderLabelOfFile(path);
    return file;
}

FileReadAhead::FileReadAhead(QStringList paths, QStringList newTags)
    : paths_(std::move(paths))
    , newTags_(std::move(newTags))
    , threads_(platform::helper::HelperClient::defaultPoolSize())
    , window_(threads_ * kWindowPerThread)
    , prepared_(size_t(window_))
{
    pool_.setMaxThreadCount(threads_);
    std::lock_guard lock(mutex_);
    scheduleUpTo(window_);
}

FileReadAhead::~FileReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    pool_.clear();
    pool_.waitForDone();
}

// Called with mutex_ held.
void FileReadAhead::scheduleUpTo(int index)
{
    for (; scheduled_ < std::min(index, count()); ++scheduled_) {
        const int slot = scheduled_;
        pool_.start([this, slot] {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            PreparedFile file = gatherFile(paths_.at(slot), newTags_);
            std::lock_guard lock(mutex_);
            preparedAt(slot) = std::move(file);
            ready_.notify_all();
        });
    }
}

// Only the files of the window are ever gathered and not yet taken, so they
// share as many places, whatever the number of files.
std::optional<PreparedFile> &FileReadAhead::preparedAt(int index)
{
    return prepared_[size_t(index % window_)];
}

PreparedFile FileReadAhead::take(int index)
{
    std::unique_lock lock(mutex_);
    scheduleUpTo(index + window_);
    std::optional<PreparedFile> &prepared = preparedAt(index);
    ready_.wait(lock, [&] { return prepared.has_value(); });
    PreparedFile file = std::move(*prepared);
    prepared.reset();
    return file;
}

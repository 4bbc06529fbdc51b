#include "import/FileReadAhead.h"

#include "import/QWLibraryFileManager.h"
#include "metadata/FileMeta.h"
#include "support/Categories.h"
#include "support/FileAttributes.h"

#include <QThread>

#include <algorithm>

namespace {

const QSize kPreviewSize(512, 512);
// Files gathered ahead per thread: enough that a slow file does not leave
// the other threads idle.
constexpr int kWindowPerThread = 4;

// The document's own preview, else the preview the shared path gives,
// which falls back to the kind's icon.
QImage previewOf(const QString &path, platform::helper::HelperClient &helpers)
{
    QImage preview = helpers.preview(path, kPreviewSize).image;
    return preview.isNull() ? imageWithPreviewOfFileAtPathOfSizeAsIcon(path, kPreviewSize, false) : preview;
}

} // namespace

PreparedFile gatherFile(const QString &path, const QStringList &newTags, platform::helper::HelperClient &helpers)
{
    PreparedFile file;
    file.path = path;
    file.preview = previewOf(path, helpers);
    file.thumbnail = QWLibraryFileManager::encodeThumbnail(file.preview);
    file.tags = FileMeta::getUserTags(path) + newTags;
    file.rate = int(FileMeta::getRating(path));
    file.authors = helpers.metadata(path).authors;
    file.comment = FileMeta::getString(kMDItemFinderComment, path);
    file.label = FinderLabelOfFile(path);
    return file;
}

FileReadAhead::FileReadAhead(QStringList paths, QStringList newTags)
    : paths_(std::move(paths))
    , newTags_(std::move(newTags))
    , threads_(std::max(1, QThread::idealThreadCount()))
    , window_(threads_ * kWindowPerThread)
    , helpers_(platform::helper::HelperClient::defaultExecutablePath(), threads_)
    , prepared_(paths_.size())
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
            PreparedFile file = gatherFile(paths_.at(slot), newTags_, helpers_);
            std::lock_guard lock(mutex_);
            prepared_[slot] = std::move(file);
            ready_.notify_all();
        });
    }
}

PreparedFile FileReadAhead::take(int index)
{
    std::unique_lock lock(mutex_);
    scheduleUpTo(index + window_);
    ready_.wait(lock, [&] { return prepared_[index].has_value(); });
    PreparedFile file = std::move(*prepared_[index]);
    prepared_[index].reset();
    return file;
}

#include "import/ImportFilePipeline.h"

#include "import/QWLibraryFileManager.h"
#include "metadata/FileMeta.h"
#include "platform/helper/HelperClient.h"
#include "support/Categories.h"
#include "support/FileAttributes.h"

#include <algorithm>

namespace {

const QSize kPreviewSize(512, 512);

} // namespace

ImportFilePipeline::ImportFilePipeline(QStringList paths, QStringList newTags)
    : paths_(std::move(paths))
    , newTags_(std::move(newTags))
    , window_(std::max(2, platform::helper::HelperClient::defaultPoolSize()) * 2)
    , prepared_(paths_.size())
{
    pool_.setMaxThreadCount(std::max(1, platform::helper::HelperClient::defaultPoolSize()));
    std::lock_guard lock(mutex_);
    scheduleUpTo(window_);
}

ImportFilePipeline::~ImportFilePipeline()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    pool_.clear();
    pool_.waitForDone();
}

// Called with mutex_ held.
void ImportFilePipeline::scheduleUpTo(int index)
{
    for (; scheduled_ < std::min(index, count()); ++scheduled_) {
        const int slot = scheduled_;
        pool_.start([this, slot] {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            PreparedFile file = prepare(paths_.at(slot));
            std::lock_guard lock(mutex_);
            prepared_[slot] = std::move(file);
            ready_.notify_all();
        });
    }
}

PreparedFile ImportFilePipeline::take(int index)
{
    std::unique_lock lock(mutex_);
    scheduleUpTo(index + window_);
    ready_.wait(lock, [&] { return prepared_[index].has_value(); });
    PreparedFile file = std::move(*prepared_[index]);
    prepared_[index].reset();
    return file;
}

PreparedFile ImportFilePipeline::prepare(const QString &path) const
{
    PreparedFile file;
    file.path = path;
    file.preview = imageWithPreviewOfFileAtPathOfSizeAsIcon(path, kPreviewSize, false);
    file.thumbnail = QWLibraryFileManager::encodeThumbnail(file.preview);
    file.tags = FileMeta::getUserTags(path) + newTags_;
    file.rate = int(FileMeta::getRating(path));
    file.authors = AuthorsOfFile(path);
    file.comment = FileMeta::getString(kMDItemFinderComment, path);
    file.label = FinderLabelOfFile(path);
    return file;
}

std::optional<ImportRecord> ImportFilePipeline::commit(const PreparedFile &file, QString *error)
{
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    const LibraryCopyResult copy = library.copyIntoFolder(file.path, library.toDayFolder());
    if (!copy.ok()) {
        if (error)
            *error = copy.error;
        return std::nullopt;
    }
    return ImportRecord {
        {QStringLiteral("Path"), copy.relativePath},
        {QStringLiteral("Thumb"), library.addThumbData(copy.relativePath, file.thumbnail)},
        {QStringLiteral("Tags"), file.tags},
        {QStringLiteral("Original"), file.path},
        {QStringLiteral("Rate"), file.rate},
        {QStringLiteral("Authors"), file.authors},
        {QStringLiteral("comment"), file.comment},
        {QStringLiteral("FinderLabel"), file.label},
        {QStringLiteral("IsIndex"), false},
    };
}

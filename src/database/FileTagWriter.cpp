#include "database/FileTagWriter.h"

#include "platform/foundation/Dispatch.h"

FileTagWriter::FileTagWriter()
    : queue_(platform::dispatch::createSerialQueue(QStringLiteral("FileTagWriter")))
{
}

FileTagWriter::~FileTagWriter()
{
    waitUntilWritten();
}

void FileTagWriter::write(FileTags tags)
{
    // A failed write is logged by the user-tag writer; the record keeps its
    // tags and the next change of them writes the file again.
    queue_->async([tags = std::move(tags)] { DBHelper::writeFileTags(tags); });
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

std::shared_ptr<FileTagBatch> FileTagWriter::writeBatch(std::vector<FileTags> tags)
{
    auto batch = std::make_shared<FileTagBatch>();
    batch->total_ = int(tags.size());
    for (FileTags &each : tags) {
        queue_->async([batch, each = std::move(each)] {
            if (!batch->cancelled_ && !DBHelper::writeFileTags(each)) {
                std::lock_guard guard(batch->lock_);
                batch->refused_.append(each.path);
            }
            ++batch->done_;
        });
    }
    return batch;
}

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

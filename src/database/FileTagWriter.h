#pragma once

#include "database/DBHelper.h"

#include <memory>

namespace platform::dispatch {
class Queue;
}

// Writes documents' tags into their files on one serial queue of its own:
// the window never waits for a file, and the writes land in the order they
// were asked, so a file ends with the tags last given to it.
class FileTagWriter {
public:
    FileTagWriter();
    // Waits for the writes already queued.
    ~FileTagWriter();
    FileTagWriter(const FileTagWriter &) = delete;
    FileTagWriter &operator=(const FileTagWriter &) = delete;

    void write(FileTags tags);
    // Returns once every write queued so far has reached its file.
    void waitUntilWritten();

private:
    std::shared_ptr<platform::dispatch::Queue> queue_;
};

#pragma once

#include "database/DBHelper.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform::dispatch {
class Queue;
}

// How far a run of writes handed over together has come; read from any
// thread. A cancelled run skips the writes not yet begun.
class FileTagBatch {
public:
    int total() const { return total_; }
    int done() const { return done_; }
    bool finished() const { return done_ == total_; }
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    // The files that refused their tags (read-only, gone, no room for them).
    QStringList refusedPaths() const;

private:
    friend class FileTagWriter;
    std::atomic<int> total_ {0};
    std::atomic<int> done_ {0};
    std::atomic<bool> cancelled_ {false};
    mutable std::mutex lock_;
    QStringList refused_;
};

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
    // Queues the writes as one run whose progress the result follows; each
    // refused file is noted once and not tried again.
    std::shared_ptr<FileTagBatch> writeBatch(std::vector<FileTags> tags);
    // Returns once every write queued so far has reached its file.
    void waitUntilWritten();

private:
    std::shared_ptr<platform::dispatch::Queue> queue_;
};

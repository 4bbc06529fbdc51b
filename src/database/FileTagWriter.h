#pragma once

#include "database/DBHelper.h"
#include "platform/objectstore/ObjectID.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::dispatch {
class Queue;
}

class FileTagJournal;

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

// Documents journaled as owed their tags ahead of the save that changes
// them in the store, held until their writes are handed over: a kill
// between that save and the writes leaves them to the next start.
class OwedFileTags {
public:
    OwedFileTags() = default;
    ~OwedFileTags();
    OwedFileTags(OwedFileTags &&other) noexcept = default;
    OwedFileTags &operator=(OwedFileTags &&other) noexcept;
    OwedFileTags(const OwedFileTags &) = delete;
    OwedFileTags &operator=(const OwedFileTags &) = delete;

    // Empty when the documents are journaled; else why the change of their
    // tags is not to be saved, in the user's words: a kill after that save
    // would leave their files with the old tags and nothing to mend them.
    const QString &refusal() const { return refusal_; }

private:
    friend class FileTagWriter;
    void release();

    std::shared_ptr<FileTagJournal> journal_;
    QStringList documents_; // URIs
    QString refusal_;
};

// Writes documents' tags into their files on one serial queue of its own:
// the window never waits for a file. Each file gets the tags the library's
// store holds for its document when the writer reaches it, so a list that
// changed after it was queued never lands in the file. The documents owed
// a write are journaled beside the library as they are handed over (or
// before, with owe()) until their files are written, so that a cancel, a
// quit or a crash leaves them to the next start.
class FileTagWriter {
public:
    FileTagWriter();
    // Waits for the writes already queued.
    ~FileTagWriter();
    FileTagWriter(const FileTagWriter &) = delete;
    FileTagWriter &operator=(const FileTagWriter &) = delete;

    // Documents of the library's store whose files are to carry their tags.
    void write(const std::vector<platform::objectstore::ObjectID> &documents);
    // Queues the writes as one run whose progress the result follows; each
    // refused file is noted once and not tried again.
    std::shared_ptr<FileTagBatch> writeBatch(const std::vector<platform::objectstore::ObjectID> &documents);
    // Returns once every write queued so far has reached its file.
    void waitUntilWritten();
    // At the start: queues the writes an earlier run owed (cancelled, or cut
    // off by a quit or a crash) as one run, but for the documents a run of
    // this one queued already (a merge finished at the start); null when
    // none were owed.
    std::shared_ptr<FileTagBatch> finishOwedWrites();

    // Journals the documents of the open library as owed their tags, whole,
    // before a save changes their tags in the store; the writes handed over,
    // the result is let go. A kill at any moment then leaves files that
    // agree with their records, or a journal that the next start finishes.
    // When the journal cannot be written, the result says so and the
    // change is not to be saved.
    [[nodiscard]] static OwedFileTags owe(const std::vector<platform::objectstore::ObjectID> &documents);

    // True when no writer of the process has a write queued or under way:
    // the program's end asks it before the process ends at once.
    static bool allWritten();

    // The journal of the library at `libraryFolder`.
    static QString journalPath(const QString &libraryFolder);
    // While set, every write of the journal fails, as a full disk or a
    // folder that cannot be written make it fail for any user: for tests,
    // which may run as a user whom no file mode stops.
    static void setJournalRefusedForTesting(bool refused);
    // Whether it is set: the other journals of changes of tags refuse their
    // writes with it.
    static bool journalRefusedForTesting();

private:
    // The journal of the open library, shared with every other writer of it.
    std::shared_ptr<FileTagJournal> journal();
    void queueRun(std::vector<platform::objectstore::ObjectID> documents, const std::shared_ptr<FileTagBatch> &batch);
    static void writeChunk(const std::vector<platform::objectstore::ObjectID> &documents,
        const std::shared_ptr<FileTagBatch> &batch, FileTagJournal &journal);

    std::mutex journalLock_;
    std::shared_ptr<FileTagJournal> journal_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
};

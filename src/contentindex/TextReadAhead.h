#pragma once

#include "contentindex/IndexTextSource.h"

#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

// One request of the content index on its way through TextReadAhead.
struct TextJob {
    QVariantMap request;
    // The file whose text the request needs; empty when it needs none.
    QString path;
    // Names of what the request changes (its record, its file, its entry in
    // the index): jobs that share one are handed back in the order added.
    QStringList touches;
    ExtractedText text;
};

// Reads the texts of the index's requests on several threads at once, ahead
// of the thread that writes them, so that no reader waits for the slowest
// text of a batch or for the writer. Jobs are handed back as their texts
// are ready, except that a job never overtakes an earlier one that touches
// the same thing. Owns its reader threads and ends them when destroyed.
class TextReadAhead {
public:
    using Reader = std::function<ExtractedText(const QString &path)>;

    // `read` runs on `readers` threads; nothing new is read once `stop`
    // becomes true.
    TextReadAhead(int readers, Reader read, const std::atomic_bool &stop);
    ~TextReadAhead();
    TextReadAhead(const TextReadAhead &) = delete;
    TextReadAhead &operator=(const TextReadAhead &) = delete;

    // Whether another job may be added without holding more than a few
    // jobs per reader.
    bool hasRoom() const;
    void add(TextJob job);
    // Waits for a job that is ready to be written; false when none is left.
    bool take(TextJob &job);

private:
    enum class State { Waiting, Reading, Ready };
    struct Entry {
        TextJob job;
        State state = State::Waiting;
    };
    using Entries = std::list<Entry>;

    void readLoop();
    Entries::iterator nextToRead();
    Entries::iterator nextToTake();
    bool isFree(Entries::const_iterator entry) const;
    bool mayReadMore() const;

    const Reader read_;
    const std::atomic_bool &stop_;
    const size_t window_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Entries entries_;
    // Bytes of the texts read and not yet taken.
    qsizetype readyBytes_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// What the library learns of one file before it records it: its preview,
// the thumbnail ready to write, and the metadata read through the helper.
struct PreparedFile {
    QString path;
    QImage preview;
    QByteArray thumbnail; // encoded, ready to write; empty for a kind icon
    QStringList tags;
    int rate = 0;
    QStringList authors;
    QString comment;
    int label = 0;
};

// Reads what the library records of the file at `path`, through the helper
// processes for what the document itself holds; `newTags` follow the file's
// own tags.
PreparedFile gatherFile(const QString &path, const QStringList &newTags);

// Gathers files on every core, a bounded window in front of the one the
// caller takes, so that memory stays flat in the number of files while the
// caller takes them strictly in order on its own thread. It runs as many
// threads as the shared helper pool has processes, so that the previews, the
// bulk of the work, are made on every core too.
class FileReadAhead {
public:
    FileReadAhead(QStringList paths, QStringList newTags);
    ~FileReadAhead(); // stops reading ahead and waits for what runs

    FileReadAhead(const FileReadAhead &) = delete;
    FileReadAhead &operator=(const FileReadAhead &) = delete;

    int count() const { return int(paths_.size()); }
    // The gathered file at `index`, waiting for it; call in index order.
    PreparedFile take(int index);

private:
    void scheduleUpTo(int index);
    std::optional<PreparedFile> &preparedAt(int index);

    const QStringList paths_;
    const QStringList newTags_;
    const int threads_;
    const int window_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<PreparedFile>> prepared_;
    int scheduled_ = 0;
    bool stopping_ = false;
    QThreadPool pool_;
};

#pragma once

#include "database/DataBaseEngine.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// What an import learns of one source file before it copies it.
struct PreparedFile {
    QString path;
    QImage preview;
    QByteArray thumbnail; // encoded, ready to write
    QStringList tags;
    int rate = 0;
    QStringList authors;
    QString comment;
    int label = 0;
};

// The per-file work of the imports. Previews and metadata are read ahead on
// several threads, a bounded window in front of the file being imported, so
// that memory stays flat in the number of files; files are taken into the
// library strictly in order on the caller's thread.
class ImportFilePipeline {
public:
    ImportFilePipeline(QStringList paths, QStringList newTags);
    ~ImportFilePipeline(); // stops reading ahead and waits for what runs

    ImportFilePipeline(const ImportFilePipeline &) = delete;
    ImportFilePipeline &operator=(const ImportFilePipeline &) = delete;

    int count() const { return int(paths_.size()); }
    // The prepared file at `index`, waiting for it; call in index order.
    PreparedFile take(int index);
    // Copies the file into today's folder and writes its thumbnail, named by
    // the copy's library-relative path; the record to insert, or nothing
    // with the reason when the copy failed.
    static std::optional<ImportRecord> commit(const PreparedFile &file, QString *error);

private:
    PreparedFile prepare(const QString &path) const;
    void scheduleUpTo(int index);

    const QStringList paths_;
    const QStringList newTags_;
    const int window_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<PreparedFile>> prepared_;
    int scheduled_ = 0;
    bool stopping_ = false;
    QThreadPool pool_;
};

#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace platform {

// An append-only file of one entry a line, naming work begun and not yet
// finished, so that the next start can finish or undo what a killed process
// left half done. The entries of an append reach the file before the work
// they name begins, between a begin and an end mark: the reader takes a
// batch only once its end mark is there, so a kill in the middle of a write
// leaves the whole batch or none of it. Only sync() waits for the disk. The
// file is opened on first use, its folder made as needed. Safe to use from
// several threads.
class LineJournal {
public:
    explicit LineJournal(QString path);
    ~LineJournal();
    LineJournal(const LineJournal &) = delete;
    LineJournal &operator=(const LineJournal &) = delete;

    QString path() const { return path_; }
    // Adds the entries as one batch, read back whole or not at all; false
    // with the reason when they could not all be written.
    bool append(const QStringList &entries, QString *error = nullptr);
    // Waits until what was appended is on the disk, and the journal's name
    // too when this object made its file.
    bool sync(QString *error = nullptr);
    // Appends the entries and waits for the disk: work the entries name may
    // begin only once this says nothing. Empty when done, else why not.
    QString appendAndSync(const QStringList &entries);
    // Forgets every entry: the work they named is done.
    bool clear(QString *error = nullptr);
    // Puts `entries` in place of every entry at once: a kill leaves the old
    // entries or the new ones, never none.
    bool replace(const QStringList &entries, QString *error = nullptr);

    // The entries of the journal at `path`, in the order written; a batch a
    // crash cut short is left out. Empty when there is no file.
    static QStringList read(const QString &path, QString *error = nullptr);

private:
    bool openLocked(QString *error);

    const QString path_;
    std::mutex mutex_;
    int fd_ = -1;
    bool folderOwesName_ = false;
};

} // namespace platform

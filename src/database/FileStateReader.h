#pragma once

#include "database/DocumentChange.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DBFileInfo;
class DocumentEdits;

// Reads the files of documents again off the interface thread, so that one
// changed outside the program (saved over by another program) shows its
// new size and date: what differs from a record goes into it through the
// document edits. A read begun makes the one before it stop. Main thread.
class FileStateReader {
public:
    // The records that took a changed size or date.
    using Changed = std::function<void(const std::vector<const DBFileInfo *> &)>;

    FileStateReader() = default;
    ~FileStateReader();
    FileStateReader(const FileStateReader &) = delete;
    FileStateReader &operator=(const FileStateReader &) = delete;

    // Reads the files of `records`; `edits` (looked for when the read is
    // back, none to take nothing) takes what differs, and `changed` is told
    // on the main thread while `receiver` lives.
    void read(QObject *receiver, const std::vector<std::shared_ptr<DBFileInfo>> &records,
        std::function<DocumentEdits *()> edits, Changed changed);
    // Stops the read under way; what it read is dropped.
    void cancel();

private:
    std::shared_ptr<std::atomic_bool> cancelled_;
};

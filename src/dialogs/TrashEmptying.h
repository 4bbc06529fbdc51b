#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Empties the library's Trash: moves the file of every trashed document to
// the desktop's Trash and removes its thumbnail. Only a document whose file
// went to the Trash, or was already gone, is emptied; one whose file stays
// on disk stays in the library's Trash, so the library never forgets a file
// it still has. Runs on a worker thread; holds no window.
class DocumentEdits;

class TrashEmptying {
public:
    // One trashed document as the worker needs it.
    struct Entry {
        platform::objectstore::ObjectID document;
        QString filePath;
        QString thumbPath;
    };
    // What the run came to.
    struct Outcome {
        std::vector<platform::objectstore::ObjectID> emptied;
        // Files that could not be moved and stay in the library's Trash.
        QStringList kept;
        bool cancelled = false;
    };
    // Told before each document: its 1-based position and its file name.
    using Progress = std::function<void(int position, const QString &fileName)>;

    // The documents in the library's Trash not yet emptied, as last saved;
    // read without the main thread, so not on it.
    static std::vector<Entry> trashedDocuments();
    // Works through the entries in order, stopping before the next one once
    // `cancel` is set; what was done stays done.
    static Outcome empty(const std::vector<Entry> &entries, const std::atomic<bool> &cancel, const Progress &progress);
    // Main thread: marks the emptied documents through `edits` a slice at a
    // time, one turn of the main queue of a few milliseconds each, so the
    // interface never waits long for the save; then the content index is
    // woken to take them out, and `done` runs.
    static void markEmptied(
        DocumentEdits &edits, std::vector<platform::objectstore::ObjectID> documents, std::function<void()> done);
    // Moves one file (or folder, or link) to the desktop's Trash; true also
    // when there was nothing left to move.
    static bool moveToTrash(const QString &path);
};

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
// it still has. The documents are journaled beside the library before the
// first file goes, so that whatever ends the run, the next start marks those
// whose files went. Runs on a worker thread; holds no window.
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
        // Why nothing was moved (the journal could not be written), in the
        // user's words; empty otherwise.
        QString refusal;
    };
    // Told before each document: its 1-based position and its file name.
    using Progress = std::function<void(int position, const QString &fileName)>;

    // The documents in the library's Trash not yet emptied, as last saved;
    // read without the main thread, so not on it.
    static std::vector<Entry> trashedDocuments();
    // Journals the entries, then works through them in order, stopping before
    // the next one once `cancel` is set; what was done stays done. Nothing
    // is moved when the journal cannot be written.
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

    // What a run tells: on its worker, the number of documents and then each
    // one as it begins; on the main thread, the outcome once its marks are
    // saved.
    struct Listener {
        std::function<void(int count)> counted;
        Progress progress;
        std::function<void(const Outcome &outcome)> done;
    };
    // An Empty Trash under way, from its worker's start to its last mark.
    class Run;
    // Main thread: empties what the Trash holds on a worker and marks what
    // it moved through `edits`, which must outlive the run.
    static std::shared_ptr<Run> start(DocumentEdits &edits, Listener listener);
    // Stops the run before its next document; its marks follow as usual.
    static void stop(Run &run);
    // Main thread: whether a run has begun whose marks are not all saved.
    static bool isAnyUnderWay();
    // Main thread, for the end of the window: each run stops before its next
    // document and marks what it moved at once, its listener told.
    static void finishUnderWay();

    // What the start made of an Empty Trash an earlier run left unfinished:
    // the documents it emptied, those that stay in the library's Trash with
    // their files, and why it could not be saved (it is then tried again at
    // the next start).
    struct Unfinished {
        size_t emptied = 0;
        size_t kept = 0;
        QString error;
    };
    // At the start: of the documents of an Empty Trash the last run did not
    // finish (a kill), each one whose file is gone is emptied as the run
    // would have, and each one whose file is still there stays in the
    // library's Trash. Nothing when nothing was left.
    static Unfinished finishUnfinished(DocumentEdits &edits);
    // The journal naming the documents of an Empty Trash under way, beside
    // the library at `libraryFolder`.
    static QString journalPath(const QString &libraryFolder);
    // Paces the worker before each document, for tests: told the run's
    // cancel flag; empty by default.
    static std::function<void(const std::atomic<bool> &cancel)> &paceForTesting();
};

#pragma once

#include "database/FileTagWriter.h"
#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DBFileInfo;
class EarlierEdits;

namespace platform::objectstore {
class ManagedObjectContext;
}

// The tags and authors of one document that a change names as the user
// meant them, though it may leave them as they were (a tag added again): an
// unfinished change's take-back leaves them as they are. What a change gives
// or takes away settles without being named.
struct SettledLinks {
    platform::objectstore::ObjectID document;
    std::vector<platform::objectstore::ObjectID> tags;
    std::vector<platform::objectstore::ObjectID> authors;
};

// What applying a change of tags (or of authors) did to the main context:
// whether anything changed, the documents whose files are to carry their
// tags anew, the tags and authors it made, and what it names as settled.
struct TagChangeApplied {
    bool changed = false;
    std::vector<platform::objectstore::ObjectID> retagged;
    std::vector<platform::objectstore::ObjectID> newTags;
    std::vector<platform::objectstore::ObjectID> newAuthors;
    std::vector<SettledLinks> settled;
};

// What a change of tags came to: whether it changed anything, why it was
// refused or not stored (empty when it is stored), in the user's words, and
// the writes of its files (null when none were handed over). A take-back of
// what an earlier run left unfinished counts the documents it changed, and
// says whether their tags, their authors or both.
struct TagChangeOutcome {
    bool changed = false;
    QString error;
    std::shared_ptr<FileTagBatch> files;
    size_t documents = 0;
    bool tagsTakenBack = false;
    bool authorsTakenBack = false;
    bool ok() const { return error.isEmpty(); }
};

// The one road of every change of tags, whoever makes it (the inspector, an
// item of the grid, a drop, the side bar's rename, delete and untag, the
// merge, an import): it owns their order. The documents whose tags may
// change are journaled as owed their tags first, and a journal that cannot
// be written refuses the change whole; then the change is applied to the
// main context and saved, the changed files are handed to the writer, and
// one "TagChangeNotification" tells the views. A change that cannot be
// saved is taken back whole, so that the window shows what the library
// holds. Main thread only, but for an import's owe() and handOver(), which
// its own thread calls around its save.
class TagChangeRoad {
public:
    using ObjectIDs = std::vector<platform::objectstore::ObjectID>;
    // Hands documents to the files' writer; the run that follows their
    // writes, or null.
    using FileWrites = std::function<std::shared_ptr<FileTagBatch>(const ObjectIDs &documents)>;
    // Applies the change to the main context, without saving.
    using Apply = std::function<TagChangeApplied(platform::objectstore::ManagedObjectContext &context)>;

    // Without `writes` the files keep their tags and nothing is owed.
    explicit TagChangeRoad(FileWrites writes);

    // The whole order for a change made at once. `owed` names every
    // document whose tags the change may touch; `documents`, those whose
    // tags or authors it may change, tell the words of a refusal.
    TagChangeOutcome change(const ObjectIDs &owed, const Apply &apply, const std::vector<DBFileInfo *> &documents = {});

    // What becomes of a change in steps left unfinished: a take-back that
    // cannot be saved (a disk that filled up), or a kill between its steps.
    enum class Unfinished {
        // The caller keeps what finishes it at the next start (a merge's line).
        LeftToCaller,
        // What each step does to its documents' tags and authors, and those
        // it makes, are written down beside the library ahead of the step's
        // save (a step whose save fails withdraws its lines), and the next
        // start takes the change back whole (takeBackUnfinished()), but for
        // what a later change settled as the user meant it: every change on
        // this road settles what it gives, takes away or names of the links
        // an unfinished change's lines name, and of its tags and authors
        // renamed, put in the trash or taken from every document.
        TakenBackAtNextStart,
    };

    // A change of tags (or of authors) made in steps, each applied and saved
    // in its own turn so that thousands of documents never hold the window:
    // all or nothing.
    // When a step cannot be saved, it and every step before it are taken
    // back; only the change's own, as the main context may hold an earlier
    // edit kept for its next save. Made by beginSteps().
    class Steps {
    public:
        ~Steps();
        Steps(const Steps &) = delete;
        Steps &operator=(const Steps &) = delete;

        // Applies and saves one step over `documents` (those the step may
        // retag). False once a step failed: the change is then taken back
        // and outcome() says why.
        bool step(const std::vector<DBFileInfo *> &documents, const Apply &apply);
        // After the last step: hands the files over and tells the views;
        // after a failed step, tells the views what to read again.
        TagChangeOutcome finish();
        bool failed() const { return !outcome_.ok(); }
        // Whether any change in steps is begun and not finished, whoever
        // makes it: the process must not end between its steps.
        static bool isAnyUnderWay();

    private:
        friend class TagChangeRoad;
        struct Before;
        struct Journal;
        Steps(FileWrites writes, Unfinished unfinished);
        // Drops the failed step's changes (`edits` are those the context held
        // before it, which stay) and takes back the steps saved before it.
        void takeBack(const EarlierEdits &edits, const QString &reason);

        FileWrites writes_;
        std::unique_ptr<Journal> journal_;
        OwedFileTags owed_;
        ObjectIDs owedDocuments_;
        TagChangeOutcome outcome_;
        ObjectIDs retagged_;
        ObjectIDs newTags_;
        ObjectIDs newAuthors_;
        std::unique_ptr<Before> before_;
        // Whether it changed authors, for the words of a refusal.
        bool ofAuthors_ = false;
        bool finished_ = false;
    };
    // Journals `owed` for the whole change; null, with the refusal in the
    // user's words in `refusal`, when the journal cannot be written.
    std::unique_ptr<Steps> beginSteps(
        const ObjectIDs &owed, QString *refusal, Unfinished unfinished = Unfinished::LeftToCaller);

    // At the start, before the files an earlier run owed are written: each
    // change in steps that run left unfinished is taken back whole, records
    // and files, but for what a later change settled since. What cannot be
    // saved stays for the next start. Unchanged and without error when
    // nothing was left.
    TagChangeOutcome takeBackUnfinished();
    // The file naming what unfinished changes in steps of the library at
    // `libraryFolder` are to take back.
    static QString takeBackJournalPath(const QString &libraryFolder);

    // Journals documents as owed their tags from any thread: for a change
    // applied and saved elsewhere in one piece (an import's), journaled before
    // that save. Empty refusal() when journaled; the hold is let go once the
    // files are handed over with handOver().
    [[nodiscard]] OwedFileTags owe(const ObjectIDs &documents) const;
    // After such a save: the files handed to the writer, the hold let go
    // and the views told (on the main thread).
    std::shared_ptr<FileTagBatch> handOver(const TagChangeApplied &applied, OwedFileTags owed);

    // Saves the context: empty when saved, else the reason, also logged;
    // the context keeps its changes then.
    static QString checkedSave(platform::objectstore::ManagedObjectContext &context);

    // For tests: each step writes its journal and leaves its save out, its
    // changes in the context, as a kill between them leaves the library.
    static void setSaveLeftOutForTesting(bool leftOut);

private:
    FileWrites writes_;
};

#pragma once

#include "database/DocumentChange.h"
#include "database/FileTagWriter.h"
#include "database/TagChangeRoad.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DBFileInfo;
class QObject;

// What applying a change came to: whether any document changed, and why
// it was refused or the save failed when it did. A change of tags or
// authors that could not be saved is taken back whole (TagChangeRoad); any
// other whose save failed stays in the context, so the next save writes it.
struct DocumentEditResult {
    bool changed = false;
    QString saveError;
    // A Put Back's documents left in the Trash because their file is gone.
    std::vector<platform::objectstore::ObjectID> withoutFile;
    bool saved() const { return saveError.isEmpty(); }
};

// The one place where documents change for the user, whichever window asks:
// applies a change to a set of documents of the main context and saves with
// a checked save; a change of tags or authors takes the road of every
// change of tags (TagChangeRoad), which hands the files' tags to this one
// background writer. Main thread only.
class DocumentEdits {
public:
    DocumentEditResult apply(const std::vector<DBFileInfo *> &documents, const DocumentChange &change);
    // The documents named by identifiers of the main context's store; those
    // that are gone are skipped.
    DocumentEditResult apply(
        const std::vector<platform::objectstore::ObjectID> &documents, const DocumentChange &change);

    // For thousands of documents: the change applied and saved a slice at a
    // time, each slice in its own turn of the main queue taking about
    // `stepBudget`, so the interface thread never holds for long. The first
    // slice is applied at once (a small change is then done on return);
    // changes handed over so are applied in their order. `done` follows the
    // last slice with the result of them all. A change of tags or authors
    // is all or nothing: a slice that cannot be saved takes back those
    // before it. `budget`, when given, is this change's time a step in place
    // of the edits' own. A change of tags or authors left unfinished (a
    // take-back a full disk refused, a kill) is taken back at the next start.
    using SteppedDocuments = std::vector<std::shared_ptr<DBFileInfo>>;
    void applyInSteps(SteppedDocuments documents, DocumentChange change,
        std::function<void(const DocumentEditResult &)> done = {},
        std::optional<std::chrono::nanoseconds> budget = std::nullopt);
    bool isApplyingSteps() const { return !stepped_.empty(); }
    // Whether any edits are applying a change in steps: the process must
    // not end between its steps.
    static bool isAnyApplyingSteps();
    // How far the changes in steps have come: their documents applied, of
    // all those handed over; none when no change is under way.
    struct StepsProgress {
        size_t done = 0;
        size_t total = 0;
    };
    StepsProgress stepsProgress() const;
    // Applies what is left of every change in steps at once, each in one
    // step of its own, each `done` told as its change ends: for the end of
    // the window, whose objects the slices reach.
    void finishSteps();
    // A slice's share of a frame: a slice overruns its measure now and then,
    // and other work of the same turn adds to it.
    static constexpr std::chrono::milliseconds kStepBudget {4};
    void setStepBudget(std::chrono::nanoseconds budget)
    {
        stepBudget_ = budget;
        sliceSize_ = kFirstSliceSize;
    }

    // Hands the documents to the writer, which gives each file the tags its
    // record holds in the store when the file's turn comes: for changes of
    // tags made elsewhere (a tag deleted, renamed or merged) and already
    // saved. Documents that are gone are skipped.
    std::shared_ptr<FileTagBatch> rewriteFileTags(const std::vector<platform::objectstore::ObjectID> &documents);
    // At the start: the files an earlier run did not write (a cancelled
    // rewrite, a quit or a crash) get their tags, those queued by this run
    // already left to their own writes; null when none were owed.
    std::shared_ptr<FileTagBatch> finishOwedFileWrites() { return writer_.finishOwedWrites(); }
    // At the start, before the owed files are written: a change of tags or
    // authors in steps that an earlier run left unfinished (its take-back
    // refused by a full disk, or a kill between its steps) is taken back
    // whole, but for what a later change settled.
    TagChangeOutcome takeBackUnfinishedTagChanges() { return road_.takeBackUnfinished(); }
    // What the start made of a Move to Trash or a Put Back in steps an
    // earlier run left unfinished: the documents it moved to the Trash and
    // those it put back, and why it could not be saved (it is then tried
    // again at the next start).
    struct FinishedTrashChanges {
        size_t trashed = 0;
        size_t putBack = 0;
        // Left in the Trash, as their files are gone.
        size_t withoutFile = 0;
        QString error;
    };
    // At the start: a Move to Trash or a Put Back in steps that an earlier
    // run left unfinished (a kill between its steps) is finished, each
    // document where the change sent it; documents emptied from the Trash
    // since stay emptied.
    FinishedTrashChanges finishUnfinishedTrashChanges();

    // Returns once the tags of every change applied so far are in the files.
    void waitForFileWrites() { writer_.waitUntilWritten(); }

    DocumentEdits();
    ~DocumentEdits();
    DocumentEdits(const DocumentEdits &) = delete;
    DocumentEdits &operator=(const DocumentEdits &) = delete;

private:
    struct SteppedChange {
        SteppedDocuments documents;
        DocumentChange change;
        std::function<void(const DocumentEditResult &)> done;
        // The change's own time a step; none for the edits' own.
        std::optional<std::chrono::nanoseconds> budget;
        size_t next = 0;
        DocumentEditResult result;
        // A change of tags or authors: its steps on the road, all or nothing.
        std::unique_ptr<TagChangeRoad::Steps> tagSteps;
        // A Move to Trash or a Put Back: journaled before its first step.
        bool journaled = false;
    };
    size_t sliceSizeOf(const SteppedChange &change) const;
    DocumentEditResult applySlice(SteppedChange &change, const std::vector<DBFileInfo *> &slice);
    // Pops the change at the front, whose last slice is applied.
    void endFrontChange();
    void applyNextSlice();

    FileTagWriter writer_;
    TagChangeRoad road_;
    std::deque<SteppedChange> stepped_;
    // The documents a slice takes in the edits' own budget, grown or shrunk
    // as slices are timed; a change with a budget of its own scales it.
    static constexpr size_t kFirstSliceSize = 64;
    size_t sliceSize_ = kFirstSliceSize;
    std::chrono::nanoseconds stepBudget_ {kStepBudget};
    // While finishSteps() runs: a slice takes all a change has left.
    bool finishing_ = false;
    // Drops the queued slices with the edits.
    std::unique_ptr<QObject> stepOwner_;
};

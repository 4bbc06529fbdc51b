#pragma once

#include "database/FileTagWriter.h"
#include "database/TagChangeRoad.h"

#include <memory>
#include <vector>

class DBFileInfo;

// The tags an import gives its documents (a drop on the tag zone) on the
// road of every change of tags: the copies carry only their own tags, so
// the new documents are journaled as owed theirs inside the save's block,
// before the save, and their files written after it. A journal that cannot
// be written refuses the import's save whole. On the import's thread.
class GivenTagFiles {
public:
    // `given`: whether the import gives tags at all; without, it owes nothing.
    explicit GivenTagFiles(bool given);
    // Waits for the files' writes.
    ~GivenTagFiles();
    GivenTagFiles(const GivenTagFiles &) = delete;
    GivenTagFiles &operator=(const GivenTagFiles &) = delete;

    // Inside the save's block, once the records are made: journals the
    // documents. False when the journal refuses: the caller rolls the block's
    // context back, so that nothing is stored, and refusal() says why.
    bool owe(const std::vector<std::shared_ptr<DBFileInfo>> &documents);
    const QString &refusal() const { return refusal_; }
    // After the save stored the records: the files take their tags and the
    // views are told of the documents (the import tells of the tags it made
    // itself, given or not, once). Nothing when the save failed.
    void handOver(bool saved);

private:
    const bool given_;
    FileTagWriter writer_;
    TagChangeRoad road_;
    OwedFileTags owed_;
    TagChangeApplied applied_;
    QString refusal_;
};

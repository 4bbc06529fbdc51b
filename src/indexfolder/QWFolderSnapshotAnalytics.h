#pragma once

#include "indexfolder/IndexFolderChanges.h"
#include "indexfolder/QWFileNode.h"

#include <functional>

// Compares a full snapshot of a watched folder with what the watched-folder
// store remembers of it, and hands the new, removed, renamed and edited
// documents to its caller in chunks.
class QWFolderSnapshotAnalytics {
public:
    using ChunkBlock = std::function<void(IndexFolderAnalyticsChunk chunk)>;
    static constexpr size_t kChunkSize = 200;

    // `unreadableFolders`: folders of the snapshot whose content is unknown;
    // what the store remembers there is not taken for gone.
    explicit QWFolderSnapshotAnalytics(QWFileNodePtr root, QStringList unreadableFolders = {});
    // Several folders of one watched folder at once, none inside another: a
    // document moved from one to another is a rename.
    QWFolderSnapshotAnalytics(std::vector<QWFileNodePtr> roots, QStringList unreadableFolders);

    // Documents gone from the compared folders stay remembered, for a later
    // comparison of the whole watched folder to find them moved or gone.
    void setGoneWaitsForWholePass(bool value) { goneWaitsForWholePass_ = value; }

    // Runs the comparison on the caller's thread; the block is called once
    // per chunk, and not at all when nothing changed. False when the store
    // could not be read, and then no chunk is handed over.
    bool analyticsWithChunkCompletedBlock(const ChunkBlock &block);

    // The comparison itself, over given remembered files.
    void analytics(const std::vector<RememberedFile> &remembered, const ChunkBlock &block);

    // What the store remembers of each of `roots` and below it.
    static std::optional<std::vector<RememberedFile>> rememberedFiles(const QStringList &roots);

private:
    std::vector<QWFileNodePtr> roots_;
    QStringList unreadable_;
    bool goneWaitsForWholePass_ = false;
};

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

    // Which documents gone from the compared folders are taken for removed;
    // the others stay remembered (see heldGone()) for a later comparison to
    // find them moved or gone. All of them unless told otherwise.
    using GoneRule = std::function<bool(const RememberedFile &record)>;
    void setGoneMayBeRemoved(GoneRule rule) { goneMayBeRemoved_ = std::move(rule); }
    static GoneRule noGoneRemoved()
    {
        return [](const RememberedFile &) { return false; };
    }
    // The gone documents the last comparison kept remembered.
    const std::vector<RememberedFile> &heldGone() const { return heldGone_; }

    // The watched folder the compared folders lie in: a new document in
    // them may be one remembered elsewhere in it, or in another watched
    // folder, moved.
    void setWatchedFolder(const QString &path) { watchedFolder_ = path; }

    // Runs the comparison on the caller's thread; the block is called once
    // per chunk, and not at all when nothing changed. False when the store
    // could not be read, and then no chunk is handed over.
    bool analyticsWithChunkCompletedBlock(const ChunkBlock &block);

    // The comparison itself, over given remembered files.
    void analytics(const std::vector<RememberedFile> &remembered, const ChunkBlock &block);

    // What the store remembers of each of `roots` and below it.
    static std::optional<std::vector<RememberedFile>> rememberedFiles(const QStringList &roots);

private:
    std::vector<RememberedFile> movedHereFromElsewhere(const std::vector<RememberedFile> &remembered) const;

    std::vector<QWFileNodePtr> roots_;
    QStringList unreadable_;
    GoneRule goneMayBeRemoved_;
    std::vector<RememberedFile> heldGone_;
    QString watchedFolder_;
};

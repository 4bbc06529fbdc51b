#pragma once

#include "indexfolder/QWFileNode.h"

#include <QStringList>

#include <atomic>
#include <mutex>

// Walks a watched folder and records its documents and sub-folders as a
// tree of nodes. Hidden entries, links, other kinds of entry, packages that
// are never looked into and the library folder are left out.
class QWFolderSnapshot {
public:
    explicit QWFolderSnapshot(QString path);

    // False: folders only, without reading any entry's status.
    bool bSnapshotFile() const { return bSnapshotFile_; }
    void setBSnapshotFile(bool value) { bSnapshotFile_ = value; }

    // The root's own entries only.
    QWFileNodePtr snapShot();
    // The whole tree.
    QWFileNodePtr snapShotAndChildren();
    // From any thread: the walk stops at the next entry with what it has.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

    // Whether the root itself could be read: an unreadable or missing root
    // (a drive not mounted) yields an empty tree that says nothing of what
    // the folder holds.
    bool rootWasRead() const { return rootWasRead_; }
    // Whether the root is the library folder or lies inside it: the library's
    // own copies are never taken for watched documents, so such a root is
    // not walked (and counts as not read).
    bool rootIsInLibrary() const;
    // The deepest folder at or above `changed` that a walk of the whole root
    // enters: a change inside a package, a hidden or a listed folder, or a
    // folder replaced by a link belongs to the folder holding it. The root
    // itself when `changed` is not below it.
    QString walkedFolderHolding(const QString &changed) const;
    // Folders below the root that could not be read; what they hold is unknown.
    QStringList unreadableFolders() const;

private:
    void placeLibrary();
    QWFileNodePtr walk(bool children);

    QString path_;
    QString libraryPath_; // as the walk names it
    bool rootInLibrary_ = false;
    bool bSnapshotFile_ = true;
    std::atomic<bool> cancelled_ {false};
    bool rootWasRead_ = false;
    mutable std::mutex mutex_;
    QStringList unreadable_;
};

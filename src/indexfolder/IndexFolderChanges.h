#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A document as the snapshot saw it: values only, safe to hand between threads.
struct SnapshotFile {
    QString path;
    QDateTime date;
    QDateTime created;
    qint64 size = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 modifiedNanoseconds = 0; // since 1970, as the file system keeps it
    qint64 birthNanoseconds = 0; // 0 where the file system reports no birth
};

// A document as the watched-folder store remembers it.
struct RememberedFile {
    platform::objectstore::ObjectID id; // of its "IFFileItem"
    qint64 uuid = 0; // links it to its library record
    QString folder;
    QString fileName;
    QDateTime date;
    quint64 fileID = 0;
    quint64 device = 0;
    qint64 size = -1; // -1: remembered before sizes and exact times were kept
    qint64 modifiedNanoseconds = 0;
    qint64 birthNanoseconds = 0;
    // Remembered in a folder the comparison did not walk: it may be found
    // moved into the walked folders, never gone.
    bool outsideWalk = false;

    QString path() const { return folder + QLatin1Char('/') + fileName; }
    bool knowsSizeAndTimes() const { return size >= 0; }
};

// A remembered document found again, edited in place or under another name.
struct MatchedFile {
    RememberedFile record;
    SnapshotFile file;
};

// One unit of changes to push into the library, of at most 200 of a kind;
// the last of a comparison also carries every folder of the snapshot.
struct IndexFolderAnalyticsChunk {
    std::vector<SnapshotFile> newFiles;
    std::vector<RememberedFile> removed;
    std::vector<MatchedFile> renamed;
    std::vector<MatchedFile> modified;
    // Unchanged documents remembered before sizes and exact times were
    // kept: the store takes them, the library is not touched.
    std::vector<MatchedFile> restamped;
    std::optional<QStringList> folders;

    bool isEmpty() const
    {
        return newFiles.empty() && removed.empty() && renamed.empty() && modified.empty() && restamped.empty();
    }
};

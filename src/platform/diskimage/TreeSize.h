#pragma once

#include <QString>

// What a file, or a folder with everything below it, takes. Links are not
// followed.
namespace platform::diskimage {

enum class TreeMeasure {
    // The bytes the files hold: what a copy of them writes.
    ContentBytes,
    // The blocks the disk gives every entry.
    AllocatedBytes,
    // What the entries will take on the disk once enciphered in an image:
    // each file's header and per-block overhead, each folder's key file,
    // in whole allocation blocks.
    BytesInImage,
};

quint64 treeSize(const QString &path, TreeMeasure measure);

} // namespace platform::diskimage

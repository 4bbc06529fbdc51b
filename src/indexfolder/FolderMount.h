#pragma once

#include <QString>

class DBIndexFolder;

// Tells a watched folder whose disk was taken away from one whose files were
// removed. A folder is known by where its file system begins (its mount
// root): a disk unmounted leaves the folder's path empty, or on the file
// system above, whose root lies elsewhere; the disk mounted again brings the
// root back. The root is remembered with the folder's record.
class FolderMount {
public:
    // The outermost folder at or above `path` on the same device as it;
    // empty when `path` is no folder that can be reached.
    static QString mountRootOf(const QString &path);
    // Whether the folder at `path` lies on a file system that begins at
    // `rememberedRoot`; true when no root is remembered.
    static bool isOnItsMount(const QString &path, const QString &rememberedRoot);

    // Whether the folder can be read and lies on its remembered mount: a
    // folder that is not is shown missing and its documents are kept.
    static bool isPresent(const DBIndexFolder &folder);

    // The mount root remembered with the folder's record; empty when none is.
    static QString rememberedRoot(const DBIndexFolder &folder);
    // On the main thread: remembers the folder's mount root with its record
    // and saves it, when none is remembered and the folder can be reached.
    // Returns the root remembered from now on.
    static QString rememberRoot(DBIndexFolder &folder);
};

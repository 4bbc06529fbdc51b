#pragma once

#include "database/DocumentChange.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DBFileInfo;

// Writes a document's tag names into the file's own user tags.
class UserTagWriter {
public:
    virtual ~UserTagWriter() = default;
    // An empty list clears the file's user tags. False when the file could
    // not be written (the writer says why in the log).
    virtual bool setUserTags(const QStringList &tags, const QString &path) = 0;
};

// The tag names a document's file is to carry, that file's absolute path and
// the document's URI, which the file's backups record.
struct FileTags {
    QString path;
    QStringList names;
    QString document;
};

// Turns the paths stored in document records into absolute paths, and
// writes a document's tags into its file. A library document and every
// thumbnail store a path relative to the library folder that begins with
// "/"; a document of a watched folder stores its absolute path.
class DBHelper {
public:
    // The library folder (LibraryFolderPath).
    static QString libraryFolder();

    // Empty for a record without a stored path, so that a missing path never
    // names the library folder itself.
    static QString CombinFileAbsolutePath(const DBFileInfo *fileInfo);
    static QString CombinThumbAbsolutePath(const DBFileInfo *fileInfo);
    static QString CombinFileAbsoluteByString(const QString &relativePath);
    static QString CombinThumbAbsoluteByString(const QString &relativePath);

    // Hands the names of the document's live tags (an empty list when it has
    // none) with its absolute path to the user-tag writer; nothing for null.
    static void writeMetaDataInfoByTags(const DBFileInfo *fileInfo);
    // Does nothing: a document's description stays in the library and is
    // not written into its file.
    static void writeMetaDataInfoByComment(const DBFileInfo *fileInfo);
    // The names of the document's live tags and its file, read on the
    // record's context; none (logged) for a record without a path, none for null.
    static std::optional<FileTags> fileTagsOf(const DBFileInfo *fileInfo);
    // Writes the names into the file through the user-tag writer; any thread.
    static bool writeFileTags(const FileTags &tags);
    // The document's file at `path` as it is now, read off the interface
    // thread: tags an editor's save dropped are written back from their
    // backup first, as a watched folder's sync does; none without a file.
    static std::optional<documentchange::FileState> readFileState(const QString &path);

    // Whether something is at `path`: a file, a folder, or a link, even one
    // that leads nowhere. False for an empty path.
    static bool fileIsThere(const QString &path);

    // Replaces the writer of the files' extended-attribute tags; null
    // restores it.
    static void setUserTagWriter(std::shared_ptr<UserTagWriter> writer);
};

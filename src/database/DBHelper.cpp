/*
 * Resolves stored document and thumbnail paths against the library folder, and writes a document's
 * live tag names into its file. fileTagsOf gathers the names, the absolute path and the URI from
 * the record. writeFileTags records the path–document pair in the metadata backup, then hands the
 * names to the current UserTagWriter. That writer sits in one process-wide holder guarded by a
 * mutex, so setUserTagWriter can swap it while other threads write. Each write uses its own
 * shared_ptr copy, so a writer that was swapped out lives until its running call returns.
 */
#include "database/DBHelper.h"

#include "database/DBRecords.h"
#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "support/LibraryFolder.h"

#include <QFileInfo>

#include <mutex>

namespace {

// The user tags kept in the file's extended attributes.
class FileMetaUserTagWriter final : public UserTagWriter {
public:
    bool setUserTags(const QStringList &tags, const QString &path) override
    {
        const FileMetaResult failure = FileMeta::setUserTags(tags, path);
        // A FileMetaResult that tests true is a failure; its info gives the reason for the log.
        if (failure)
            LogMessage(
                QStringLiteral("DataBase"), 0, QStringLiteral("cannot write the tags of %@: %@"), path, failure->info);
        return !failure;
    }
};

struct WriterHolder {
    std::mutex mutex;
    std::shared_ptr<UserTagWriter> writer = std::make_shared<FileMetaUserTagWriter>();
};

WriterHolder &writerHolder()
{
    // A function-local static is built once, on first use, even with concurrent first callers; it
    // starts with the FileMeta-backed writer.
    static WriterHolder holder;
    return holder;
}

std::shared_ptr<UserTagWriter> userTagWriter()
{
    std::lock_guard lock(writerHolder().mutex);
    return writerHolder().writer;
}

QString joinedToLibrary(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return {};
    // Plain concatenation with no separator added, because stored relative paths begin with "/":
    // folder "/lib" and "/a.pdf" give "/lib/a.pdf".
    return DBHelper::libraryFolder() + relativePath;
}

} // namespace

QString DBHelper::libraryFolder()
{
    return LibraryFolderPath();
}

QString DBHelper::CombinFileAbsolutePath(const DBFileInfo *fileInfo)
{
    if (!fileInfo)
        return {};
    // A watched-folder record (isIndex) already holds an absolute path and is returned untouched;
    // any other record is joined to the library folder.
    return fileInfo->isIndex() ? fileInfo->path() : joinedToLibrary(fileInfo->path());
}

QString DBHelper::CombinThumbAbsolutePath(const DBFileInfo *fileInfo)
{
    return fileInfo ? joinedToLibrary(fileInfo->thumbPath()) : QString();
}

QString DBHelper::CombinFileAbsoluteByString(const QString &relativePath)
{
    return joinedToLibrary(relativePath);
}

QString DBHelper::CombinThumbAbsoluteByString(const QString &relativePath)
{
    return joinedToLibrary(relativePath);
}

void DBHelper::writeMetaDataInfoByComment(const DBFileInfo *fileInfo)
{
    Q_UNUSED(fileInfo);
}

void DBHelper::writeMetaDataInfoByTags(const DBFileInfo *fileInfo)
{
    if (const std::optional<FileTags> tags = fileTagsOf(fileInfo))
        writeFileTags(*tags);
}

std::optional<FileTags> DBHelper::fileTagsOf(const DBFileInfo *fileInfo)
{
    if (!fileInfo)
        return std::nullopt;
    FileTags tags;
    for (const DBTag *tag : fileInfo->tags()) {
        // Trashed tags are left out. A document whose tags are all in the trash gets an empty
        // list, which clears the file's user tags.
        if (!tag->isTrash())
            tags.names.append(tag->name());
    }
    tags.path = CombinFileAbsolutePath(fileInfo);
    tags.document = fileInfo->objectID().uriString();
    // The path is checked only after the names and URI have been gathered; an empty path means
    // there is no file to write.
    if (tags.path.isEmpty()) {
        LogMessage(QStringLiteral("DataBase"), 0, QStringLiteral("a document without a path has no file for its tags"));
        return std::nullopt;
    }
    return tags;
}

bool DBHelper::writeFileTags(const FileTags &tags)
{
    // This runs before the write, so the backup ties the path to the document even when the write
    // then fails.
    FileMetaBackup::fileIsDocument(tags.path, tags.document);
    return userTagWriter()->setUserTags(tags.names, tags.path);
}

bool DBHelper::fileIsThere(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    // exists() follows links and is false for a link whose target is gone, so isSymLink is checked
    // as well.
    return file.exists() || file.isSymLink();
}

std::optional<documentchange::FileState> DBHelper::readFileState(const QString &path)
{
    // The restore runs before the QFileInfo is built, so the size and date returned are read after
    // it.
    FileMetaBackup::restoreMetadata(path);
    const QFileInfo file(path);
    // Folders and missing paths give none; a link counts only when it leads to a regular file.
    if (!file.isFile())
        return std::nullopt;
    return documentchange::FileState {file.size(), file.lastModified()};
}

void DBHelper::setUserTagWriter(std::shared_ptr<UserTagWriter> writer)
{
    std::lock_guard lock(writerHolder().mutex);
    // A null argument installs a fresh default writer instead of leaving the holder empty, so
    // userTagWriter never hands out null.
    writerHolder().writer = writer ? std::move(writer) : std::make_shared<FileMetaUserTagWriter>();
}

/*
 * Writes a response body to a temporary file as it arrives, plus a second file when a gzip body is
 * inflated while streaming, and then either moves or inflates the result onto the destination
 * (finish) or deletes it (discard). The caller owns the temporary path string and passes it by
 * reference: open may fill it in, and finish and discard clear it. The inflated file's path is
 * kept in inflatedPath_, shared by open, finish, inflateToPrivateFile and discard.
 */
#include "http/HTTPDownloadFile.h"

#include "http/HTTPTemporaryFile.h"
#include "http/QWDataDecompressor.h"

#include <QFileInfo>

namespace {

// Wraps QFile's error code and message as an error in the file domain, used as the underlying
// cause.
QWErrorPtr fileSystemError(const QFile &file)
{
    return makeError(QStringLiteral("QWFileErrorDomain"), int(file.error()), file.errorString());
}

} // namespace

// Without resume the open files are closed first, so they are reopened below with Truncate; with
// resume an already open file is kept and a reopened one appends. An empty path is replaced by a
// fresh one, written back to the caller. On failure file_ is reset so isOpen reports false.
bool HTTPDownloadFile::open(QString &temporaryPath, bool resume, bool inflating, QWErrorPtr *error)
{
    if (!resume)
        close();
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (resume ? QIODevice::Append : QIODevice::Truncate);
    if (!file_) {
        if (temporaryPath.isEmpty())
            temporaryPath = httptemporary::newPath();
        file_ = std::make_unique<QFile>(temporaryPath);
        if (!httptemporary::openPrivately(*file_, mode)) {
            *error = makeRequestError(QWFileManagementError,
                QStringLiteral("Failed to create file at path '%1'").arg(temporaryPath), fileSystemError(*file_));
            file_.reset();
            return false;
        }
    }
    // An existing inflatedPath_ is reused, so a resumed attempt appends to the same inflated file.
    if (inflating && !inflatedFile_) {
        if (inflatedPath_.isEmpty())
            inflatedPath_ = httptemporary::newPath();
        inflatedFile_ = std::make_unique<QFile>(inflatedPath_);
        httptemporary::openPrivately(*inflatedFile_, mode);
    }
    return true;
}

void HTTPDownloadFile::flush()
{
    if (file_)
        file_->flush();
}

void HTTPDownloadFile::close()
{
    file_.reset();
    inflatedFile_.reset();
}

bool HTTPDownloadFile::finish(
    const QString &destination, QString &temporaryPath, bool compressed, bool inflatedAsItCame, QWErrorPtr *error)
{
    // Nothing to place counts as success, and no file is touched.
    if (destination.isEmpty() || temporaryPath.isEmpty())
        return true;
    // Closing first flushes buffered writes to disk before the rename or the inflation reads the
    // file.
    close();
    if (!QFileInfo::exists(temporaryPath)) {
        // An empty body wrote nothing: the destination is an empty file.
        QFile empty(temporaryPath);
        httptemporary::openPrivately(empty, QIODevice::WriteOnly);
    }
    // The temporary path is cleared whether or not the move succeeded.
    if (!compressed) {
        const bool moved = moveIntoPlace(temporaryPath, destination, error);
        temporaryPath.clear();
        return moved;
    }
    // Inflated beside the destination first: a body that fails to inflate
    // leaves the destination as it was.
    bool done = inflatedAsItCame || inflateToPrivateFile(temporaryPath, error);
    done = done && moveIntoPlace(inflatedPath_, destination, error);
    httptemporary::remove(inflatedPath_, nullptr);
    inflatedPath_.clear();
    // The compressed file always goes; its removal error is reported only when everything before
    // succeeded, so an earlier error is not overwritten.
    const bool removed = httptemporary::remove(temporaryPath, done ? error : nullptr);
    temporaryPath.clear();
    return done && removed;
}

// A new path is used, and the file is created through openPrivately before the decompressor writes
// to that path.
bool HTTPDownloadFile::inflateToPrivateFile(const QString &compressedPath, QWErrorPtr *error)
{
    inflatedPath_ = httptemporary::newPath();
    QFile made(inflatedPath_);
    httptemporary::openPrivately(made, QIODevice::WriteOnly);
    made.close();
    return QWDataDecompressor::uncompressDataFromFile(compressedPath, inflatedPath_, error);
}

// The destination is removed first because QFile::rename does not overwrite an existing file.
bool HTTPDownloadFile::moveIntoPlace(const QString &path, const QString &destination, QWErrorPtr *error)
{
    // A file already at the destination is replaced, inflated or not.
    if (!httptemporary::remove(destination, error))
        return false;
    QFile downloaded(path);
    if (downloaded.rename(destination))
        return true;
    *error = makeRequestError(QWFileManagementError,
        QStringLiteral("Failed to move file from '%1' to '%2'").arg(path, destination), fileSystemError(downloaded));
    return false;
}

// The inflated file is always removed, and the temporary one is kept only for resume. Both
// removals run, because the call comes before the && test, and the result is false if either
// failed.
bool HTTPDownloadFile::discard(QString &temporaryPath, bool keepForResume, QWErrorPtr *error)
{
    close();
    bool removed = httptemporary::remove(inflatedPath_, error);
    inflatedPath_.clear();
    if (!keepForResume) {
        removed = httptemporary::remove(temporaryPath, error) && removed;
        temporaryPath.clear();
    }
    return removed;
}

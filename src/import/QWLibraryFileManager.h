#pragma once

#include "import/ImportJournal.h"
#include "import/LibraryCopy.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Why a copy into the library did not happen; empty when it did.
struct LibraryCopyResult {
    QString relativePath;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The one owner of the library folder's layout: copies under "Documents" in
// one folder per import day, thumbnails under "Thumbnail", the SafeBox
// image; hands out paths relative to the library folder.
class QWLibraryFileManager {
public:
    static QWLibraryFileManager &defaultManager();
    // Drops the shared manager so that the next use reads the settings and
    // the date again. No reference may still be in use.
    static void resetForTesting();
    // Makes the library folder when it is missing, with its folder icon and
    // its colour-flag file; an existing flag file is kept. Whether the
    // folder exists afterwards.
    static bool initApplicationFolder(const QString &libraryFolder);

    QWLibraryFileManager(const QWLibraryFileManager &) = delete;
    QWLibraryFileManager &operator=(const QWLibraryFileManager &) = delete;

    // Copies into today's folder under a free name and checks that the copy
    // has the source's size; the library-relative path, empty on failure
    // (nothing is left behind then). `needOverride` changes nothing: a
    // clash always gets a free name, so no file of the library is replaced.
    QString addFile(const QString &sourcePath);
    QString addFile(const QString &sourcePath, bool needOverride);
    // The same into a library-relative folder ("/" in front and behind);
    // empty, with the reason logged, for a folder outside the library.
    QString addFile(const QString &sourcePath, const QString &relativeFolder, bool needOverride);
    // The copy with the reason it failed, which the caller reports.
    LibraryCopyResult copyIntoFolder(const QString &sourcePath, const QString &absoluteFolder);
    // The same for an import: each path is journaled before the copy may be
    // made there, so that a copy left without a record is found again.
    LibraryCopyResult importIntoFolder(const QString &sourcePath, const QString &absoluteFolder);
    // Moves into today's folder under a free name; empty on failure.
    QString moveFile(const QString &sourcePath);
    // A name free now in today's folder; nothing is reserved.
    QString newFilePathByName(const QString &fileName) const;
    // Makes a new folder in today's folder; its library-relative path ending
    // in "/", empty when it cannot be made.
    QString addFolderByName(const QString &folderName);
    bool renameNameByFile(const QString &path, const QString &newName);
    bool checkFileExistInFolder(const QString &path, const QString &folder) const;

    // Writes `image` as the thumbnail named by the MD5 of `key` (the copy's
    // library-relative path, so that each copy has its own thumbnail); its
    // library-relative path, empty when it could not be written.
    QString addThumbByFile(const QString &key, const QImage &image);
    // The thumbnail bytes: PNG when the image has transparency, else JPEG.
    static QByteArray encodeThumbnail(const QImage &image);
    // Writes a thumbnail over `path` through a temporary file renamed into
    // place, without waiting for the disk: a thumbnail lost in a crash is
    // made again from its document, and a wait per file would hold every
    // import and rebuild.
    static bool writeThumbnailFile(const QString &path, const QByteArray &data);
    QString addThumbData(const QString &key, const QByteArray &encoded);
    // Where the thumbnail named by `key` is written.
    QString thumbnailPathFor(const QString &key) const;

    // The path without the library folder's characters in front.
    QString removeAbsolutePath(const QString &path) const;
    // The library folder joined with a stored library-relative path.
    QString absolutePath(const QString &relativePath) const;
    bool checkIsInLibraryFile(const QString &path) const;

    QString workFolder() const { return workFolder_; }
    QString documentsFolder() const { return documentsFolder_; }
    QString toDayFolder() const { return toDayFolder_; }
    QString thumbFolder() const { return thumbFolder_; }
    QString safeBoxFile() const { return safeBoxFile_; }
    ImportJournal &importJournal() { return importJournal_; }

private:
    QWLibraryFileManager();
    QString copyLogged(const QString &sourcePath, const QString &absoluteFolder);
    LibraryCopyResult copyReporting(
        const QString &sourcePath, const QString &absoluteFolder, const librarycopy::Announce &announce);

    QString workFolder_;
    QString documentsFolder_;
    QString toDayFolder_;
    QString thumbFolder_;
    QString safeBoxFile_;
    ImportJournal importJournal_;
};

#pragma once

#include <QDateTime>
#include <QString>

// The dates the file system keeps for a file.
namespace platform::fileinfo {

// The birth time from statx; invalid when the file system does not keep one
// or the file cannot be read.
QDateTime creationDate(const QString &path);
QDateTime modificationDate(const QString &path);
// When the file was last used: the "com.apple.lastuseddate#PS" attribute
// that files from a Mac carry, else the file's access time. Invalid when the
// file does not exist.
QDateTime lastUsedDate(const QString &path);

// Linux has no call that sets a birth time, so this succeeds only when the
// file already has that creation date; otherwise `error` says why.
bool setCreationDate(const QString &path, const QDateTime &date, QString *error);
bool setModificationDate(const QString &path, const QDateTime &date, QString *error);

} // namespace platform::fileinfo

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// File flags, attributes and dates as the rest of the system asks for them.
// A path that cannot be resolved gives false, 0, an invalid value or an
// empty list.

// A leading dot, or hidden by the folder's ".hidden" list.
bool IsInvisibleItem(const QString &path);
// A symbolic link; walks never follow one.
bool IsAliasFile(const QString &path);
// The has-bundle bit of the Finder information the file carries.
bool HasBundleBit(const QString &path);
// The Finder colour label 0 to 7 from the Finder information attribute.
int FinderLabelOfFile(const QString &path);
// One of the file manager's attributes of the item itself (a link is not
// followed): "NSFileSize", "NSFileType", "NSFileModificationDate",
// "NSFileCreationDate", "NSFilePosixPermissions", "NSFileReferenceCount",
// "NSFileSystemNumber", "NSFileSystemFileNumber", "NSFileOwnerAccountID",
// "NSFileGroupOwnerAccountID", "NSFileOwnerAccountName",
// "NSFileGroupOwnerAccountName"; invalid when unreadable or unknown.
QVariant AttributeOfFile(const QString &path, const QString &key);
// The last-used date (see platform::fileinfo::lastUsedDate).
QDateTime LastUsedDateOfFile(const QString &path);
// The authors the document names, read by the helper process; empty when
// there are none or the document cannot be read.
QStringList AuthorsOfFile(const QString &path);
// A folder named "*.app".
bool IsApplicationBundle(const QString &path);
// An existing file with the extension "key", "numbers" or "pages".
bool IsIWorkDocument(const QString &path);
// An existing file with the extension "rtfd".
bool IsRTFDDocument(const QString &path);

// Setting the creation date fails, and says why in the log, where the file
// system cannot store it (Linux offers no call to set a birth time).
bool SetFileCreationDate(const QDateTime &date, const QString &path);
bool SetFileModificationDate(const QDateTime &date, const QString &path);
// "create" or "modification"; any other keyword gives false.
bool SetFileDate(const QString &keyword, const QDateTime &date, const QString &path);

// The name of the volume that holds the item of a file URL: its label, or
// else the mount point's path; empty when it cannot be resolved.
QString VolumeNameForURL(const QString &url);

// The desktop entries of the programs other than the default one that open
// the file, and the default one's in `defaultApplicationPath`; empty when
// the file's type has no default program.
QStringList ApplicationsForFile(const QString &path, QString *defaultApplicationPath = nullptr);

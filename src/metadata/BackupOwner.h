#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// A file as the disk knows it. The file system hands a freed inode to the
// next file made, and an editor's save frees one; the birth time beside it,
// where the file system gives one, tells the next file from the one that
// was there.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNanoseconds = 0; // 0 where the file system gives none

    // Whether the birth time takes part, so that a match means the same file.
    bool isExact() const { return birthNanoseconds != 0; }
    // The same inode, and the same birth where both are known.
    bool sameFileAs(const FileIdentity &other) const;
    bool sameInodeAs(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
};

// What the backups know a file by: the record a backup keeps of the file it
// was made of, and the one rule that says whose a backup is.
namespace backupowner {

std::optional<FileIdentity> identityOf(const QString &path);

// A file's alias record: the path it was made for and the file's identity.
struct AliasRecord {
    QString path;
    FileIdentity identity;
};

QByteArray aliasDataFor(const QString &path, const FileIdentity &identity);
std::optional<AliasRecord> readAlias(const QByteArray &aliasData);
// The file the alias was made of: at its path while it is still there, else
// by its identity in the same folder (it was renamed), else the path when
// another file holds it now, else empty.
QString resolveAlias(const QByteArray &aliasData);

// What a backup record says of the file it was made of: the path it
// recorded (the alias's, for a record without one), the file's identity on
// the disk then, the library document it was and when it was made.
struct RecordedFile {
    QString path;
    std::optional<FileIdentity> identity;
    QString document;
    QDateTime madeAt;

    bool isExact() const { return identity && identity->isExact(); }
};

RecordedFile recordedFileOf(const QVariantMap &record);

// The record's document key; a record made for no library document has none.
inline const QString kDocumentKey = QStringLiteral("bu_document");
// Set on the record of a document that left its library: the record stays
// nobody's when the library, opened from an earlier copy, hands the
// document's key to another document.
inline const QString kDocumentLeftKey = QStringLiteral("bu_document_left");

// A file a backup may be of: where it is now, its identity and the library
// document it is (empty for none).
struct OwnerCandidate {
    QString path;
    FileIdentity identity;
    QString document;
};

// Whether the backup is of the file: the same document where both name one,
// and never another's; else the path it recorded; else the file's identity
// when the recorded path no longer holds the file the backup was made of
// (no file there, or, where the identity is exact, one born after the
// backup). A path another file holds keeps an inexact record whatever
// identity it recorded.
bool isBackupOf(const RecordedFile &recorded, const OwnerCandidate &file);

// The one rule every restore decides by: a backup the library's ties refuse
// the file (`refusedByTies`: its document left, is of another library or is
// at another path) is not the file's; a file the library knows as a
// document takes the backups that name it and never another's; else
// isBackupOf.
bool mayRestore(const RecordedFile &recorded, const OwnerCandidate &file, bool refusedByTies);

// Whether the record is of another document than `knownDocument`, the one
// the program knows the file as: a file never takes another's tags.
bool isOfAnotherDocument(const QVariantMap &record, const QString &knownDocument);

// The file a bulk restore writes the record back to: where an exact alias
// finds it, else the recorded path while a file is there, else where the
// alias finds it; empty when there is none.
QString restoreTargetOf(const QVariantMap &record);

} // namespace backupowner

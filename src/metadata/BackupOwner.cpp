/*
 * Identifies a file by device, inode and, where the file system reports it, birth time, and stores
 * that identity with its path as a binary property list. Resolving tries the path, then the same
 * identity in the path's folder. Whether a backup record belongs to a file is decided by document,
 * then path, then identity, and the restore target prefers the resolved path.
 */
#include "metadata/BackupOwner.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace backupowner {

namespace {

// Bounds the search of a folder for a moved file.
constexpr int kLargestFolderSearched = 10000;

qint64 nanoseconds(const statx_timestamp &stamp)
{
    return qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool sameFile(const std::optional<FileIdentity> &found, const FileIdentity &wanted)
{
    return found && found->sameFileAs(wanted);
}

// The entry of `folder` that is the file `wanted`, if it is still there.
QString findInFolder(const QString &folder, const FileIdentity &wanted)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    // Only the first kLargestFolderSearched entries, in unsorted listing order, are compared.
    for (qsizetype index = 0; index < names.size() && index < kLargestFolderSearched; ++index) {
        const QString candidate = folder + QLatin1Char('/') + names[index];
        if (sameFile(identityOf(candidate), wanted))
            return candidate;
    }
    return QString();
}

const QString kPathKey = QStringLiteral("path");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kBirthKey = QStringLiteral("birth");

} // namespace

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct statx info { };
    if (path.isEmpty()
        || ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info)
            != 0)
        return std::nullopt;
    // Birth stays 0 when statx does not report one.
    const qint64 birth = (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : 0;
    return FileIdentity {quint64(makedev(info.stx_dev_major, info.stx_dev_minor)), quint64(info.stx_ino), birth};
}

QByteArray aliasDataFor(const QString &path, const FileIdentity &identity)
{
    QVariantMap alias {
        {kPathKey, path},
        {kDeviceKey, identity.device},
        {kInodeKey, identity.inode},
    };
    // Without the birth key, readAlias reads a missing value, which converts to 0.
    if (identity.isExact())
        alias.insert(kBirthKey, identity.birthNanoseconds);
    return platform::plist::write(alias, platform::plist::Format::Binary);
}

std::optional<AliasRecord> readAlias(const QByteArray &aliasData)
{
    if (aliasData.isEmpty())
        return std::nullopt;
    const platform::plist::ReadResult parsed = platform::plist::read(aliasData);
    if (!parsed.ok())
        return std::nullopt;
    const QVariantMap alias = parsed.value.toMap();
    // Any missing key reads as an empty path or a zero number.
    return AliasRecord {alias.value(kPathKey).toString(),
        {alias.value(kDeviceKey).toULongLong(), alias.value(kInodeKey).toULongLong(),
            alias.value(kBirthKey).toLongLong()}};
}

QString resolveAlias(const QByteArray &aliasData)
{
    const std::optional<AliasRecord> alias = readAlias(aliasData);
    if (!alias || alias->path.isEmpty())
        return {};
    const std::optional<FileIdentity> atPath = identityOf(alias->path);
    if (sameFile(atPath, alias->identity))
        return alias->path;
    const QString moved = findInFolder(parentPath(alias->path), alias->identity);
    if (!moved.isEmpty())
        return moved;
    // When the file is neither at its path nor in that folder, the path is still returned if
    // something exists there, so the caller gets a replacement file rather than nothing.
    return atPath ? alias->path : QString();
}

RecordedFile recordedFileOf(const QVariantMap &record)
{
    const std::optional<AliasRecord> alias = readAlias(record.value(QStringLiteral("bu_alias")).toByteArray());
    QString path = record.value(QStringLiteral("bu_path")).toString();
    if (path.isEmpty() && alias)
        path = alias->path;
    // bu_path wins; the alias path only fills an empty one.
    return {path, alias ? std::optional(alias->identity) : std::nullopt, record.value(kDocumentKey).toString(), {}};
}

bool isBackupOf(const RecordedFile &recorded, const OwnerCandidate &file)
{
    // Two known documents decide alone, even when the paths match.
    if (!recorded.document.isEmpty() && !file.document.isEmpty())
        return recorded.document == file.document;
    if (!recorded.path.isEmpty() && recorded.path == file.path)
        return true;
    if (!recorded.identity || !recorded.identity->sameFileAs(file.identity))
        return false;
    const std::optional<FileIdentity> atPath = identityOf(recorded.path);
    // An identity match with nothing left at the recorded path is enough.
    if (!atPath)
        return true;
    if (!recorded.isExact() || !atPath->isExact() || atPath->sameFileAs(*recorded.identity))
        return false;
    // A different file now at the path counts only when both identities are exact and it was born
    // after the backup. For example, a birth at 5,000,000 ns gives 5 ms, which is later than a
    // madeAt of 4 ms.
    return recorded.madeAt.isValid() && atPath->birthNanoseconds / 1000000 > recorded.madeAt.toMSecsSinceEpoch();
}

bool mayRestore(const RecordedFile &recorded, const OwnerCandidate &file, bool refusedByTies)
{
    return !refusedByTies && isBackupOf(recorded, file);
}

bool isOfAnotherDocument(const QVariantMap &record, const QString &knownDocument)
{
    const QString recorded = record.value(kDocumentKey).toString();
    return !recorded.isEmpty() && !knownDocument.isEmpty() && recorded != knownDocument;
}

QString restoreTargetOf(const QVariantMap &record)
{
    const QString aliasPath = resolveAlias(record.value(QStringLiteral("bu_alias")).toByteArray());
    // The resolved alias is trusted first only for an exact identity. Otherwise an existing
    // bu_path is used, then an existing alias path.
    if (!aliasPath.isEmpty() && recordedFileOf(record).isExact())
        return aliasPath;
    const QString recordedPath = record.value(QStringLiteral("bu_path")).toString();
    if (identityOf(recordedPath))
        return recordedPath;
    return identityOf(aliasPath) ? aliasPath : QString();
}

} // namespace backupowner

bool FileIdentity::sameFileAs(const FileIdentity &other) const
{
    // Birth times are compared only when both sides are exact. Otherwise the same device and inode
    // are enough.
    return sameInodeAs(other) && (!isExact() || !other.isExact() || birthNanoseconds == other.birthNanoseconds);
}

/*
 * Answers questions about single files by forwarding to the platform file-info and helper layers,
 * with an empty path turned into the empty answer before those layers are asked. Attribute
 * look-ups go through one table of readers keyed by attribute name: the key is found first, then
 * the item is lstat-ed once and its reader turns that status into a QVariant. Date setters report
 * failure as false, and only the creation-date one logs the platform's reason.
 */
#include "support/FileAttributes.h"

#include "logger/Logger.h"
#include "platform/fileinfo/Applications.h"
#include "platform/fileinfo/FileDates.h"
#include "platform/fileinfo/FileFlags.h"
#include "platform/helper/HelperClient.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace {

using AttributeReader = std::function<QVariant(const QString &path, const struct stat &status)>;

// The kinds are exclusive, so the order of tests does not matter; a kind not tested here, such as
// a FIFO, gets the unknown name.
QString fileType(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("NSFileTypeRegular");
    if (S_ISDIR(mode))
        return QStringLiteral("NSFileTypeDirectory");
    if (S_ISLNK(mode))
        return QStringLiteral("NSFileTypeSymbolicLink");
    if (S_ISCHR(mode))
        return QStringLiteral("NSFileTypeCharacterSpecial");
    if (S_ISBLK(mode))
        return QStringLiteral("NSFileTypeBlockSpecial");
    if (S_ISSOCK(mode))
        return QStringLiteral("NSFileTypeSocket");
    return QStringLiteral("NSFileTypeUnknown");
}

// Import threads ask too, so only the re-entrant look-ups are used.
QVariant userName(uid_t uid)
{
    // With a fixed buffer, an entry whose strings do not fit makes getpwuid_r fail and leave found
    // null, so the answer is an invalid value, as for an unknown user id.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    return found ? QVariant(QString::fromLocal8Bit(found->pw_name)) : QVariant();
}

QVariant groupName(gid_t gid)
{
    // As in userName: no entry, or one too large for the buffer, gives an invalid value.
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    return found ? QVariant(QString::fromLocal8Bit(found->gr_name)) : QVariant();
}

QVariant validDate(const QDateTime &date)
{
    // Folds an invalid date into an invalid QVariant, so a missing date looks like any other
    // unreadable attribute.
    return date.isValid() ? QVariant(date) : QVariant();
}

const QHash<QString, AttributeReader> &attributeReaders()
{
    // Built once on first use, and C++ makes that static initialization safe when several threads
    // arrive together. The permissions reader keeps the permission, set-user-id, set-group-id and
    // sticky bits and drops the type bits: a mode of 0100644 gives 0644.
    static const QHash<QString, AttributeReader> readers = {
        {QStringLiteral("NSFileSize"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_size)); }},
        {QStringLiteral("NSFileType"),
            [](const QString &, const struct stat &s) { return QVariant(fileType(s.st_mode)); }},
        {QStringLiteral("NSFileModificationDate"),
            [](const QString &path, const struct stat &) {
                // The two dates are asked for by path from the platform layer; the status argument
                // is ignored.
                return validDate(platform::fileinfo::modificationDate(path));
            }},
        {QStringLiteral("NSFileCreationDate"),
            [](const QString &path, const struct stat &) { return validDate(platform::fileinfo::creationDate(path)); }},
        {QStringLiteral("NSFilePosixPermissions"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_mode & 07777)); }},
        {QStringLiteral("NSFileReferenceCount"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_nlink)); }},
        {QStringLiteral("NSFileSystemNumber"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_dev)); }},
        {QStringLiteral("NSFileSystemFileNumber"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_ino)); }},
        {QStringLiteral("NSFileOwnerAccountID"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_uid)); }},
        {QStringLiteral("NSFileGroupOwnerAccountID"),
            [](const QString &, const struct stat &s) { return QVariant(qint64(s.st_gid)); }},
        {QStringLiteral("NSFileOwnerAccountName"),
            [](const QString &, const struct stat &s) { return userName(s.st_uid); }},
        {QStringLiteral("NSFileGroupOwnerAccountName"),
            [](const QString &, const struct stat &s) { return groupName(s.st_gid); }},
    };
    return readers;
}

bool existingFileWithExtension(const QString &path, const QStringList &extensions)
{
    const QFileInfo info(path);
    // Only the suffix is lowered, so the extensions must be given in lower case: "Deck.KEY"
    // matches "key". exists() accepts folders too and follows a symbolic link.
    return info.exists() && extensions.contains(info.suffix().toLower());
}

} // namespace

bool IsInvisibleItem(const QString &path)
{
    return !path.isEmpty() && platform::fileinfo::isInvisible(path);
}

bool IsAliasFile(const QString &path)
{
    return !path.isEmpty() && platform::fileinfo::isSymbolicLink(path);
}

bool HasBundleBit(const QString &path)
{
    const auto flags = platform::fileinfo::finderFlags(path);
    // No Finder information gives an empty optional and so false.
    return flags && (*flags & platform::fileinfo::kFinderFlagHasBundle);
}

int FinderLabelOfFile(const QString &path)
{
    return path.isEmpty() ? 0 : platform::fileinfo::finderLabel(path);
}

QVariant AttributeOfFile(const QString &path, const QString &key)
{
    struct stat status { };
    // The || stops at the first failure, so an empty path or an unknown key never reaches lstat;
    // lstat describes a link itself, not its target.
    const auto reader = attributeReaders().constFind(key);
    if (path.isEmpty() || reader == attributeReaders().cend()
        || lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return (*reader)(path, status);
}

QDateTime LastUsedDateOfFile(const QString &path)
{
    return path.isEmpty() ? QDateTime() : platform::fileinfo::lastUsedDate(path);
}

QStringList AuthorsOfFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    return platform::helper::HelperClient::shared().metadata(path).authors;
}

bool IsApplicationBundle(const QString &path)
{
    const QFileInfo info(path);
    // The suffix is what follows the last dot, compared without case: "Tool.App" counts,
    // "Tool.app.zip" does not.
    return info.isDir() && info.suffix().toLower() == QLatin1String("app");
}

bool IsIWorkDocument(const QString &path)
{
    return existingFileWithExtension(path, {QStringLiteral("key"), QStringLiteral("numbers"), QStringLiteral("pages")});
}

bool IsRTFDDocument(const QString &path)
{
    return existingFileWithExtension(path, {QStringLiteral("rtfd")});
}

bool SetFileCreationDate(const QDateTime &date, const QString &path)
{
    QString error;
    if (platform::fileinfo::setCreationDate(path, date, &error))
        return true;
    LogMessage(QStringLiteral("FileAttributes"), 0, QStringLiteral("Cannot set the creation date: %@"), error);
    return false;
}

bool SetFileModificationDate(const QDateTime &date, const QString &path)
{
    QString error;
    return platform::fileinfo::setModificationDate(path, date, &error);
}

bool SetFileDate(const QString &keyword, const QDateTime &date, const QString &path)
{
    // Keywords are compared exactly, so "Create" falls through to false.
    if (keyword == QLatin1String("create"))
        return SetFileCreationDate(date, path);
    if (keyword == QLatin1String("modification"))
        return SetFileModificationDate(date, path);
    return false;
}

QString VolumeNameForURL(const QString &url)
{
    // toLocalFile gives an empty path for a URL that is not a file URL, so those end here.
    const QString path = QUrl(url).toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return {};
    return storage.name().isEmpty() ? storage.displayName() : storage.name();
}

QStringList ApplicationsForFile(const QString &path, QString *defaultApplicationPath)
{
    const platform::fileinfo::ApplicationsForType applications = platform::fileinfo::applicationsForFile(path);
    // Without a default program the out-parameter is left untouched and no other programs are
    // returned either.
    if (applications.defaultApplication.isEmpty())
        return {};
    if (defaultApplicationPath)
        *defaultApplicationPath = applications.defaultApplication;
    return applications.otherApplications;
}

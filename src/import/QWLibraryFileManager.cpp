/*
 * Manages one library folder on disk: where documents, the day's import folder, thumbnails and the
 * safe box live, and how absolute paths map to library-relative ones. defaultManager() hands out
 * one process-wide manager, and a manager made before a library was chosen is set aside but kept
 * alive. Copies and moves go through librarycopy helpers that pick a free name in the target
 * folder; the import variant first tells the import journal each relative path it will write.
 * Returned paths are made relative by cutting workFolder_'s length off the front.
 */
#include "import/QWLibraryFileManager.h"

#include "metadata/FileMetaBackup.h"

#include "import/LibraryCopy.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/helper/ThumbnailEncoding.h"
#include "support/GlobalFun.h"
#include "support/LibraryFolder.h"
#include "support/MD5Generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

const QString kLogTag = QStringLiteral("LibraryFile");

// One lock guards both instance() and retired().
std::mutex &instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<QWLibraryFileManager> &instance()
{
    static std::unique_ptr<QWLibraryFileManager> manager;
    return manager;
}

// Managers made before a library was chosen, kept for whoever still holds
// one.
std::vector<std::unique_ptr<QWLibraryFileManager>> &retired()
{
    static std::vector<std::unique_ptr<QWLibraryFileManager>> managers;
    return managers;
}

// Without intermediate folders: a missing library leaves its folders unmade.
void makeFolder(const QString &path)
{
    QDir().mkdir(path);
}

QString dayFolderName()
{
    // The C locale keeps the month abbreviation independent of the user's language; the name has
    // an abbreviated month, a two-digit day and a four-digit year.
    return QLocale::c().toString(platform::clock::now().toLocalTime(), QStringLiteral("MMM dd, yyyy"));
}

// The library folder's own icon, drawn by the build at twice the pixels so
// that it stays sharp at a file manager's largest icon size.
void setFolderIcon(const QString &folder)
{
    QString error;
    const QString icon = platform::Bundle::mainBundle().pathForResource(
        QStringLiteral("library@2x"), QStringLiteral("png"), QString(), &error);
    // A missing icon is logged at level 1 and is not treated as a failure.
    if (icon.isEmpty()) {
        LogMessage(kLogTag, 1, QStringLiteral("The library folder keeps the plain folder icon: %@"), error);
        return;
    }
    if (!GlobalFun::setIconForDirectory(icon, folder))
        LogMessage(kLogTag, 0, QStringLiteral("Cannot give the library folder its icon: %@"), folder);
}

void copyFlagConfig(const QString &folder)
{
    const QString target = folder + QStringLiteral("/flagconfig.plist");
    // An existing flag file is kept as it is and never overwritten.
    if (QFileInfo::exists(target))
        return;
    QString error;
    const QString source = platform::Bundle::mainBundle().pathForResource(
        QStringLiteral("FlagConfig"), QStringLiteral("plist"), QString(), &error);
    if (source.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("Cannot write the flag names into %@: %@"), folder, error);
    else if (!QFile::copy(source, target))
        LogMessage(kLogTag, 0, QStringLiteral("Cannot write the flag names into %@"), folder);
}

} // namespace

QWLibraryFileManager &QWLibraryFileManager::defaultManager()
{
    // The lock is held through construction, so two threads cannot both make a manager.
    std::lock_guard lock(instanceMutex());
    // One made before a library was chosen names no folder: the chosen
    // library's manager takes its place.
    if (instance() && instance()->workFolder().isEmpty() && !LibraryFolderPath().isEmpty())
        retired().push_back(std::move(instance()));
    // After the early manager is retired, a new one is made that reads LibraryFolderPath() as it
    // now stands. For example, a call before the library is chosen keeps an empty-folder manager;
    // the first call after the choice moves it to retired() and builds the real one.
    if (!instance())
        instance().reset(new QWLibraryFileManager());
    return *instance();
}

void QWLibraryFileManager::resetForTesting()
{
    std::lock_guard lock(instanceMutex());
    // Retired managers are left alone, since callers may still hold them.
    instance().reset();
}

bool QWLibraryFileManager::initApplicationFolder(const QString &libraryFolder)
{
    // Only a folder made here gets the icon.
    if (!QFileInfo::exists(libraryFolder)) {
        makeFolder(libraryFolder);
        setFolderIcon(libraryFolder);
    }
    // False when mkdir failed, for instance because a parent is missing, or when the path names a
    // file.
    if (!QFileInfo(libraryFolder).isDir())
        return false;
    copyFlagConfig(libraryFolder);
    return true;
}

// toDayFolder_ ends with a slash, so file names can be appended to it directly, as
// checkFileExistInFolder() does.
QWLibraryFileManager::QWLibraryFileManager()
    : workFolder_(LibraryFolderPath())
    , documentsFolder_(workFolder_ + QStringLiteral("/Documents"))
    , toDayFolder_(QStringLiteral("%1/%2/").arg(documentsFolder_, dayFolderName()))
    , thumbFolder_(workFolder_ + QStringLiteral("/Thumbnail"))
    , safeBoxFile_(workFolder_ + QStringLiteral("/safebox.db"))
    , importJournal_(workFolder_)
{
    // Before a library is chosen its folders would be made at the root.
    if (workFolder_.isEmpty())
        return;
    // Documents is made before the day folder because makeFolder() does not create parents.
    makeFolder(documentsFolder_);
    makeFolder(toDayFolder_);
    makeFolder(thumbFolder_);
}

QString QWLibraryFileManager::addFile(const QString &sourcePath)
{
    return copyLogged(sourcePath, toDayFolder_);
}

QString QWLibraryFileManager::addFile(const QString &sourcePath, bool needOverride)
{
    // The flag has no effect: the copy always goes to a free name.
    Q_UNUSED(needOverride);
    return addFile(sourcePath);
}

// The relative folder is brought to the "/x/" form, so "Sub" with workFolder_ "/L" becomes
// "/L/Sub/".
QString QWLibraryFileManager::addFile(const QString &sourcePath, const QString &relativeFolder, bool needOverride)
{
    Q_UNUSED(needOverride);
    QString relative = relativeFolder;
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));
    if (!relative.endsWith(QLatin1Char('/')))
        relative.append(QLatin1Char('/'));
    // A folder name with ".." in it must not lead the copy out of the library.
    if (workFolder_.isEmpty()
        || !platform::paths::isInsideFolder(QDir::cleanPath(workFolder_ + relative), QDir::cleanPath(workFolder_))) {
        // Reached when there is no library, or when the cleaned target is outside it; "../x" with
        // "/L" cleans to "/x", which is refused and returns an empty path.
        LogMessage(kLogTag, 0, QStringLiteral("Cannot copy %@ into %@: the folder is not in the library"), sourcePath,
            relativeFolder);
        return {};
    }
    return copyLogged(sourcePath, workFolder_ + relative);
}

QString QWLibraryFileManager::copyLogged(const QString &sourcePath, const QString &absoluteFolder)
{
    // A failure is logged, and the empty relative path of the result is returned.
    const LibraryCopyResult copy = copyIntoFolder(sourcePath, absoluteFolder);
    if (!copy.ok())
        LogMessage(kLogTag, 0, QStringLiteral("Cannot copy %@ into the library: %@"), sourcePath, copy.error);
    return copy.relativePath;
}

LibraryCopyResult QWLibraryFileManager::copyIntoFolder(const QString &sourcePath, const QString &absoluteFolder)
{
    return copyReporting(sourcePath, absoluteFolder, {});
}

LibraryCopyResult QWLibraryFileManager::importIntoFolder(const QString &sourcePath, const QString &absoluteFolder)
{
    // The journal is handed each path relative to the library before it is written.
    return copyReporting(sourcePath, absoluteFolder,
        [this](const QString &path) { return importJournal_.willCopy(removeAbsolutePath(path)); });
}

LibraryCopyResult QWLibraryFileManager::copyReporting(
    const QString &sourcePath, const QString &absoluteFolder, const librarycopy::Announce &announce)
{
    const librarycopy::Outcome outcome
        = librarycopy::copyToFreeName(sourcePath, absoluteFolder, librarycopy::candidateName, announce);
    if (!outcome.ok())
        return {{}, outcome.error};
    // On success the error is empty and the path is relative to the library.
    return {removeAbsolutePath(outcome.path), {}};
}

QString QWLibraryFileManager::moveFile(const QString &sourcePath)
{
    const librarycopy::Outcome outcome = librarycopy::moveToFreeName(sourcePath, toDayFolder_);
    if (!outcome.ok()) {
        LogMessage(kLogTag, 0, QStringLiteral("Cannot move %@ into the library: %@"), sourcePath, outcome.error);
        return {};
    }
    return removeAbsolutePath(outcome.path);
}

QString QWLibraryFileManager::newFilePathByName(const QString &fileName) const
{
    // Numbers are tried from 0 upward. The isSymLink() test is needed because exists() follows
    // links and reports a broken link as absent.
    for (int number = 0;; ++number) {
        const QString candidate = librarycopy::candidateName(toDayFolder_, fileName, number);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

QString QWLibraryFileManager::addFolderByName(const QString &folderName)
{
    const librarycopy::Outcome outcome = librarycopy::makeFreeFolder(toDayFolder_, folderName);
    if (!outcome.ok()) {
        LogMessage(kLogTag, 0, QStringLiteral("Cannot make the folder %@: %@"), folderName, outcome.error);
        return {};
    }
    return removeAbsolutePath(outcome.path);
}

bool QWLibraryFileManager::renameNameByFile(const QString &path, const QString &newName)
{
    const QFileInfo file(path);
    // The new name stays in the file's own folder.
    const QString target = QStringLiteral("%1/%2").arg(file.path(), newName);
    // An existing target makes it fail, so nothing is overwritten.
    if (!file.exists() || QFileInfo::exists(target) || !QFile::rename(path, target))
        return false;
    // Its tag backups go with it, so that they stay the document's.
    FileMetaBackup::fileRenamed(path, target);
    return true;
}

bool QWLibraryFileManager::checkFileExistInFolder(const QString &path, const QString &folder) const
{
    // Plain concatenation: folder must end with a separator, as toDayFolder_ does.
    return QFileInfo::exists(folder + QFileInfo(path).fileName());
}

QByteArray QWLibraryFileManager::encodeThumbnail(const QImage &image)
{
    return platform::helper::encodeThumbnail(image);
}

bool QWLibraryFileManager::writeThumbnailFile(const QString &path, const QByteArray &data)
{
    // The temporary file sits beside the target, so the rename stays on one file system and
    // readers never see a half-written thumbnail.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // Any failed step returns false, and the temporary file is removed when it goes out of scope.
    // The permissions give read access to everyone and write access only to the owner.
    if (!file.open() || file.write(data) != data.size() || !file.flush()
        || !file.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        || ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // The file now lives under the final name, so the destructor must not try to remove it.
    file.setAutoRemove(false);
    return true;
}

QString QWLibraryFileManager::addThumbByFile(const QString &key, const QImage &image)
{
    return addThumbData(key, encodeThumbnail(image));
}

QString QWLibraryFileManager::thumbnailPathFor(const QString &key) const
{
    // The file name is the MD5 of the key, so the same key always maps to the same file and a new
    // write replaces it.
    return QStringLiteral("%1/%2").arg(thumbFolder_, MD5Generator::createMD5ByString(key));
}

QString QWLibraryFileManager::addThumbData(const QString &key, const QByteArray &encoded)
{
    const QString path = thumbnailPathFor(key);
    // An empty encoding counts as a failure and writes nothing.
    if (encoded.isEmpty() || !writeThumbnailFile(path, encoded)) {
        LogMessage(kLogTag, 0, QStringLiteral("Cannot write the thumbnail of %@"), key);
        return {};
    }
    return removeAbsolutePath(path);
}

QString QWLibraryFileManager::removeAbsolutePath(const QString &path) const
{
    // A null path stays null. Otherwise workFolder_'s length is cut off without checking the
    // prefix, so "/L/Documents/a.pdf" with "/L" gives "/Documents/a.pdf".
    if (path.isNull())
        return {};
    return path.mid(workFolder_.size());
}

QString QWLibraryFileManager::absolutePath(const QString &relativePath) const
{
    // The inverse of removeAbsolutePath(), expecting a leading slash on relativePath.
    return workFolder_ + relativePath;
}

bool QWLibraryFileManager::checkIsInLibraryFile(const QString &path) const
{
    // A case-insensitive substring test, not a prefix test.
    return !path.isEmpty() && path.contains(workFolder_, Qt::CaseInsensitive);
}

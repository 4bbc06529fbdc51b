/*
 * Finds where a folder's file system begins by climbing parent folders while stat reports the same
 * device. It compares that root with the one kept in the folder record's data to tell an unmounted
 * disk from a removed folder. rememberRoot stores the root once, the first time the folder can be
 * reached.
 */
#include "indexfolder/FolderMount.h"

#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QByteArray parentOf(const QByteArray &path)
{
    // No slash, or only the leading one, gives "/": "/Volumes" and "Volumes" both give "/".
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

QString FolderMount::mountRootOf(const QString &path)
{
    QByteArray folder = QFile::encodeName(path);
    // Trailing slashes go, so "/Volumes/Disk/" walks and compares as "/Volumes/Disk"; a lone "/"
    // is kept.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat status { };
    if (folder.isEmpty() || ::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    const dev_t device = status.st_dev;
    // Climbs until a parent cannot be stat'ed or lies on another device: for /Volumes/Disk/Docs on
    // a disk mounted at /Volumes/Disk, the walk stops at /Volumes/Disk because /Volumes is on
    // another device.
    while (folder != "/") {
        const QByteArray parent = parentOf(folder);
        if (::stat(parent.constData(), &status) != 0 || status.st_dev != device)
            break;
        folder = parent;
    }
    return QFile::decodeName(folder);
}

bool FolderMount::isOnItsMount(const QString &path, const QString &rememberedRoot)
{
    return rememberedRoot.isEmpty() || mountRootOf(path) == rememberedRoot;
}

bool FolderMount::isPresent(const DBIndexFolder &folder)
{
    const QString path = folder.path();
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.isReadable() && info.isExecutable()
        && isOnItsMount(path, rememberedRoot(folder));
}

QString FolderMount::rememberedRoot(const DBIndexFolder &folder)
{
    return QString::fromUtf8(folder.data());
}

QString FolderMount::rememberRoot(DBIndexFolder &folder)
{
    const QString remembered = rememberedRoot(folder);
    if (!remembered.isEmpty())
        return remembered;
    const QString root = mountRootOf(folder.path());
    if (!root.isEmpty())
        QWCoreDataAction::saveDataWithBlock(
            [&](platform::objectstore::ManagedObjectContext &) { folder.setData(root.toUtf8()); });
    return root;
}

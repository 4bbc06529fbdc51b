#include "indexfolder/QWFolderSnapshot.h"

#include "database/DBHelper.h"
#include "import/QWFileFormatManager.h"
#include "logger/Logger.h"
#include "platform/fileinfo/FolderHandle.h"
#include "platform/foundation/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

using platform::fileinfo::FolderHandle;
using platform::fileinfo::FolderHandlePtr;

namespace {

bool hasExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 && dot < name.size() - 1;
}

QDateTime toDate(const statx_timestamp &stamp)
{
    return QDateTime::fromSecsSinceEpoch(stamp.tv_sec, Qt::UTC);
}

qint64 toNanoseconds(const statx_timestamp &stamp)
{
    return qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

enum class FolderRole { Skipped, Document, Plain };

// A folder whose name has an extension may be a package never looked into,
// a document package, or a plain folder after all.
FolderRole folderRole(const QWFileFormatManager &kinds, const QString &path, const QByteArray &name)
{
    if (!hasExtension(name))
        return FolderRole::Plain;
    if (!kinds.checkFolderIsSupport(path))
        return FolderRole::Skipped;
    return kinds.checkFileIsSupportImport(path) ? FolderRole::Document : FolderRole::Plain;
}

struct EntryStatus {
    bool ok = false;
    bool isFile = false;
    bool isFolder = false;
    struct statx status { };
};

// One status call per entry, relative to the open folder, never through a link.
EntryStatus statusOf(const FolderHandle &folder, const QByteArray &name)
{
    EntryStatus entry;
    entry.ok = ::statx(folder.fd(), name.constData(), AT_SYMLINK_NOFOLLOW,
                   STATX_TYPE | STATX_INO | STATX_MTIME | STATX_SIZE | STATX_BTIME, &entry.status)
        == 0;
    entry.isFile = entry.ok && S_ISREG(entry.status.stx_mode);
    entry.isFolder = entry.ok && S_ISDIR(entry.status.stx_mode);
    return entry;
}

// Without reading the entry's status where the folder's listing tells its type.
bool isPlainFolderEntry(const FolderHandle &folder, const FolderHandle::Entry &entry)
{
    const bool isFolder = entry.type == DT_DIR || (entry.type == DT_UNKNOWN && statusOf(folder, entry.name).isFolder);
    return isFolder && !hasExtension(entry.name);
}

QWFileNodePtr documentNode(const QString &path, const struct statx &status)
{
    auto node = std::make_shared<QWFileNode>(path, status.stx_ino);
    node->setDevice(makedev(status.stx_dev_major, status.stx_dev_minor));
    node->setDate(toDate(status.stx_mtime));
    node->setModifiedNanoseconds(toNanoseconds(status.stx_mtime));
    if (status.stx_mask & STATX_BTIME) {
        node->setCreated(toDate(status.stx_btime));
        node->setBirthNanoseconds(toNanoseconds(status.stx_btime));
    }
    node->setSize(qint64(status.stx_size));
    return node;
}

struct PendingFolder {
    FolderHandlePtr parent;
    QByteArray name;
    QWFileNode *parentNode = nullptr;
    QWFileNodePtr node;
};

} // namespace

QWFolderSnapshot::QWFolderSnapshot(QString path)
    : path_(std::move(path))
    , libraryPath_(DBHelper::libraryFolder())
{
    while (path_.size() > 1 && path_.endsWith(QLatin1Char('/')))
        path_.chop(1);
    placeLibrary();
}

// Where the library lies as the walk names paths. Links are never followed
// below the root, but the root or the library may be named through one:
// their real paths decide.
void QWFolderSnapshot::placeLibrary()
{
    using platform::paths::isInsideFolder;
    const QString realRoot = QFileInfo(path_).canonicalFilePath();
    const QString realLibrary = QFileInfo(libraryPath_).canonicalFilePath();
    if (realRoot.isEmpty() || realLibrary.isEmpty())
        return;
    if (isInsideFolder(realRoot, realLibrary))
        rootInLibrary_ = true;
    else if (isInsideFolder(realLibrary, realRoot))
        libraryPath_ = path_ + realLibrary.mid(realRoot.size());
}

QWFileNodePtr QWFolderSnapshot::snapShot()
{
    return walk(false);
}

QWFileNodePtr QWFolderSnapshot::snapShotAndChildren()
{
    return walk(true);
}

bool QWFolderSnapshot::rootIsInLibrary() const
{
    return rootInLibrary_ || (!libraryPath_.isEmpty() && platform::paths::isInsideFolder(path_, libraryPath_));
}

QString QWFolderSnapshot::walkedFolderHolding(const QString &changed) const
{
    const QString prefix = path_.endsWith(QLatin1Char('/')) ? path_ : path_ + QLatin1Char('/');
    if (!changed.startsWith(prefix))
        return path_;
    const QWFileFormatManager &kinds = QWFileFormatManager::fileFormatManager();
    FolderHandlePtr folder = FolderHandle::open(QFile::encodeName(path_));
    QString walked = path_;
    for (const QString &name : changed.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!folder)
            break;
        const QByteArray encoded = QFile::encodeName(name);
        const QString next = walked + QLatin1Char('/') + name;
        if (encoded.startsWith('.') || folder->hiddenNames().contains(encoded) || next == libraryPath_
            || folderRole(kinds, next, encoded) != FolderRole::Plain)
            break;
        // Never through a link: a folder replaced by one is not walked.
        FolderHandlePtr child = FolderHandle::openChild(folder, encoded);
        if (!child)
            break;
        folder = std::move(child);
        walked = next;
    }
    return walked;
}

QStringList QWFolderSnapshot::unreadableFolders() const
{
    std::lock_guard lock(mutex_);
    return unreadable_;
}

// Depth first without recursion, each folder reached relative to the open
// folder above it, so neither the depth of the tree nor the length of its
// paths has a limit.
QWFileNodePtr QWFolderSnapshot::walk(bool children)
{
    const QWFileFormatManager &kinds = QWFileFormatManager::fileFormatManager();
    auto root = std::make_shared<QWFileNode>(path_, 0);
    rootWasRead_ = false;
    if (rootIsInLibrary())
        return root;
    FolderHandlePtr top = FolderHandle::open(QFile::encodeName(path_));
    if (!top)
        return root;
    std::vector<PendingFolder> pending;
    auto visit = [&](const FolderHandlePtr &folder, QWFileNode &node) {
        std::vector<FolderHandle::Entry> entries;
        if (!folder->entries(entries)) {
            if (&node != root.get()) {
                std::lock_guard lock(mutex_);
                unreadable_.append(node.path());
            }
            return false;
        }
        const QSet<QByteArray> hidden = folder->hiddenNames();
        std::vector<PendingFolder> folders;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (cancelled_)
                break;
            const QByteArray &name = it->name;
            if (name.startsWith('.') || hidden.contains(name))
                continue;
            // A walk for folders only looks at nothing else.
            if (!bSnapshotFile_ && !isPlainFolderEntry(*folder, *it))
                continue;
            if (!platform::fileinfo::nameRoundTrips(name)) {
                LogMessage(QStringLiteral("IndexFolder"), 1,
                    QStringLiteral("skipped an entry of %@ whose name is not valid text"), node.path());
                continue;
            }
            const QString path = node.path() + QLatin1Char('/') + QFile::decodeName(name);
            if (bSnapshotFile_) {
                const EntryStatus status = statusOf(*folder, name);
                if (status.isFile) {
                    if (kinds.checkFileIsSupportImport(path))
                        node.addFile(documentNode(path, status.status));
                    continue;
                }
                if (!status.isFolder)
                    continue;
                const FolderRole role = folderRole(kinds, path, name);
                if (role == FolderRole::Skipped)
                    continue;
                if (role == FolderRole::Document) {
                    node.addFile(documentNode(path, status.status));
                    continue;
                }
            }
            // What is left is a plain folder.
            if (!children || path == libraryPath_)
                continue;
            folders.push_back({folder, name, &node, std::make_shared<QWFileNode>(path, it->inode)});
        }
        // Taken off the stack in the order they were met, like the files.
        std::move(folders.rbegin(), folders.rend(), std::back_inserter(pending));
        return true;
    };
    rootWasRead_ = visit(top, *root);
    top.reset();
    while (!pending.empty() && !cancelled_) {
        PendingFolder next = std::move(pending.back());
        pending.pop_back();
        errno = 0;
        FolderHandlePtr folder = FolderHandle::openChild(next.parent, next.name);
        next.parent.reset();
        if (!folder) {
            // A folder removed meanwhile is simply gone; one that cannot be
            // opened still holds what it held.
            if (errno != ENOENT && errno != ENOTDIR) {
                std::lock_guard lock(mutex_);
                unreadable_.append(next.node->path());
            }
            continue;
        }
        visit(folder, *next.node);
        next.parentNode->addFolder(std::move(next.node));
    }
    return root;
}

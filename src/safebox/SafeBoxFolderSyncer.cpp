#include "safebox/SafeBoxFolderSyncer.h"

#include "import/ImportWalker.h"
#include "import/QWFileFormatManager.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/fileinfo/FileFlags.h"
#include "platform/foundation/Dispatch.h"
#include "safebox/SafeBoxFileInfo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Finder flags above 0x3FFF mark an invisible item or an alias.
bool isHiddenByFinderFlags(const QString &path)
{
    const std::optional<quint16> flags = platform::fileinfo::finderFlags(path);
    return flags && *flags > 0x3FFF;
}

// Every kind the library knows, those switched off for imports too: what
// the user put in the SafeBox stays listed whatever the preferences say.
bool isKnownKind(const QString &path)
{
    const QWFileFormatManager &formats = QWFileFormatManager::fileFormatManager();
    return formats.kindIDByExtenstion(QWFileFormatManager::foldedExtension(path)) >= 0;
}

// The kind table's questions, with an item its Finder flags hide taken for a
// package nobody may open: neither listed nor walked.
KindTest safeBoxKinds()
{
    KindTest kinds = QWFileFormatManager::fileFormatManager().kindTest();
    kinds.isImportable = [](const QString &path) { return !isHiddenByFinderFlags(path) && isKnownKind(path); };
    kinds.hasExtension = [hasExtension = kinds.hasExtension](
                             const QString &path) { return isHiddenByFinderFlags(path) || hasExtension(path); };
    kinds.isWalkableFolder = [walkable = kinds.isWalkableFolder](
                                 const QString &path) { return !isHiddenByFinderFlags(path) && walkable(path); };
    return kinds;
}

struct Entry {
    QByteArray name;
    QString path;
    const QWFileSysytemItem *folder;
};

} // namespace

SafeBoxFolderSyncer::SafeBoxFolderSyncer(const QString &folderPath)
    : folderPath_(folderPath)
{
}

void SafeBoxFolderSyncer::startSyncWithCompleted(CompletedBlock block)
{
    std::shared_ptr<SafeBoxFolderSyncer> self = shared_from_this();
    platform::dispatch::globalQueue()->async([self, block = std::move(block)] {
        QVariantList files = self->snapShotByPath(self->folderPath_);
        if (self->bCancel_)
            return;
        // A walk of a dead mount finds nothing, which is not an empty SafeBox.
        const QString error = platform::diskimage::checkAttached(self->folderPath_).error;
        platform::dispatch::mainQueue()->async([self, block, files = std::move(files), error] {
            if (!self->bCancel_ && block)
                block(files, error);
        });
    });
}

void SafeBoxFolderSyncer::stopSync()
{
    bCancel_ = true;
}

QVariantList SafeBoxFolderSyncer::snapShotByPath(const QString &folderPath)
{
    ImportWalker walker(safeBoxKinds(), bCancel_, WalkRules {false, false, true});
    QVariantList files;
    appendItems(*walker.folderChildrenByPath(folderPath), files);
    return files;
}

// The walk keeps a folder's documents apart from its sub-folders; both came
// in name order and are put back together, last name first.
void SafeBoxFolderSyncer::appendItems(const QWFileSysytemItem &folder, QVariantList &files) const
{
    std::vector<Entry> entries;
    for (const QVariant &item : folder.items()) {
        const QString path = item.toString();
        entries.push_back({QFile::encodeName(path.section(QLatin1Char('/'), -1)), path, nullptr});
    }
    for (const auto &child : folder.children())
        entries.push_back({QFile::encodeName(child->path().section(QLatin1Char('/'), -1)), child->path(), child.get()});
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name > b.name; });
    for (const Entry &entry : entries) {
        if (bCancel_)
            return;
        if (entry.folder) {
            appendItems(*entry.folder, files);
            continue;
        }
        const bool package = QFileInfo(entry.path).isDir();
        if (std::optional<QVariantMap> info = SafeBoxFileInfo::fileInfoOfPath(entry.path, package))
            files.append(*info);
    }
}

#include "indexfolder/QWFolderSnapshotAnalytics.h"

#include "indexfolder/QWIndexFolderDBEngine.h"
#include "platform/foundation/Paths.h"

#include <QHash>

using namespace platform::objectstore;

namespace {

// The snapshot's folders (root first, depth first) and its documents.
void flatten(const QWFileNodePtr &root, QStringList &folders, std::vector<const QWFileNode *> &files)
{
    std::vector<const QWFileNode *> pending {root.get()};
    while (!pending.empty()) {
        const QWFileNode *node = pending.back();
        pending.pop_back();
        folders.append(node->path());
        for (const QWFileNodePtr &file : node->fileNodes())
            files.push_back(file.get());
        for (auto it = node->folderNodes().rbegin(); it != node->folderNodes().rend(); ++it)
            pending.push_back(it->get());
    }
}

SnapshotFile valuesOf(const QWFileNode &node)
{
    return {node.path(), node.date(), node.created(), node.size(), node.inode(), node.device(),
        node.modifiedNanoseconds(), node.birthNanoseconds()};
}

bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// The file at a remembered path is the one remembered, as it was. A file
// written again within the second, even under its old inode, differs in its
// size or its exact time; a record kept before those were has only the
// whole second and the inode to go by.
bool isUnchanged(const RememberedFile &record, const QWFileNode &file)
{
    if (file.inode() != record.fileID)
        return false;
    if (!record.knowsSizeAndTimes())
        return sameSecond(file.date(), record.date);
    return record.size == file.size() && record.modifiedNanoseconds == file.modifiedNanoseconds();
}

// A file under another path is the remembered one moved: device, whole
// inode and date agree, since a freed inode is handed to the next new file
// at once, and so do its size and its birth (its exact modification time
// where the file system reports no birth).
bool isMoved(const RememberedFile &record, const QWFileNode &file)
{
    if (record.device != file.device() || record.fileID != file.inode() || !sameSecond(record.date, file.date()))
        return false;
    if (!record.knowsSizeAndTimes())
        return true;
    if (record.size != file.size())
        return false;
    if (record.birthNanoseconds != 0 && file.birthNanoseconds() != 0)
        return record.birthNanoseconds == file.birthNanoseconds();
    return record.modifiedNanoseconds == file.modifiedNanoseconds();
}

quint64 identityKey(quint64 device, quint64 inode)
{
    return (device * 0x9E3779B97F4A7C15ull) ^ inode;
}

template<typename Item>
void handOut(std::vector<Item> &items, std::vector<Item> IndexFolderAnalyticsChunk::*list,
    const QWFolderSnapshotAnalytics::ChunkBlock &block)
{
    const size_t size = QWFolderSnapshotAnalytics::kChunkSize;
    size_t start = 0;
    while (items.size() - start > size) {
        IndexFolderAnalyticsChunk chunk;
        (chunk.*list)
            .assign(std::make_move_iterator(items.begin() + qsizetype(start)),
                std::make_move_iterator(items.begin() + qsizetype(start + size)));
        block(std::move(chunk));
        start += size;
    }
    items.erase(items.begin(), items.begin() + qsizetype(start));
}

// The folder itself and what lies below it, never a sibling whose name only
// begins like it. "Below" is asked as the range of names from "root/" up to
// "root0" ('0' follows '/'), which the index on the folder answers without
// reading every remembered file.
PredicatePtr rememberedPredicate(const QString &root)
{
    const QString below = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QString beyond = below.chopped(1) + QLatin1Char('0');
    return Predicate::parse(
        QStringLiteral("(folder == %@ || (folder >= %@ && folder < %@)) && isRemove == NO"), {root, below, beyond})
        .predicate;
}

// -1 for a record kept before sizes were.
qint64 sizeOf(const ManagedObject &item)
{
    const QVariant size = item.valueForKey(QStringLiteral("fileSize"));
    return size.isNull() ? -1 : size.toLongLong();
}

} // namespace

QWFolderSnapshotAnalytics::QWFolderSnapshotAnalytics(QWFileNodePtr root, QStringList unreadableFolders)
    : roots_ {std::move(root)}
    , unreadable_(std::move(unreadableFolders))
{
}

QWFolderSnapshotAnalytics::QWFolderSnapshotAnalytics(std::vector<QWFileNodePtr> roots, QStringList unreadableFolders)
    : roots_(std::move(roots))
    , unreadable_(std::move(unreadableFolders))
{
}

std::optional<std::vector<RememberedFile>> QWFolderSnapshotAnalytics::rememberedFiles(const QStringList &roots)
{
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    if (!store.isOpen())
        return std::nullopt;
    std::vector<RememberedFile> remembered;
    // One context for every folder: a changed folder costs its own records.
    store.lookupWithBlock([&](ManagedObjectContext &context) {
        for (const QString &root : roots) {
            for (const ManagedObjectPtr &item : store.queryRecordByName(
                     QStringLiteral("IFFileItem"), rememberedPredicate(root), std::nullopt, &context)) {
                remembered.push_back({item->objectID(), item->valueForKey(QStringLiteral("uuid")).toLongLong(),
                    item->valueForKey(QStringLiteral("folder")).toString(),
                    item->valueForKey(QStringLiteral("fileName")).toString(),
                    item->valueForKey(QStringLiteral("date")).toDateTime(),
                    item->valueForKey(QStringLiteral("fileID")).toULongLong(),
                    item->valueForKey(QStringLiteral("device")).toULongLong(), sizeOf(*item),
                    item->valueForKey(QStringLiteral("modificationNanoseconds")).toLongLong(),
                    item->valueForKey(QStringLiteral("birthNanoseconds")).toLongLong()});
            }
        }
    });
    return remembered;
}

bool QWFolderSnapshotAnalytics::analyticsWithChunkCompletedBlock(const ChunkBlock &block)
{
    QStringList paths;
    for (const QWFileNodePtr &root : roots_)
        paths.append(root->path());
    const std::optional<std::vector<RememberedFile>> remembered = rememberedFiles(paths);
    if (!remembered)
        return false;
    analytics(*remembered, block);
    return true;
}

void QWFolderSnapshotAnalytics::analytics(const std::vector<RememberedFile> &remembered, const ChunkBlock &block)
{
    QStringList folders;
    std::vector<const QWFileNode *> files;
    for (const QWFileNodePtr &root : roots_)
        flatten(root, folders, files);

    QHash<QString, size_t> fileByPath;
    fileByPath.reserve(qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i)
        fileByPath.insert(files[i]->path(), i);
    std::vector<bool> fileMatched(files.size(), false);
    std::vector<bool> recordMatched(remembered.size(), false);
    std::vector<MatchedFile> modified;
    std::vector<MatchedFile> renamed;
    std::vector<MatchedFile> restamped;

    // The same path: unchanged, or edited in place. The same path and second
    // with another inode is a replaced file: removed and new.
    for (size_t r = 0; r < remembered.size(); ++r) {
        const RememberedFile &record = remembered[r];
        const auto found = fileByPath.constFind(record.path());
        if (found == fileByPath.constEnd() || fileMatched[*found])
            continue;
        const QWFileNode &file = *files[*found];
        if (isUnchanged(record, file)) {
            if (!record.knowsSizeAndTimes())
                restamped.push_back({record, valuesOf(file)});
        } else if (file.inode() != record.fileID && sameSecond(file.date(), record.date)) {
            continue;
        } else if (file.date().isValid()) {
            modified.push_back({record, valuesOf(file)});
        } else {
            continue;
        }
        fileMatched[*found] = recordMatched[r] = true;
    }

    QMultiHash<quint64, size_t> goneByIdentity;
    for (size_t r = 0; r < remembered.size(); ++r)
        if (!recordMatched[r])
            goneByIdentity.insert(identityKey(remembered[r].device, remembered[r].fileID), r);
    for (size_t f = 0; f < files.size() && !goneByIdentity.isEmpty(); ++f) {
        if (fileMatched[f])
            continue;
        const QWFileNode &file = *files[f];
        for (auto it = goneByIdentity.find(identityKey(file.device(), file.inode()));
             it != goneByIdentity.end() && it.key() == identityKey(file.device(), file.inode()); ++it) {
            const RememberedFile &record = remembered[*it];
            if (recordMatched[*it] || !isMoved(record, file))
                continue;
            renamed.push_back({record, valuesOf(file)});
            fileMatched[f] = recordMatched[*it] = true;
            break;
        }
    }

    std::vector<SnapshotFile> newFiles;
    for (size_t f = 0; f < files.size(); ++f)
        if (!fileMatched[f])
            newFiles.push_back(valuesOf(*files[f]));
    std::vector<RememberedFile> removed;
    for (size_t r = 0; r < remembered.size(); ++r) {
        const bool unknown = std::any_of(unreadable_.begin(), unreadable_.end(),
            [&](const QString &folder) { return platform::paths::isInsideFolder(remembered[r].folder, folder); });
        if (!recordMatched[r] && !unknown && !goneWaitsForWholePass_)
            removed.push_back(remembered[r]);
    }

    handOut(newFiles, &IndexFolderAnalyticsChunk::newFiles, block);
    handOut(removed, &IndexFolderAnalyticsChunk::removed, block);
    handOut(modified, &IndexFolderAnalyticsChunk::modified, block);
    handOut(renamed, &IndexFolderAnalyticsChunk::renamed, block);
    handOut(restamped, &IndexFolderAnalyticsChunk::restamped, block);
    IndexFolderAnalyticsChunk last {std::move(newFiles), std::move(removed), std::move(renamed), std::move(modified),
        std::move(restamped), std::move(folders)};
    if (!last.isEmpty())
        block(std::move(last));
}

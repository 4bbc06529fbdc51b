#include "indexfolder/QWFolderSnapshotAnalytics.h"

#include "database/DataBaseEngine.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "platform/foundation/Paths.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// Whether the file at `path` is, now, the one of that device and inode.
bool holdsIdentity(const QString &path, quint64 device, quint64 inode)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && quint64(status.st_ino) == inode
        && quint64(status.st_dev) == device;
}

// A file moved while its folders were walked may have been met twice, under
// its old path and under its new one. Where one file was met at several
// paths, only those that still hold it count; hard links all still do.
std::vector<const QWFileNode *> withoutPathsLeftMeanwhile(std::vector<const QWFileNode *> files)
{
    QHash<quint64, int> seen;
    for (const QWFileNode *file : files)
        ++seen[identityKey(file->device(), file->inode())];
    if (seen.size() == qsizetype(files.size()))
        return files;
    std::erase_if(files, [&](const QWFileNode *file) {
        return seen.value(identityKey(file->device(), file->inode())) > 1
            && !holdsIdentity(file->path(), file->device(), file->inode());
    });
    return files;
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
PredicatePtr inFolderPredicate(const QString &root)
{
    const QString below = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QString beyond = below.chopped(1) + QLatin1Char('0');
    return Predicate::parse(QStringLiteral("folder == %@ || (folder >= %@ && folder < %@)"), {root, below, beyond})
        .predicate;
}

PredicatePtr notRemoved()
{
    return Predicate::parse(QStringLiteral("isRemove == NO")).predicate;
}

PredicatePtr rememberedPredicate(const QString &root)
{
    return Predicate::andPredicate({inFolderPredicate(root), notRemoved()});
}

// -1 for a record kept before sizes were.
qint64 sizeOf(const ManagedObject &item)
{
    const QVariant size = item.valueForKey(QStringLiteral("fileSize"));
    return size.isNull() ? -1 : size.toLongLong();
}

RememberedFile rememberedFrom(const ManagedObject &item)
{
    return {item.objectID(), item.valueForKey(QStringLiteral("uuid")).toLongLong(),
        item.valueForKey(QStringLiteral("folder")).toString(), item.valueForKey(QStringLiteral("fileName")).toString(),
        item.valueForKey(QStringLiteral("date")).toDateTime(), item.valueForKey(QStringLiteral("fileID")).toULongLong(),
        item.valueForKey(QStringLiteral("device")).toULongLong(), sizeOf(item),
        item.valueForKey(QStringLiteral("modificationNanoseconds")).toLongLong(),
        item.valueForKey(QStringLiteral("birthNanoseconds")).toLongLong()};
}

// The uuids of those `records` whose library documents may follow their
// files: documents of a watched folder still in the library, also when a
// pass of that folder took them for removed meanwhile. The documents of a
// folder taken out of the library go with it.
QSet<qint64> documentsThatMayFollow(const std::vector<RememberedFile> &records)
{
    QSet<qint64> found;
    if (records.empty())
        return found;
    QVariantList uuids;
    for (const RememberedFile &record : records)
        uuids.append(record.uuid);
    // The syncer's thread may not touch the main context: a child of it
    // reads there on the main queue.
    QWCoreDataAction::lookupWithBlockWithBackgroundAndWait([&](ManagedObjectContext &context) {
        DataBaseEngine &library = DataBaseEngine::dataBaseEngine();
        QStringList liveFolders;
        for (const ManagedObjectPtr &folder : library.queryRecordByName(QStringLiteral("DBIndexFolder"),
                 Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context))
            liveFolders.append(folder->valueForKey(QStringLiteral("path")).toString());
        QSet<qint64> linked;
        for (const ManagedObjectPtr &link : library.queryRecordByName(QStringLiteral("DBIndexFolderMetadata"),
                 Predicate::parse(QStringLiteral("uuid IN %@"), {QVariant(uuids)}), std::nullopt, &context))
            if (link->objectForKey(QStringLiteral("fileInfo")))
                linked.insert(link->valueForKey(QStringLiteral("uuid")).toLongLong());
        for (const RememberedFile &record : records) {
            const bool watched = std::any_of(liveFolders.begin(), liveFolders.end(),
                [&](const QString &folder) { return platform::paths::isInsideFolder(record.folder, folder); });
            if (watched && linked.contains(record.uuid))
                found.insert(record.uuid);
        }
    });
    return found;
}

constexpr qsizetype kInodesLookedUpAtOnce = 500;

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
                     QStringLiteral("IFFileItem"), rememberedPredicate(root), std::nullopt, &context))
                remembered.push_back(rememberedFrom(*item));
        }
    });
    return remembered;
}

// The files remembered elsewhere, in the watched folder or in another one,
// whose identities a compared folder holds under a path it does not
// remember: each may be that file moved in, unless its old path still holds
// it (a hard link). In another watched folder, one that folder's pass took
// for removed already is found as well, as long as its document waits in
// the trash.
std::vector<RememberedFile> QWFolderSnapshotAnalytics::movedHereFromElsewhere(
    const std::vector<RememberedFile> &remembered) const
{
    if (watchedFolder_.isEmpty())
        return {};
    QSet<QString> rememberedPaths;
    QSet<ObjectID> rememberedIDs;
    for (const RememberedFile &record : remembered) {
        rememberedPaths.insert(record.path());
        rememberedIDs.insert(record.id);
    }
    QStringList folders;
    std::vector<const QWFileNode *> files;
    for (const QWFileNodePtr &root : roots_)
        flatten(root, folders, files);
    QVariantList inodes;
    for (const QWFileNode *file : files)
        if (!rememberedPaths.contains(file->path()))
            inodes.append(qint64(file->inode()));
    std::vector<RememberedFile> here;
    std::vector<RememberedFile> otherFolders;
    const PredicatePtr inFolder = inFolderPredicate(watchedFolder_);
    const PredicatePtr candidates = Predicate::orPredicate({notRemoved(), Predicate::notPredicate(inFolder)});
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    store.lookupWithBlock([&](ManagedObjectContext &context) {
        for (qsizetype start = 0; start < inodes.size(); start += kInodesLookedUpAtOnce) {
            const PredicatePtr ofInodes
                = Predicate::parse(QStringLiteral("fileID IN %@"), {QVariant(inodes.mid(start, kInodesLookedUpAtOnce))})
                      .predicate;
            for (const ManagedObjectPtr &item : store.queryRecordByName(QStringLiteral("IFFileItem"),
                     Predicate::andPredicate({ofInodes, candidates}), std::nullopt, &context)) {
                RememberedFile record = rememberedFrom(*item);
                if (rememberedIDs.contains(record.id) || holdsIdentity(record.path(), record.device, record.fileID))
                    continue;
                record.outsideWalk = true;
                const bool inWatched = platform::paths::isInsideFolder(record.folder, watchedFolder_);
                (inWatched ? here : otherFolders).push_back(std::move(record));
            }
        }
    });
    const QSet<qint64> mayFollow = documentsThatMayFollow(otherFolders);
    for (RememberedFile &record : otherFolders)
        if (mayFollow.contains(record.uuid))
            here.push_back(std::move(record));
    return here;
}

bool QWFolderSnapshotAnalytics::analyticsWithChunkCompletedBlock(const ChunkBlock &block)
{
    QStringList paths;
    for (const QWFileNodePtr &root : roots_)
        paths.append(root->path());
    std::optional<std::vector<RememberedFile>> remembered = rememberedFiles(paths);
    if (!remembered)
        return false;
    std::vector<RememberedFile> elsewhere = movedHereFromElsewhere(*remembered);
    std::move(elsewhere.begin(), elsewhere.end(), std::back_inserter(*remembered));
    analytics(*remembered, block);
    return true;
}

void QWFolderSnapshotAnalytics::analytics(const std::vector<RememberedFile> &remembered, const ChunkBlock &block)
{
    QStringList folders;
    std::vector<const QWFileNode *> files;
    for (const QWFileNodePtr &root : roots_)
        flatten(root, folders, files);
    files = withoutPathsLeftMeanwhile(std::move(files));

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
    heldGone_.clear();
    for (size_t r = 0; r < remembered.size(); ++r) {
        const RememberedFile &record = remembered[r];
        const bool unknown = std::any_of(unreadable_.begin(), unreadable_.end(),
            [&](const QString &folder) { return platform::paths::isInsideFolder(record.folder, folder); });
        if (recordMatched[r] || unknown || record.outsideWalk)
            continue;
        if (!goneMayBeRemoved_ || goneMayBeRemoved_(record))
            removed.push_back(record);
        else
            heldGone_.push_back(record);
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

/*
 * Removes a watched folder from the library inside one database lookup. It finds the live folder
 * record with the path, and sorts the other live folders into those nested inside it and those
 * containing it. It then trashes the record and flags or restores documents, and saves. Only after
 * that save are the watched-folder store entries flagged and the content index rebuilt. The
 * holders keep query results alive while the raw pointers taken from them are in use.
 */
#include "dialogs/DocumentSourceRemoval.h"

#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "platform/foundation/Paths.h"

#include <QDir>

using namespace platform::objectstore;

namespace {

// A folder path as stored: without a trailing "/" (the root stays "/").
QString withoutTrailingSlash(const QString &path)
{
    // For example "/a/b/" gives "/a/b", and "/" stays "/"; only one trailing slash goes.
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QString below(const QString &folder)
{
    // The prefix of paths below `folder`: "/a" gives "/a/", so "/ab/x" does not match.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

std::vector<DBIndexFolder *> liveFolders(ManagedObjectContext &context, std::vector<ManagedObjectPtr> &holder)
{
    // The returned pointers borrow from `holder`, which the caller must keep alive while it uses
    // them.
    holder = DataBaseEngine::dataBaseEngine().queryRecordByName(
        QStringLiteral("DBIndexFolder"), Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context);
    std::vector<DBIndexFolder *> folders;
    for (const ManagedObjectPtr &object : holder)
        if (auto *folder = dynamic_cast<DBIndexFolder *>(object.get()))
            folders.push_back(folder);
    return folders;
}

std::vector<DBFileInfo *> documentsInside(const QString &folder, const QString &condition,
    ManagedObjectContext &context, std::vector<ManagedObjectPtr> &holder)
{
    // Matches the folder itself and everything beneath it. `condition` is pasted in front as plain
    // text, so it must take no arguments of its own.
    const auto found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
        Predicate::parse(condition + QStringLiteral(" && (path == %@ || path BEGINSWITH %@)"), {folder, below(folder)}),
        std::nullopt, &context);
    std::vector<DBFileInfo *> documents;
    for (const ManagedObjectPtr &object : found) {
        if (auto *document = dynamic_cast<DBFileInfo *>(object.get()))
            documents.push_back(document);
        // Every found object is appended to the holder, even one that fails the cast. The holder
        // is never replaced, so pointers from earlier calls that share it stay backed.
        holder.push_back(object);
    }
    return documents;
}

void markDocuments(const std::vector<DBFileInfo *> &documents, bool gone)
{
    for (DBFileInfo *document : documents) {
        // The two flags move together: true sends a document to the trash awaiting deletion, and
        // false makes it live again.
        document->setIsTrash(gone);
        document->setIsNeedDelete(gone);
    }
}

void markStoreEntries(const QString &folder, const QStringList &nestedFolders)
{
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    // A closed store is skipped; the library's records were already saved by then.
    if (!store.isOpen())
        return;
    store.saveDataWithBlock([&](ManagedObjectContext &context) {
        const auto entriesInside = [&](const QString &path) {
            return store.queryRecordByName(QStringLiteral("IFFileItem"),
                Predicate::parse(QStringLiteral("folder == %@ || folder BEGINSWITH %@"), {path, below(path)}).predicate,
                std::nullopt, &context);
        };
        // The whole tree is flagged first, then each nested folder's subtree is cleared, so
        // entries in a nested folder end unflagged.
        for (const ManagedObjectPtr &entry : entriesInside(folder))
            entry->setValueForKey(true, QStringLiteral("isRemove"));
        for (const QString &nested : nestedFolders)
            for (const ManagedObjectPtr &entry : entriesInside(nested))
                entry->setValueForKey(false, QStringLiteral("isRemove"));
    });
}

} // namespace

DocumentSourceRemoval::Outcome DocumentSourceRemoval::remove(const QString &folderPath)
{
    const QString path = withoutTrailingSlash(folderPath);
    // Stays NotASource unless a live record has exactly this path.
    Outcome outcome = Outcome::NotASource;
    QStringList nestedFolders;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        std::vector<ManagedObjectPtr> holder;
        const std::vector<DBIndexFolder *> live = liveFolders(context, holder);
        DBIndexFolder *removed = nullptr;
        bool insideAnother = false;
        for (DBIndexFolder *folder : live) {
            const QString other = withoutTrailingSlash(folder->path());
            // With duplicate records of one path, only the first found is trashed. The others
            // match no branch and stay live.
            if (other == path)
                removed = removed ? removed : folder;
            else if (platform::paths::isInsideFolder(other, path))
                nestedFolders.append(other);
            else if (platform::paths::isInsideFolder(path, other))
                insideAnother = true;
        }
        if (!removed)
            return;
        removed->setIsTrash(true);
        if (insideAnother) {
            // Saved at once: the folder's syncer, stopped next, must see the
            // record gone and leave the outer folder's documents alone.
            outcome = Outcome::Nested;
            QWContextHelper::save(context);
            return;
        }
        std::vector<ManagedObjectPtr> documentsHolder;
        // Every query shares documentsHolder, so all the document pointers stay valid until the
        // save.
        const auto gone = documentsInside(path, QStringLiteral("isTrash == NO"), context, documentsHolder);
        // The folder's documents already in the library's trash go with it,
        // unless a nested folder that stays still holds them.
        auto trashed
            = documentsInside(path, QStringLiteral("isTrash == YES && isNeedDelete == NO"), context, documentsHolder);
        // Removing "/a" with nested "/a/b": a trashed "/a/b/x" stays in the library's trash, while
        // a trashed "/a/y" is flagged for deletion.
        std::erase_if(trashed, [&](const DBFileInfo *document) {
            return std::any_of(nestedFolders.begin(), nestedFolders.end(),
                [&](const QString &nested) { return platform::paths::isInsideFolder(document->path(), nested); });
        });
        std::vector<DBFileInfo *> kept;
        for (const QString &nested : std::as_const(nestedFolders)) {
            const auto held = documentsInside(nested, QStringLiteral("isTrash == NO"), context, documentsHolder);
            kept.insert(kept.end(), held.begin(), held.end());
        }
        // `gone` also holds the nested folders' live documents, so `kept` must be marked last to
        // bring them back; in any other order they would be deleted.
        markDocuments(gone, true);
        markDocuments(trashed, true);
        markDocuments(kept, false);
        QWContextHelper::save(context);
        outcome = Outcome::Removed;
    });
    // Done after the lookup has saved, so the store and the index see the record and its documents
    // already out.
    if (outcome == Outcome::Removed) {
        markStoreEntries(path, nestedFolders);
        // The source's documents leave the content index now, not at the
        // next start.
        QWIndexManager::indexManager().buildNeedIndexItem();
    }
    return outcome;
}

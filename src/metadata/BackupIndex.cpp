/*
 * Keeps, under one mutex, each backup name with the set of folders holding it, and each short name
 * with how many names share it. buildIfNeeded fills both once from the lister, added inserts only
 * after that, removed drops a name with its last folder, and clear resets so the next build lists
 * again.
 */
#include "metadata/BackupIndex.h"

namespace {

const QString kNameSeparator = QStringLiteral("__");

} // namespace

void BackupIndex::buildIfNeeded(const std::function<QStringList()> &folders, const FolderLister &list)
{
    std::lock_guard lock(mutex_);
    if (built_)
        return;
    built_ = true;
    // Both callbacks run under the lock, so every other call waits for the whole listing.
    for (const QString &folder : folders()) {
        for (const QString &name : list(folder))
            insert(folder, name);
    }
}

bool BackupIndex::mayHold(const QString &shortName) const
{
    std::lock_guard lock(mutex_);
    return shortNames_.contains(shortName);
}

QStringList BackupIndex::foldersHolding(const QString &name, const QStringList &folders) const
{
    std::lock_guard lock(mutex_);
    const auto found = foldersByName_.constFind(name);
    if (found == foldersByName_.cend())
        return {};
    QStringList holding;
    for (const QString &folder : folders) {
        if (found->contains(folder))
            holding << folder;
    }
    return holding;
}

void BackupIndex::added(const QString &folder, const QString &name)
{
    std::lock_guard lock(mutex_);
    // Before the first look-up the listing will find it.
    if (built_)
        insert(folder, name);
}

void BackupIndex::removed(const QString &folder, const QString &name)
{
    std::lock_guard lock(mutex_);
    const auto found = foldersByName_.find(name);
    if (found == foldersByName_.end())
        return;
    found->remove(folder);
    if (!found->isEmpty())
        return;
    foldersByName_.erase(found);
    const auto shortName = shortNames_.find(shortNameOf(name));
    // Only a name gone from its last folder lowers the count; at zero the short name leaves, and
    // mayHold then answers false.
    if (shortName != shortNames_.end() && --shortName.value() == 0)
        shortNames_.erase(shortName);
}

void BackupIndex::clear()
{
    std::lock_guard lock(mutex_);
    built_ = false;
    foldersByName_.clear();
    shortNames_.clear();
}

QString BackupIndex::shortNameOf(const QString &backupName)
{
    // The name ends with "__" hash "__" hash ".fmback"; the file's own name may hold "__".
    const qsizetype parentHash = backupName.lastIndexOf(kNameSeparator);
    // For "a__b__h1__h2.fmback" the last "__" precedes h2 and the one before it precedes h1,
    // giving "a__b". A name with fewer than two separators is its own short name.
    const qsizetype nameHash = parentHash > 0 ? backupName.lastIndexOf(kNameSeparator, parentHash - 1) : -1;
    return nameHash < 0 ? backupName : backupName.left(nameHash);
}

void BackupIndex::insert(const QString &folder, const QString &name)
{
    QSet<QString> &folders = foldersByName_[name];
    // Counted on a name's first folder only, matching the single decrement in removed.
    if (folders.isEmpty())
        ++shortNames_[shortNameOf(name)];
    folders.insert(folder);
}

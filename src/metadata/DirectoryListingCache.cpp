/*
 * Keeps each folder's file listing, keyed by path, and returns copies taken under one mutex. Each
 * request stats the folder and rereads it only when its modification time, to the nanosecond,
 * differs from the stored one. A missing folder, or a path that is not a directory, drops its
 * entry and yields an empty result.
 */
#include "metadata/DirectoryListingCache.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

QStringList DirectoryListingCache::files(const QString &folder)
{
    std::lock_guard lock(mutex_);
    const Entry *entry = current(folder);
    return entry ? entry->files : QStringList();
}

QByteArray DirectoryListingCache::mashedNames(const QString &folder)
{
    std::lock_guard lock(mutex_);
    const Entry *entry = current(folder);
    return entry ? entry->mashed : QByteArray();
}

void DirectoryListingCache::invalidate(const QString &folder)
{
    std::lock_guard lock(mutex_);
    entries_.remove(folder);
}

const DirectoryListingCache::Entry *DirectoryListingCache::current(const QString &folder)
{
    struct stat info { };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        entries_.remove(folder);
        return nullptr;
    }
    auto found = entries_.find(folder);
    if (found != entries_.end() && found->seconds == info.st_mtim.tv_sec && found->nanoseconds == info.st_mtim.tv_nsec)
        return &*found;
    Entry entry {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    // Files only, hidden ones included and symbolic links left out, in no set order.
    entry.files = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QString &name : std::as_const(entry.files))
        entry.mashed += QFile::encodeName(name) + '\0';
    // insert replaces any stale entry; the pointer is used only under the lock, before the hash
    // changes again.
    return &*entries_.insert(folder, entry);
}

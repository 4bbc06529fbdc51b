#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

// The names in each backup month folder, read again only when the folder's
// modification time changes or a backup was written into it, so probing a
// dozen months before each read costs one stat per folder.
class DirectoryListingCache {
public:
    QStringList files(const QString &folder);
    // All names, each ended by a zero byte, for one substring test per folder.
    QByteArray mashedNames(const QString &folder);
    void invalidate(const QString &folder);

private:
    struct Entry {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        QStringList files;
        QByteArray mashed;
    };
    // The folder's entry, refreshed if stale; null when the folder is missing.
    const Entry *current(const QString &folder);

    std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// Which month folders hold a backup of which name, so the restore before a
// read finds a backup with one look-up instead of a listing. The folders are
// listed once, at the first look-up; from then on the backup thread adds
// every backup it writes, and the backups of files that left for the
// SafeBox are taken out. Any other backup removed since is simply not found
// when read, so the index may say too much but never too little about this
// process's own backups.
class BackupIndex {
public:
    using FolderLister = std::function<QStringList(const QString &folder)>;

    // Lists the month folders a read may search when the index is still empty.
    void buildIfNeeded(const std::function<QStringList()> &folders, const FolderLister &list);
    // Whether some backup name begins with `shortName` + "__": the cheap test
    // made before the full backup name of a file is worked out.
    bool mayHold(const QString &shortName) const;
    // Of `folders`, in their order, those holding a backup named `name`.
    QStringList foldersHolding(const QString &name, const QStringList &folders) const;
    void added(const QString &folder, const QString &name);
    void removed(const QString &folder, const QString &name);
    // Forgets everything; the next look-up lists the folders again.
    void clear();

private:
    static QString shortNameOf(const QString &backupName);
    void insert(const QString &folder, const QString &name);

    mutable std::mutex mutex_;
    bool built_ = false;
    QHash<QString, QSet<QString>> foldersByName_;
    // Each short name with the number of backup names that begin with it.
    QHash<QString, int> shortNames_;
};

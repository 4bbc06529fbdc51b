#pragma once

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class QWFileSysytemItem;

// Lists the documents of the open SafeBox: walks the mounted folder in the
// background and hands the SafeBoxFileInfo dictionaries of what the library
// could import to a callback on the main queue. Made per listing with
// std::make_shared; the walk keeps it alive until it ends.
class SafeBoxFolderSyncer : public std::enable_shared_from_this<SafeBoxFolderSyncer> {
public:
    // `error` is empty unless the SafeBox stopped answering or is no longer
    // attached; the list is then incomplete.
    using CompletedBlock = std::function<void(const QVariantList &files, const QString &error)>;

    // initWithFolderPath:
    explicit SafeBoxFolderSyncer(const QString &folderPath);

    // Each folder's items come in reverse name order, what a sub-folder holds
    // in its place. After stopSync the callback is never called.
    void startSyncWithCompleted(CompletedBlock block);
    void stopSync();

    // The listing itself, on the calling thread.
    QVariantList snapShotByPath(const QString &folderPath);

private:
    void appendItems(const QWFileSysytemItem &folder, QVariantList &files) const;

    const QString folderPath_;
    std::atomic<bool> bCancel_ {false};
};

#pragma once

#include "import/ImportWalker.h"

#include <atomic>

// Walks the paths one import was given and keeps what may be imported, as
// a flat list or a tree, listing every refused path in notSupportFiles().
// Belongs to one import; setIsCancel() may come from any thread.
class QWFileImportFilter {
public:
    QWFileImportFilter();

    bool isExistFolder(const QStringList &paths) const { return walker_.isExistFolder(paths); }
    QStringList fileListByFolders(const QStringList &paths) { return walker_.fileListByFolders(paths); }
    QStringList folderChildren(const QString &path) { return walker_.folderChildren(path); }
    QStringList deleteNoSupportFormatFiles(const QStringList &paths)
    {
        return walker_.deleteNoSupportFormatFiles(paths);
    }
    QWFileSysytemItemPtr fileSystemItemByPaths(const QStringList &paths)
    {
        return walker_.fileSystemItemByPaths(paths);
    }
    QWFileSysytemItemPtr folderChildrenByPath(const QString &path) { return walker_.folderChildrenByPath(path); }

    bool isCancel() const { return isCancel_; }
    void setIsCancel(bool cancel) { isCancel_ = cancel; }
    QStringList notSupportFiles() const { return walker_.refused(); }
    // Why each of notSupportFiles() was refused, in the same order.
    QStringList notSupportReasons() const { return walker_.refusedReasons(); }
    // For an import that refuses a file after the walk (a failed copy).
    void addNotSupportFile(const QString &path, const QString &reason);
    // Files that came into the library under another name than their own
    // (the day's folder held one of that name), and those names, in order.
    void addRenamedFile(const QString &path, const QString &libraryName);
    const QStringList &renamedFiles() const { return renamedFiles_; }
    const QStringList &renamedNames() const { return renamedNames_; }

private:
    std::atomic<bool> isCancel_ {false};
    ImportWalker walker_;
    QStringList renamedFiles_;
    QStringList renamedNames_;
};

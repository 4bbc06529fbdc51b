#pragma once

#include "import/QWFileSysytemItem.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

// The questions a walk asks of the table of document kinds.
struct KindTest {
    // The extension belongs to a kind that is not switched off.
    std::function<bool(const QString &path)> isImportable;
    // As isImportable, and neither hidden nor a link: for dropped paths.
    std::function<bool(const QString &path)> isImportableDrop;
    // Neither a package nor an unfinished download, which are never walked.
    std::function<bool(const QString &path)> isWalkableFolder;
    // The last path component has an extension.
    std::function<bool(const QString &path)> hasExtension;
};

// How one owner's walks differ: the import filter reports what it refused
// in detail, the kind table's own walks report only refused files.
struct WalkRules {
    // A folder with an extension that is neither a package's nor a
    // document's is listed as refused (and still walked) in tree walks.
    bool listPlainFoldersInTree = true;
    // Tree walks list refused entries at all.
    bool treeListsRefused = true;
    // Tree walks look at the cancel flag before each entry.
    bool treeChecksCancel = false;
};

// Walks the paths a user dropped and keeps what may be imported, as a flat
// list or a tree, collecting the refused paths. Links are never followed;
// the library folder, and any folder that holds it, is refused.
class ImportWalker {
public:
    ImportWalker(KindTest kinds, const std::atomic<bool> &cancel, WalkRules rules);

    bool isExistFolder(const QStringList &paths) const;
    QStringList deleteNoSupportFormatFiles(const QStringList &paths);
    QStringList fileListByFolders(const QStringList &paths);
    QStringList folderChildren(const QString &path);
    QWFileSysytemItemPtr fileSystemItemByPaths(const QStringList &paths);
    QWFileSysytemItemPtr folderChildrenByPath(const QString &path);

    QStringList refused() const;
    // Why each refused path was refused, in the order of refused().
    QStringList refusedReasons() const;
    void refuse(const QString &path, const QString &reason);
    // Replaces the refused paths with `paths`, refused for no reason the
    // walk knows (an owner that keeps its own list of what it refused).
    void setRefused(const QStringList &paths);

private:
    enum class Entry { Skip, File, Folder, PlainFolder, Refused };
    enum class FileType { Directory, Link, Other };
    // What a walk does with an entry, and why it refuses one.
    struct Classified {
        Entry entry;
        QString reason;
    };
    struct Listed {
        QString path;
        FileType type;
        bool nameReadable;
    };

    Classified classify(const QString &path, FileType type) const;
    Classified classifyListed(const Listed &entry) const;
    // Why a dropped path that a flat import does not take is refused.
    QString dropRefusal(const QString &path, FileType type) const;
    static FileType typeOf(const QString &path);
    static std::vector<Listed> listFolder(const QString &folder);
    bool holdsLibrary(const QString &folder) const;
    void walkFlat(const QString &folder, QStringList &taken);
    void classifyIntoTree(const QString &path, const Classified &classified, QWFileSysytemItem &parent);

    const KindTest kinds_;
    const std::atomic<bool> &cancel_;
    const WalkRules rules_;
    const QString libraryFolder_;
    mutable std::mutex refusedMutex_;
    QStringList refused_;
    QStringList refusedReasons_;
};

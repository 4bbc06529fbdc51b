#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class QWFileSysytemItem;
struct KindTest;

// The one table of the document kinds the library accepts, read from the
// bundle's "SupportFileList.plist" less the kinds the user switched off;
// answers which kind an extension belongs to and whether a path, a file or
// a folder may be imported.
class QWFileFormatManager {
public:
    static QWFileFormatManager &fileFormatManager();
    // Drops the shared table so that the next use reads the bundle and the
    // settings of the current test again. No reference may still be in use.
    static void resetForTesting();

    QWFileFormatManager(const QWFileFormatManager &) = delete;
    QWFileFormatManager &operator=(const QWFileFormatManager &) = delete;

    // Re-reads ImportSettings::unSupportKindIDS() and the extensions it switches off.
    void reloadUnSupportKindIDS();

    // Extensions are matched by case- and diacritic-insensitive equality; an
    // extension is never a pattern.
    QString kindNameByExtenstion(const QString &extension) const;
    int kindIDByExtenstion(const QString &extension) const;
    QString kindNameByKindID(int kindID) const;
    int kindIDByKindName(const QString &name) const;
    QStringList extenstionsByKindID(int kindID) const;

    // Refuses hidden items and links before the extension test.
    bool checkFileIsSupportByFilePath(const QString &path) const;
    // Whether the path's extension belongs to a kind that is not switched off.
    bool checkFileIsSupportImport(const QString &path) const;
    bool checkFileIsSupportByFiles(const QStringList &paths) const;
    // False for packages and unfinished downloads, which are never walked.
    bool checkFolderIsSupport(const QString &path) const;
    // The table's answers as a walk asks for them.
    KindTest kindTest() const;
    // Whether the first dropped real folder is a folder to walk rather than
    // one document.
    bool isExistFolder(const QStringList &paths) const;

    QVariantList supportFormatList() const { return supportFormatList_; }
    QStringList kindList() const { return kindList_; }
    QStringList extensionList() const { return extensionList_; }
    QVariantMap groupList() const { return groupList_; }
    QSet<QString> groupNameList() const { return groupNameList_; }
    QStringList unSupportKindIDS() const;

    // The walks of the import filter, for callers without one: refused files
    // go to lostFiles(), folders are never listed as refused, and isStop()
    // ends them.
    QStringList fileListByFolders(const QStringList &paths);
    QStringList folderChildren(const QString &path);
    std::shared_ptr<QWFileSysytemItem> folderChildrenByPath(const QString &path);
    std::shared_ptr<QWFileSysytemItem> fileSystemItemByPaths(const QStringList &paths);
    // The dropped paths that may be imported as they are; the others go to lostFiles().
    QStringList deleteNoSupportFormatFiles(const QStringList &paths);
    bool isStop() const { return isStop_; }
    void setIsStop(bool stop) { isStop_ = stop; }
    QStringList lostFiles() const;
    void setLostFiles(const QStringList &files);

    // The extension of the last path component as the table compares it.
    static QString foldedExtension(const QString &path);

private:
    QWFileFormatManager();
    void loadTable();
    int kindIndexByExtension(const QString &extension) const;
    int kindIndexByID(int kindID) const;
    class Walks;
    Walks &walks();

    QVariantList supportFormatList_;
    QStringList kindList_;
    QStringList extensionList_;
    QVariantMap groupList_;
    QSet<QString> groupNameList_;
    // Folded extension -> index of the first kind that lists it.
    QHash<QString, int> kindIndexByExtension_;

    mutable std::mutex unSupportMutex_;
    QStringList unSupportKindIDS_;
    QSet<QString> unSupportExtensionList_;

    std::atomic<bool> isStop_ {false};
    std::unique_ptr<Walks> walks_;
};

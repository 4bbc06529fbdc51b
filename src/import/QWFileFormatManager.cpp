/*
 * Holds the table of document kinds read once from the application bundle, and answers from it a
 * path's or kind's kind, name, ID and extensions, and whether a file may be imported. One
 * process-wide instance is made on first use. Its constructor loads the table, then reads the
 * kinds switched off in the settings, then builds a shared walker bound to the instance's stop
 * flag. Extensions are compared folded, ignoring case and diacritics, and the switched-off set
 * sits behind a mutex so that reloadUnSupportKindIDS can replace it while other threads ask.
 */
#include "import/QWFileFormatManager.h"

#include "import/ImportSettings.h"
#include "import/ImportWalker.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/objectstore/TextFolding.h"
#include "support/FileAttributes.h"

#include <QFileInfo>

namespace {

const QString kName = QStringLiteral("Name");
const QString kGroup = QStringLiteral("Group");
const QString kID = QStringLiteral("ID");
const QString kExtension = QStringLiteral("Extension");

// Packages and unfinished downloads: folders that are never walked.
const QSet<QString> kPackageExtensions = {QStringLiteral("crdownlad"), QStringLiteral("crdownload"),
    QStringLiteral("download"), QStringLiteral("app"), QStringLiteral("plugin"), QStringLiteral("qlgenerator"),
    QStringLiteral("component"), QStringLiteral("xcodeproj"), QStringLiteral("bundle"), QStringLiteral("ibplugin"),
    QStringLiteral("framework"), QStringLiteral("kext")};

// The instance is reached only under this mutex, both when it is made and when resetForTesting
// destroys it.
std::mutex &instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<QWFileFormatManager> &instance()
{
    static std::unique_ptr<QWFileFormatManager> manager;
    return manager;
}

QString foldExtension(const QString &extension)
{
    using namespace platform::objectstore::textfolding;
    // Folding turns "PDF", "pdf" and accented forms of the same letters into one key, both when
    // the table is built and when a path is looked up.
    return fold(extension, CaseInsensitive | DiacriticInsensitive);
}

QStringList splitList(const QString &text)
{
    // Empty pieces are dropped, so "pdf,,txt" gives two extensions; pieces are not trimmed.
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// The walks the table offers for callers without a filter of their own.
class QWFileFormatManager::Walks : public ImportWalker {
public:
    // The table's own walks do not list refused plain folders or refused tree entries, and their
    // tree walks look at the manager's stop flag before each entry.
    Walks(const QWFileFormatManager &table, const std::atomic<bool> &stop)
        : ImportWalker(table.kindTest(), stop, WalkRules {false, false, true})
    {
    }
};

QWFileFormatManager &QWFileFormatManager::fileFormatManager()
{
    std::lock_guard lock(instanceMutex());
    // Made lazily on first use; the lock keeps two threads from making two instances.
    if (!instance())
        instance().reset(new QWFileFormatManager());
    return *instance();
}

void QWFileFormatManager::resetForTesting()
{
    std::lock_guard lock(instanceMutex());
    // The next fileFormatManager call builds a fresh instance that reloads the table and settings,
    // and references taken earlier then refer to the destroyed instance.
    instance().reset();
}

QWFileFormatManager::QWFileFormatManager()
{
    // Order matters: switched-off kinds are found by ID in the table, so the table must be loaded
    // first, and the walker's KindTest reads both.
    loadTable();
    reloadUnSupportKindIDS();
    walks_ = std::make_unique<Walks>(*this, isStop_);
}

void QWFileFormatManager::loadTable()
{
    QString error;
    const QString path = platform::Bundle::mainBundle().pathForResource(
        QStringLiteral("SupportFileList"), QStringLiteral("plist"), QString(), &error);
    // Without the resource the table stays empty, so no extension is known and
    // checkFileIsSupportImport refuses every file.
    if (path.isEmpty()) {
        LogMessage(QStringLiteral("FileFormat"), 0, QStringLiteral("Cannot read the document kinds: %@"), error);
        return;
    }
    const platform::plist::ReadResult read = platform::plist::readFile(path);
    // A failed read is only logged; the lists are then filled from whatever value the reader
    // returned.
    if (!read.ok())
        LogMessage(QStringLiteral("FileFormat"), 0, QStringLiteral("Cannot read the document kinds at %@: %@"), path,
            read.error);
    supportFormatList_ = read.value.toMap().value(QStringLiteral("SupportList")).toList();
    // kindList_ gets one entry per kind, so an index from kindIndexByExtension_ or kindIndexByID
    // is valid for both kindList_ and supportFormatList_; extensionList_ takes every extension
    // flattened into one list.
    for (int index = 0; index < supportFormatList_.size(); ++index) {
        const QVariantMap kind = supportFormatList_.at(index).toMap();
        const QStringList extensions = splitList(kind.value(kExtension).toString());
        const QString group = kind.value(kGroup).toString();
        extensionList_.append(extensions);
        kindList_.append(kind.value(kName).toString());
        groupNameList_.insert(group);
        groupList_.insert(group, groupList_.value(group).toStringList() + extensions);
        // An extension already mapped keeps its first kind: if kind 2 lists "txt" and kind 5 lists
        // "TXT", lookups answer 2.
        for (const QString &extension : extensions)
            kindIndexByExtension_.insert(
                foldExtension(extension), kindIndexByExtension_.value(foldExtension(extension), index));
    }
}

void QWFileFormatManager::reloadUnSupportKindIDS()
{
    // The setting is a comma-separated list of kind IDs; each ID is trimmed and read as a number
    // before its extensions are looked up.
    const QStringList ids = splitList(ImportSettings::unSupportKindIDS());
    QSet<QString> extensions;
    for (const QString &id : ids) {
        for (const QString &extension : extenstionsByKindID(id.trimmed().toInt()))
            extensions.insert(foldExtension(extension));
    }
    // The set is built before the lock is taken and swapped in under it, so readers see either the
    // old IDs and extensions together or the new ones together.
    std::lock_guard lock(unSupportMutex_);
    unSupportKindIDS_ = ids;
    unSupportExtensionList_ = extensions;
}

QStringList QWFileFormatManager::unSupportKindIDS() const
{
    std::lock_guard lock(unSupportMutex_);
    return unSupportKindIDS_;
}

QString QWFileFormatManager::foldedExtension(const QString &path)
{
    // Only the last path component counts, and a dot at its start begins no extension:
    // "/a/b.tar.GZ" gives "gz", while ".profile" and "README" give an empty string.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? foldExtension(name.mid(dot + 1)) : QString();
}

int QWFileFormatManager::kindIndexByExtension(const QString &extension) const
{
    // Folded again so that callers may pass an extension in any case.
    return extension.isEmpty() ? -1 : kindIndexByExtension_.value(foldExtension(extension), -1);
}

int QWFileFormatManager::kindIndexByID(int kindID) const
{
    // A linear scan of the table; the first kind with the ID wins.
    for (int index = 0; index < supportFormatList_.size(); ++index) {
        if (supportFormatList_.at(index).toMap().value(kID).toInt() == kindID)
            return index;
    }
    return -1;
}

QString QWFileFormatManager::kindNameByExtenstion(const QString &extension) const
{
    const int index = kindIndexByExtension(extension);
    // An unknown extension, or a kind with an empty name, reads as the localized "Unknown".
    const QString name = index < 0 ? QString() : kindList_.at(index);
    return name.isEmpty() ? platform::localized(QStringLiteral("Unknown")) : name;
}

int QWFileFormatManager::kindIDByExtenstion(const QString &extension) const
{
    const int index = kindIndexByExtension(extension);
    return index < 0 ? -1 : supportFormatList_.at(index).toMap().value(kID).toInt();
}

QString QWFileFormatManager::kindNameByKindID(int kindID) const
{
    const int index = kindIndexByID(kindID);
    const QString name = index < 0 ? QString() : kindList_.at(index);
    return name.isEmpty() ? platform::localized(QStringLiteral("Unknown")) : name;
}

int QWFileFormatManager::kindIDByKindName(const QString &name) const
{
    const int index = kindList_.indexOf(name);
    // Answers 0 for an unknown name, whereas kindIDByExtenstion answers -1 for an unknown
    // extension.
    return index < 0 ? 0 : supportFormatList_.at(index).toMap().value(kID).toInt();
}

QStringList QWFileFormatManager::extenstionsByKindID(int kindID) const
{
    const int index = kindIndexByID(kindID);
    return index < 0 ? QStringList() : splitList(supportFormatList_.at(index).toMap().value(kExtension).toString());
}

bool QWFileFormatManager::checkFileIsSupportByFilePath(const QString &path) const
{
    // Hidden items and aliases are refused before the extension is looked at; this is the test
    // KindTest uses for dropped paths.
    return !IsInvisibleItem(path) && !IsAliasFile(path) && checkFileIsSupportImport(path);
}

bool QWFileFormatManager::checkFileIsSupportImport(const QString &path) const
{
    const QString extension = foldedExtension(path);
    // A name with no extension, or with an unknown one, is refused without taking the lock, which
    // guards only the switched-off set.
    if (extension.isEmpty() || !kindIndexByExtension_.contains(extension))
        return false;
    std::lock_guard lock(unSupportMutex_);
    return !unSupportExtensionList_.contains(extension);
}

bool QWFileFormatManager::checkFileIsSupportByFiles(const QStringList &paths) const
{
    // The lock is held once for the whole list; the answer is true as soon as one path could be
    // imported, and false for an empty list.
    std::lock_guard lock(unSupportMutex_);
    for (const QString &path : paths) {
        const QString extension = foldedExtension(path);
        if (kindIndexByExtension_.contains(extension) && !unSupportExtensionList_.contains(extension))
            return true;
    }
    return false;
}

bool QWFileFormatManager::checkFolderIsSupport(const QString &path) const
{
    // A folder is walked unless its folded extension names a package or an unfinished download, so
    // a folder without an extension is walkable.
    return !kPackageExtensions.contains(foldedExtension(path));
}

KindTest QWFileFormatManager::kindTest() const
{
    // The lambdas capture this, so a KindTest must not outlive the manager; their order follows
    // KindTest's fields.
    return {
        [this](const QString &path) { return checkFileIsSupportImport(path); },
        [this](const QString &path) { return checkFileIsSupportByFilePath(path); },
        [this](const QString &path) { return checkFolderIsSupport(path); },
        [](const QString &path) { return !foldedExtension(path).isEmpty(); },
    };
}

bool QWFileFormatManager::isExistFolder(const QStringList &paths) const
{
    // Uses a walker of its own, with a flag that is never set and the default rules, so the answer
    // does not depend on the shared walker or its stop flag.
    const std::atomic<bool> never {false};
    return ImportWalker(kindTest(), never, WalkRules {}).isExistFolder(paths);
}

QWFileFormatManager::Walks &QWFileFormatManager::walks()
{
    // The walker made in the constructor, shared by every walk below; lostFiles and setLostFiles
    // read and replace that same walker's refused paths.
    return *walks_;
}

QStringList QWFileFormatManager::fileListByFolders(const QStringList &paths)
{
    return walks().fileListByFolders(paths);
}

QStringList QWFileFormatManager::folderChildren(const QString &path)
{
    return walks().folderChildren(path);
}

std::shared_ptr<QWFileSysytemItem> QWFileFormatManager::folderChildrenByPath(const QString &path)
{
    return walks().folderChildrenByPath(path);
}

std::shared_ptr<QWFileSysytemItem> QWFileFormatManager::fileSystemItemByPaths(const QStringList &paths)
{
    return walks().fileSystemItemByPaths(paths);
}

QStringList QWFileFormatManager::deleteNoSupportFormatFiles(const QStringList &paths)
{
    return walks().deleteNoSupportFormatFiles(paths);
}

QStringList QWFileFormatManager::lostFiles() const
{
    return walks_->refused();
}

void QWFileFormatManager::setLostFiles(const QStringList &files)
{
    // The paths are kept with no reason attached.
    walks().setRefused(files);
}

/*
 * Turns the paths the user dropped or chose into what an import takes: either a flat list of
 * importable files or a tree of QWFileSysytemItem nodes. Every path it turns away is recorded with
 * a reason the user can read. Each path is classified by its file type, by the kinds test and by
 * whether it holds the library. Folders are listed in byte order and walked recursively, and the
 * shared cancel flag is checked between entries. refused_ and refusedReasons_ are kept the same
 * length under one mutex.
 */
#include "import/ImportWalker.h"

#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "support/FileAttributes.h"
#include "support/LibraryFolder.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

bool isTooLong(const QString &path)
{
    // Compares the encoded bytes, not the characters, with PATH_MAX, which counts the terminator
    // too, so a path of exactly PATH_MAX bytes is too long.
    return QFile::encodeName(path).size() >= PATH_MAX;
}

// A folder whose path is too long for the system calls is opened one name
// at a time, so that what it holds can still be listed.
DIR *openFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.size() < PATH_MAX)
        return opendir(path.constData());
    // Starts at the root or at the current directory, depending on the leading slash, and opens
    // each component with openat relative to the one before, so no single call is handed the whole
    // path.
    int descriptor = open(path.startsWith('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &name : path.split('/')) {
        // Empty names come from doubled or leading slashes; once a step fails the descriptor stays
        // negative and the remaining components are skipped.
        if (descriptor < 0 || name.isEmpty())
            continue;
        // O_NOFOLLOW makes a link among the components end the walk instead of being followed.
        const int next = openat(descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent descriptor is closed whether or not the child opened, so at most one is held
        // at a time.
        close(descriptor);
        descriptor = next;
    }
    if (descriptor < 0)
        return nullptr;
    DIR *directory = fdopendir(descriptor);
    // When fdopendir fails the descriptor is still this function's to close; on success, closedir
    // closes it later.
    if (!directory)
        close(descriptor);
    return directory;
}

// Why a path is listed instead of imported, as the user reads it.
QString reasonText(const char *english)
{
    // The English text is the key that the translation is looked up by.
    return platform::localized(QString::fromLatin1(english));
}

QString canonicalLibraryFolder()
{
    const QString library = LibraryFolderPath();
    // Canonical so that holdsLibrary compares resolved paths; empty when no library folder is set,
    // which turns that check off.
    return library.isEmpty() ? QString() : QFileInfo(library).canonicalFilePath();
}

} // namespace

// The library folder is resolved once, when the walker is built, not for each path.
ImportWalker::ImportWalker(KindTest kinds, const std::atomic<bool> &cancel, WalkRules rules)
    : kinds_(std::move(kinds))
    , cancel_(cancel)
    , rules_(rules)
    , libraryFolder_(canonicalLibraryFolder())
{
}

QStringList ImportWalker::refused() const
{
    std::lock_guard lock(refusedMutex_);
    return refused_;
}

QStringList ImportWalker::refusedReasons() const
{
    std::lock_guard lock(refusedMutex_);
    return refusedReasons_;
}

void ImportWalker::setRefused(const QStringList &paths)
{
    std::lock_guard lock(refusedMutex_);
    refused_ = paths;
    // Paths set here get one empty reason each, which keeps the two lists the same length.
    refusedReasons_ = QStringList(paths.size(), QString());
}

void ImportWalker::refuse(const QString &path, const QString &reason)
{
    std::lock_guard lock(refusedMutex_);
    refused_.append(path);
    refusedReasons_.append(reason);
}

ImportWalker::FileType ImportWalker::typeOf(const QString &path)
{
    // lstat does not follow links, so a link to a folder reports Link; a path that cannot be read
    // reports Other.
    struct stat status { };
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return FileType::Other;
    if (S_ISLNK(status.st_mode))
        return FileType::Link;
    return S_ISDIR(status.st_mode) ? FileType::Directory : FileType::Other;
}

// Entries in name order, so that a walk gives the same order on every file
// system. A name that cannot be written back to the same bytes cannot be
// opened through it, so it is marked for refusal.
std::vector<ImportWalker::Listed> ImportWalker::listFolder(const QString &folder)
{
    // Names are kept as raw bytes with the d_type the file system gives; a folder that cannot be
    // opened yields an empty list.
    std::vector<std::pair<QByteArray, unsigned char>> names;
    if (DIR *directory = openFolder(folder)) {
        while (const dirent *entry = readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name, entry->d_type);
        }
        closedir(directory);
    }
    // Sorts by bytes, so for example "B" comes before "a".
    std::sort(names.begin(), names.end());
    std::vector<Listed> listed;
    listed.reserve(names.size());
    for (const auto &[name, type] : names) {
        const QString decoded = QFile::decodeName(name);
        const QString path = QStringLiteral("%1/%2").arg(folder, decoded);
        // Some file systems report DT_UNKNOWN, and only then is lstat called.
        FileType fileType = type == DT_DIR ? FileType::Directory : type == DT_LNK ? FileType::Link : FileType::Other;
        if (type == DT_UNKNOWN)
            fileType = typeOf(path);
        // A name is readable only when decoding and encoding it again gives back the same bytes;
        // otherwise the QString path would open another name or none.
        listed.push_back({path, fileType, QFile::encodeName(decoded) == name});
    }
    return listed;
}

bool ImportWalker::holdsLibrary(const QString &folder) const
{
    if (libraryFolder_.isEmpty())
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A folder that cannot be resolved never counts as holding the library.
    return !canonical.isEmpty() && platform::paths::isInsideFolder(libraryFolder_, canonical);
}

// The tests run in a fixed order, and the first match decides. Hidden items are skipped before
// anything else, so a hidden link or long path is dropped silently. Links are refused next. A
// non-folder is then refused when its path is too long, and otherwise taken or refused by its
// kind. A folder is refused when it holds the library and walked when it has no extension. A
// folder with an extension is skipped unless it is walkable; it is taken as one file when
// importable, else its contents are walked as a PlainFolder.
ImportWalker::Classified ImportWalker::classify(const QString &path, FileType type) const
{
    if (IsInvisibleItem(path))
        return {Entry::Skip, {}};
    if (type == FileType::Link)
        return {Entry::Refused, reasonText("Links are not imported.")};
    // Nothing can open a file by a path that long: it is listed, not taken.
    if (type != FileType::Directory && isTooLong(path))
        return {Entry::Refused, reasonText("The path is too long to be opened.")};
    if (type != FileType::Directory) {
        if (kinds_.isImportable(path))
            return {Entry::File, {}};
        return {Entry::Refused, reasonText("Documents of this kind are not imported.")};
    }
    if (holdsLibrary(path))
        return {Entry::Refused, reasonText("The folder holds the library.")};
    if (!kinds_.hasExtension(path))
        return {Entry::Folder, {}};
    if (!kinds_.isWalkableFolder(path))
        return {Entry::Skip, {}};
    if (kinds_.isImportable(path))
        return {Entry::File, {}};
    return {Entry::PlainFolder, reasonText("Only the documents inside this folder are imported.")};
}

ImportWalker::Classified ImportWalker::classifyListed(const Listed &entry) const
{
    // Checked before classify, so an unreadable hidden name is refused rather than skipped.
    if (!entry.nameReadable)
        return {Entry::Refused, reasonText("The file's name cannot be read.")};
    return classify(entry.path, entry.type);
}

QString ImportWalker::dropRefusal(const QString &path, FileType type) const
{
    const Classified classified = classify(path, type);
    // A refused path or a plain folder keeps its own reason. A drop can also be turned away where
    // classify would take or skip the path, so the reason then falls back to hidden or to kind.
    if (classified.entry == Entry::Refused || classified.entry == Entry::PlainFolder)
        return classified.reason;
    if (IsInvisibleItem(path))
        return reasonText("Hidden files are not imported.");
    return reasonText("Documents of this kind are not imported.");
}

bool ImportWalker::isExistFolder(const QStringList &paths) const
{
    for (const QString &path : paths) {
        // Only the first walkable folder in the list decides: true when that folder cannot be
        // imported as a drop itself.
        if (typeOf(path) == FileType::Directory && kinds_.isWalkableFolder(path))
            return !kinds_.isImportableDrop(path);
    }
    return false;
}

QStringList ImportWalker::deleteNoSupportFormatFiles(const QStringList &paths)
{
    QStringList taken;
    for (const QString &path : paths) {
        const FileType type = typeOf(path);
        // The library check applies only to folders; a file is taken whenever the drop test
        // accepts it.
        if (kinds_.isImportableDrop(path) && !(type == FileType::Directory && holdsLibrary(path)))
            taken.append(path);
        else
            refuse(path, dropRefusal(path, type));
    }
    return taken;
}

QStringList ImportWalker::fileListByFolders(const QStringList &paths)
{
    QStringList taken;
    for (const QString &path : paths) {
        // Cancel is checked between paths, and the files already gathered stay in the result.
        if (cancel_)
            break;
        taken.append(folderChildren(path));
    }
    return taken;
}

QStringList ImportWalker::folderChildren(const QString &path)
{
    QStringList taken;
    const FileType type = typeOf(path);
    // A top-level path that is not a folder is classified on its own, so a link given directly is
    // refused with the link reason.
    if (type != FileType::Directory) {
        const Classified classified = classify(path, type);
        if (classified.entry == Entry::File)
            taken.append(path);
        else
            refuse(path, classified.reason);
        return taken;
    }
    // A folder given directly skips the kinds test: it is walked even when its name has an
    // extension.
    if (holdsLibrary(path)) {
        refuse(path, reasonText("The folder holds the library."));
        return taken;
    }
    walkFlat(path, taken);
    return taken;
}

void ImportWalker::walkFlat(const QString &folder, QStringList &taken)
{
    for (const Listed &entry : listFolder(folder)) {
        // Returns from this level only; each caller sees the flag at its next entry and returns in
        // turn.
        if (cancel_)
            return;
        const Classified classified = classifyListed(entry);
        switch (classified.entry) {
        case Entry::File:
            taken.append(entry.path);
            break;
        case Entry::Folder:
        // A plain folder's contents join the flat list, and the folder itself is not refused here.
        case Entry::PlainFolder:
            walkFlat(entry.path, taken);
            break;
        case Entry::Refused:
            refuse(entry.path, classified.reason);
            break;
        case Entry::Skip:
            break;
        }
    }
}

void ImportWalker::classifyIntoTree(const QString &path, const Classified &classified, QWFileSysytemItem &parent)
{
    switch (classified.entry) {
    case Entry::File:
        parent.addItemByObj(path);
        break;
    case Entry::PlainFolder:
        // The plain folder is listed as refused only when both rules ask for it, but its contents
        // are added in either case.
        if (rules_.treeListsRefused && rules_.listPlainFoldersInTree)
            refuse(path, classified.reason);
        parent.addChildren(folderChildrenByPath(path));
        break;
    case Entry::Folder:
        parent.addChildren(folderChildrenByPath(path));
        break;
    case Entry::Refused:
        if (rules_.treeListsRefused)
            refuse(path, classified.reason);
        break;
    case Entry::Skip:
        break;
    }
}

QWFileSysytemItemPtr ImportWalker::fileSystemItemByPaths(const QStringList &paths)
{
    // The given paths hang under one root titled from the localized "UntitledFolder" key.
    auto root = std::make_shared<QWFileSysytemItem>(platform::localized(QStringLiteral("UntitledFolder")));
    for (const QString &path : paths) {
        // With treeChecksCancel off, a cancel does not stop the tree from being built.
        if (rules_.treeChecksCancel && cancel_)
            break;
        classifyIntoTree(path, classify(path, typeOf(path)), *root);
    }
    return root;
}

QWFileSysytemItemPtr ImportWalker::folderChildrenByPath(const QString &path)
{
    // The item is named by the folder's full path, and its entries go through classifyListed, so
    // unreadable names are refused.
    auto item = std::make_shared<QWFileSysytemItem>(path);
    for (const Listed &entry : listFolder(path)) {
        if (rules_.treeChecksCancel && cancel_)
            break;
        classifyIntoTree(entry.path, classifyListed(entry), *item);
    }
    return item;
}

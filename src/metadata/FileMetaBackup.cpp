#include "metadata/FileMetaBackup.h"

#include "logger/Logger.h"
#include "metadata/BackupOwner.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaState.h"
#include "metadata/FileMetaUpgradeOperation.h"
#include "metadata/RestoreTarget.h"
#include "metadata/TagWriteJournal.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kLogTag = QStringLiteral("FileMeta");
const QString kNoBackupsFile = QStringLiteral("No Backups Please.txt");
constexpr int kMonthsSearchedBeforeRead = 12;
constexpr qsizetype kShortNameLimit = 41;
constexpr qsizetype kShortNameHalf = 20;
// Two dates this close count as the same write.
constexpr double kSameTimeSeconds = 2.0;
// The reference date's distant past (year 1), for a missing time stamp.
constexpr double kDistantPastSeconds = -63113904000.0;
// A backup record holds at most a file's attributes; anything larger is not ours.
constexpr qint64 kLargestBackupFile = 1024 * 1024;

QString fileMetaFolder()
{
    return platform::paths::applicationSupport() + QStringLiteral("/FileMeta");
}

QString backupRoot()
{
    return fileMetaFolder() + QStringLiteral("/backups.noindex");
}

// Beside the backups, not in a library: the backups are the user's, whatever
// library wrote the tags.
QString pendingBackupsJournal()
{
    return fileMetaFolder() + QStringLiteral("/pending-backups.journal");
}

bool lstatPath(const QString &path, struct stat *info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// Once per backup folder: moves the earlier folder into place or makes the
// new one, and leaves the earlier name as a link to it.
void prepareBackupRoot()
{
    FileMetaState &state = FileMetaState::shared();
    if (!state.backupsOn)
        return;
    const QString root = backupRoot();
    std::lock_guard lock(state.preparedRootMutex);
    if (state.preparedRoot == root)
        return;
    state.preparedRoot = root;
    struct stat info { };
    if (lstatPath(root, &info))
        return;
    const QString oldRoot = fileMetaFolder() + QStringLiteral("/backups");
    const bool movedOld = lstatPath(oldRoot, &info) && S_ISDIR(info.st_mode) && QDir().rename(oldRoot, root);
    if (!movedOld)
        QDir().mkpath(root);
    ::symlink("backups.noindex", QFile::encodeName(oldRoot).constData());
}

double dateSeconds(const QVariant &value)
{
    if (value.typeId() != QMetaType::QDateTime)
        return kDistantPastSeconds;
    return platform::clock::toReferenceSeconds(value.toDateTime());
}

QDateTime dateFromTimespec(const struct timespec &time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

void waitSeconds(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

QVariantMap readBackupRecord(const QString &backupFile)
{
    platform::plist::Limits limits;
    limits.maxInputBytes = kLargestBackupFile;
    const platform::plist::ReadResult result = platform::plist::readFile(backupFile, limits);
    return result.ok() ? result.value.toMap() : QVariantMap();
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool restoreKeyIsNeeded(const QVariantMap &omDict, const QString &key, const QString &timeKey, const QString &path)
{
    const double fileTime = dateSeconds(FileMeta::getXAttr(timeKey, path));
    const double backupTime = dateSeconds(omDict.value(timeKey));
    const double difference = backupTime - fileTime;
    if (difference <= -kSameTimeSeconds)
        return false;
    if (difference < kSameTimeSeconds)
        return !FileMeta::getXAttr(key, path).isValid();
    return true;
}

// Writes a backed-up value as `name`, with the Spotlight copy and the time
// stamp where the backup held them for `backedUpName`; false when the value
// itself is refused, which leaves the copies unwritten too.
bool writeBackedUpValue(const QVariant &value, const QVariantMap &omDict, const QString &backedUpName,
    const QString &name, const QString &path)
{
    if (FileMeta::setXAttr(value, FileMeta::filemetaKey(name), path))
        return false;
    if (omDict.contains(FileMeta::spotlightKey(backedUpName)))
        FileMeta::setXAttr(value, FileMeta::spotlightKey(name), path);
    const QString backedUpTimeKey = FileMeta::filemetaTimeKey(backedUpName);
    if (omDict.contains(backedUpTimeKey))
        FileMeta::setXAttr(omDict.value(backedUpTimeKey), FileMeta::filemetaTimeKey(name), path);
    return true;
}

// Newest first.
QStringList monthFoldersSearchedBeforeRead()
{
    QStringList folders;
    for (int months = 0; months < kMonthsSearchedBeforeRead; ++months)
        folders << FileMetaBackup::backupPathForMonthsBeforeNow(months);
    return folders;
}

QString listFailureText(int failure)
{
    const QString reason = failure == E2BIG || failure == ERANGE
        ? QStringLiteral("their names take more than the 64 KiB the system hands over at once")
        : platform::xattr::errorText(failure);
    return QStringLiteral("its attributes cannot be listed: %1").arg(reason);
}

BackupIndex &backupIndex()
{
    BackupIndex &index = FileMetaState::shared().backupIndex;
    index.buildIfNeeded(monthFoldersSearchedBeforeRead, FileMetaBackup::cachedContentsOfDirectoryAtPath);
    return index;
}

// A backup is written to a temporary file beside it, renamed over it once
// whole; a kill before the rename can leave the temporary file, named after
// the backup with six characters added.
bool isUnfinishedBackupName(const QString &name)
{
    static const QRegularExpression unfinished(QStringLiteral("\\.fmback\\.[A-Za-z0-9]{6}$"));
    return unfinished.match(name).hasMatch();
}

// The months a run still writing backups when it was killed wrote in.
void removeUnfinishedBackups()
{
    for (int months : {0, 1}) {
        const QDir folder(FileMetaBackup::backupPathForMonthsBeforeNow(months));
        for (const QString &name : folder.entryList({QStringLiteral("*.fmback.*")}, QDir::Files | QDir::Hidden)) {
            if (isUnfinishedBackupName(name) && !QFile::remove(folder.filePath(name)))
                LogMessage(kLogTag, 0, QStringLiteral("an unfinished backup stays: %@"), folder.filePath(name));
        }
    }
}

// The month folders of every year kept, not only those a read searches.
QStringList allMonthFolders()
{
    QStringList folders;
    const QString root = backupRoot();
    for (const QString &year : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString yearFolder = root + QLatin1Char('/') + year;
        for (const QString &month : QDir(yearFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << yearFolder + QLatin1Char('/') + month;
    }
    return folders;
}

// A leaving file's document, named by the move or known by its path.
QString documentOfLeaving(const QString &path, const QString &named)
{
    return named.isEmpty() ? FileMetaState::shared().documentOf(path) : named;
}

QString documentOfLeaving(const FileMetaBackup::LeavingFile &file)
{
    return documentOfLeaving(file.path, file.document);
}

backupowner::OwnerCandidate candidateOf(const FileMetaBackup::LeavingFile &file)
{
    return {file.path, {file.device, file.inode, file.birthNanoseconds}, documentOfLeaving(file)};
}

// What a move's files are known by in a backup record, gathered once for
// every backup the move reads: a backup is looked at only beside the files
// it may be of.
struct LeavingLookup {
    QList<backupowner::OwnerCandidate> files;
    QMultiHash<QString, qsizetype> byPath;
    QMultiHash<QString, qsizetype> byDocument;
    QMultiHash<std::pair<quint64, quint64>, qsizetype> byInode;
    // The names backups of their paths take.
    QSet<QString> backupNames;
};

LeavingLookup lookupOf(const QList<FileMetaBackup::LeavingFile> &files)
{
    LeavingLookup lookup;
    for (const FileMetaBackup::LeavingFile &file : files) {
        const qsizetype index = lookup.files.size();
        lookup.files.append(candidateOf(file));
        lookup.byPath.insert(file.path, index);
        if (const QString &document = lookup.files.last().document; !document.isEmpty())
            lookup.byDocument.insert(document, index);
        if (file.inode != 0)
            lookup.byInode.insert({file.device, file.inode}, index);
        lookup.backupNames.insert(FileMetaBackup::calculateBackupFileName(file.path));
    }
    return lookup;
}

// Whether the backup is one of the files', by the one rule of whose a
// backup is (backupowner::isBackupOf).
bool recordsOneOf(const backupowner::RecordedFile &recorded, const LeavingLookup &files)
{
    QList<qsizetype> candidates = files.byDocument.values(recorded.document);
    candidates += files.byPath.values(recorded.path);
    if (recorded.identity)
        candidates += files.byInode.values({recorded.identity->device, recorded.identity->inode});
    return std::any_of(candidates.cbegin(), candidates.cend(),
        [&](qsizetype index) { return backupowner::isBackupOf(recorded, files.files[index]); });
}

// A backup of a leaving file, with the path it recorded, which names the
// file too.
struct LeavingBackup {
    QString folder;
    QString name;
    QString recordedPath;
};

// The backups of the files in `folder`, whole or left unfinished by a kill.
// The record decides; one that names no path (one that cannot be read, as a
// kill leaves it half written) is theirs when it carries the name a backup
// of their paths takes.
QList<LeavingBackup> backupsIn(const QString &folder, const LeavingLookup &files)
{
    QList<LeavingBackup> found;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const bool unfinished = isUnfinishedBackupName(name);
        if (!unfinished && !name.endsWith(QLatin1String(".fmback")))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        backupowner::RecordedFile recorded = backupowner::recordedFileOf(readBackupRecord(path));
        recorded.madeAt = QFileInfo(path).lastModified();
        const QString backupName = unfinished ? name.left(name.lastIndexOf(QLatin1Char('.'))) : name;
        if (recordsOneOf(recorded, files) || (recorded.path.isEmpty() && files.backupNames.contains(backupName)))
            found.append({folder, name, recorded.path});
    }
    return found;
}

// A backup file goes, and with it what the index, the listings and the
// ties knew of it.
bool removeBackupFile(const QString &folder, const QString &name)
{
    FileMetaState &state = FileMetaState::shared();
    if (!QFile::remove(folder + QLatin1Char('/') + name))
        return false;
    state.backupIndex.removed(folder, name);
    state.listings.invalidate(folder);
    state.ties.backupRemoved(folder + QLatin1Char('/') + name);
    return true;
}

// Neither the names nor the paths go to the log: they are of files that
// left for the SafeBox.
void removeBackups(const QList<LeavingBackup> &backups)
{
    for (const LeavingBackup &backup : backups) {
        if (!removeBackupFile(backup.folder, backup.name))
            LogMessage(kLogTag, 0, QStringLiteral("a backup in %@ could not be removed"), backup.folder);
    }
}

QSet<QString> documentsOfLeavingFiles(const QList<FileMetaBackup::LeavingFile> &files)
{
    QSet<QString> documents;
    for (const FileMetaBackup::LeavingFile &file : files) {
        if (const QString document = documentOfLeaving(file); !document.isEmpty())
            documents.insert(document);
    }
    return documents;
}

// Notes the backups in `folder` by the document they name. One made before
// backups named documents is tied, once, to the document the library knows
// at the path it recorded.
void tieBackupsIn(
    const QString &folder, const QHash<QString, QString> &documentsByPath, QHash<QString, QSet<QString>> &backups)
{
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.fmback")}, QDir::Files | QDir::Hidden)) {
        const QString file = folder + QLatin1Char('/') + name;
        QVariantMap record = readBackupRecord(file);
        QString document = record.value(backupowner::kDocumentKey).toString();
        if (record.value(backupowner::kDocumentLeftKey).toBool())
            continue;
        if (document.isEmpty()) {
            document = documentsByPath.value(record.value(QStringLiteral("bu_path")).toString());
            if (document.isEmpty())
                continue;
            record.insert(backupowner::kDocumentKey, document);
            if (!platform::plist::writeFile(file, record, platform::plist::Format::Xml))
                continue;
        }
        backups[document].insert(file);
    }
}

// The backups of documents gone from the library say so in their records,
// which outlast the journal's word once their keys are handed out again.
void markBackupsOfGone(const QSet<QString> &gone, QHash<QString, QSet<QString>> &backups)
{
    for (const QString &document : gone) {
        for (const QString &file : backups.take(document)) {
            QVariantMap record = readBackupRecord(file);
            record.insert(backupowner::kDocumentLeftKey, true);
            if (!platform::plist::writeFile(file, record, platform::plist::Format::Xml))
                LogMessage(kLogTag, 0, QStringLiteral("a backup of a document that left could not be marked"));
        }
    }
}

// Of the backups that may be the document's, the newest the one rule gives
// the file; empty for none.
QVariantMap newestBackupOf(const QStringList &backupFiles, const backupowner::OwnerCandidate &file)
{
    FileMetaState &state = FileMetaState::shared();
    QVariantMap newest;
    QDateTime newestMade;
    for (const QString &backupFile : backupFiles) {
        const QVariantMap record = readBackupRecord(backupFile);
        const backupowner::RecordedFile recorded = backupowner::recordedFileOf(record);
        const QDateTime made = record.value(QStringLiteral("bu_date")).toDateTime();
        if (record.isEmpty() || (newestMade.isValid() && made <= newestMade)
            || !backupowner::mayRestore(recorded, file, !state.mayGoTo(record, file.path)))
            continue;
        newest = record;
        newestMade = made;
    }
    return newest;
}

// A backup made without knowing the file's document (one a killed run owed,
// one of tags a restore wrote back) keeps the document of the backup it
// replaces, which was made of the same path.
void keepDocumentOfReplacedBackup(QVariantMap &record, const QVariantMap &replaced)
{
    if (record.contains(backupowner::kDocumentKey))
        return;
    if (FileMetaState::shared().isNobodys(replaced))
        return;
    const QString document = replaced.value(backupowner::kDocumentKey).toString();
    if (!document.isEmpty() && replaced.value(QStringLiteral("bu_path")) == record.value(QStringLiteral("bu_path")))
        record.insert(backupowner::kDocumentKey, document);
}

// Writes the record as `file`, through a temporary name a kill may leave,
// which is cleaned up as the backup thread's own are; an existing file is
// replaced only when `replacing`.
bool placeBackup(const QString &file, const QVariantMap &record, bool replacing)
{
    QTemporaryFile temporary(file + QStringLiteral(".XXXXXX"));
    if (!temporary.open() || temporary.write(platform::plist::write(record, platform::plist::Format::Xml)) < 0
        || !temporary.flush())
        return false;
    return ::renameat2(AT_FDCWD, QFile::encodeName(temporary.fileName()).constData(), AT_FDCWD,
               QFile::encodeName(file).constData(), replacing ? 0 : RENAME_NOREPLACE)
        == 0;
}

// The name, beside `name`, of a backup kept under a name of its own: it is
// found by the document it names, not by a file's name.
QString nameOfItsOwn(const QString &folder, const QString &name)
{
    const QString stem = name.chopped(QStringLiteral(".fmback").size());
    for (int number = 2;; ++number) {
        const QString own = stem + QStringLiteral("__kept%1.fmback").arg(number);
        if (!QFileInfo::exists(folder + QLatin1Char('/') + own))
            return own;
    }
}

// A backup of another, earlier file lies where the carried one goes: it is
// removed when its document has left the library, else kept under a name of
// its own. False when it could not be moved aside.
bool clearWayFor(const QString &folder, const QString &name, const QVariantMap &lying)
{
    FileMetaState &state = FileMetaState::shared();
    if (state.isNobodys(lying)) {
        removeBackupFile(folder, name);
        return true;
    }
    const QString document = lying.value(backupowner::kDocumentKey).toString();
    const QString own = nameOfItsOwn(folder, name);
    if (::renameat2(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + name).constData(), AT_FDCWD,
            QFile::encodeName(folder + QLatin1Char('/') + own).constData(), RENAME_NOREPLACE)
        != 0)
        return false;
    state.backupIndex.removed(folder, name);
    state.ties.backupRemoved(folder + QLatin1Char('/') + name);
    state.ties.backupWritten(document, folder + QLatin1Char('/') + own);
    return true;
}

// Whether the backup lying at the carried one's new name is the renamed
// document's own, made since under its new name and so newer.
bool isOwnNewerBackup(const QVariantMap &lying, const QVariantMap &carried)
{
    const QString document = carried.value(backupowner::kDocumentKey).toString();
    return !document.isEmpty() && lying.value(backupowner::kDocumentKey).toString() == document;
}

// The backups of a file the program renamed, in every month folder, take
// the name and path a backup of its new path takes; they keep the identity
// they recorded. One of another document stays where it is. The renamed
// document's own backup is never dropped: one of another, earlier file at
// the new name gives way to it.
void carryBackups(const QString &from, const QString &to)
{
    const QString oldName = FileMetaBackup::calculateBackupFileName(from);
    const QString newName = FileMetaBackup::calculateBackupFileName(to);
    const backupowner::OwnerCandidate renamed {
        from, backupowner::identityOf(to).value_or(FileIdentity {}), FileMetaState::shared().documentOf(to)};
    FileMetaState &state = FileMetaState::shared();
    for (const QString &folder : allMonthFolders()) {
        const QString oldFile = folder + QLatin1Char('/') + oldName;
        QVariantMap record = readBackupRecord(oldFile);
        if (record.value(QStringLiteral("bu_path")).toString() != from
            || !backupowner::isBackupOf(backupowner::recordedFileOf(record), renamed))
            continue;
        record.insert(QStringLiteral("bu_path"), to);
        if (const auto alias = backupowner::readAlias(record.value(QStringLiteral("bu_alias")).toByteArray()))
            record.insert(QStringLiteral("bu_alias"), backupowner::aliasDataFor(to, alias->identity));
        const QString newFile = folder + QLatin1Char('/') + newName;
        const QVariantMap lying = readBackupRecord(newFile);
        const bool newerIsThere = !lying.isEmpty() && isOwnNewerBackup(lying, record);
        if (!newerIsThere && !lying.isEmpty() && !clearWayFor(folder, newName, lying))
            continue;
        const bool placed = !newerIsThere && placeBackup(newFile, record, lying.isEmpty());
        if (placed) {
            state.backupIndex.added(folder, newName);
            state.ties.backupWritten(record.value(backupowner::kDocumentKey).toString(), newFile);
        }
        if (placed || newerIsThere)
            removeBackupFile(folder, oldName);
        state.listings.invalidate(folder);
    }
}

BackupThread &backupThread()
{
    FileMetaState &state = FileMetaState::shared();
    if (!state.backupThread) {
        if (QFileInfo::exists(backupRoot() + QLatin1Char('/') + kNoBackupsFile))
            state.backupsOn = false;
        state.backupThread = std::make_unique<BackupThread>(
            &FileMetaBackup::backupMetadataNow, pendingBackupsJournal(), &removeUnfinishedBackups);
    }
    return *state.backupThread;
}

} // namespace

// Never destroyed: the library's reading of its documents and the backup
// thread may still use it while the process's statics are taken down.
FileMetaState &FileMetaState::shared()
{
    static FileMetaState *const state = new FileMetaState;
    return *state;
}

void FileMetaBackup::backupMetadata(const QString &path)
{
    FileMetaState &state = FileMetaState::shared();
    if (!state.backupsOn || path.isEmpty())
        return;
    std::lock_guard lock(state.threadsMutex);
    backupThread().enqueue(path);
}

bool FileMetaBackup::metadataChangeBegins(const QString &path)
{
    FileMetaState &state = FileMetaState::shared();
    if (!state.backupsOn || path.isEmpty())
        return false;
    std::lock_guard lock(state.threadsMutex);
    backupThread().changeBegins(path);
    return true;
}

void FileMetaBackup::metadataChangeEnded(const QString &path, bool changed)
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    backupThread().changeEnded(path, changed);
}

void FileMetaBackup::fileIsDocument(const QString &path, const QString &document)
{
    if (path.isEmpty() || document.isEmpty())
        return;
    FileMetaState::shared().ties.tie(path, document);
}

void FileMetaBackup::documentsLeft(const QStringList &documents)
{
    FileMetaState::shared().ties.documentsLeft(QSet<QString>(documents.cbegin(), documents.cend()));
}

QStringList FileMetaBackup::pathsOfDocument(const QString &document)
{
    return document.isEmpty() ? QStringList() : FileMetaState::shared().ties.pathsKnownOf(document);
}

void FileMetaBackup::libraryOpening(const QString &store)
{
    FileMetaState::shared().ties.beginReplace(store);
}

void FileMetaBackup::libraryOpened(const QList<LibraryDocument> &documents)
{
    DocumentTies &known = FileMetaState::shared().ties;
    QList<DocumentTies::Tie> ties;
    QSet<QString> held;
    for (const LibraryDocument &document : documents) {
        held.insert(document.document);
        if (!document.path.isEmpty() && !document.document.isEmpty())
            ties.append(
                {document.path, document.document, backupowner::identityOf(document.path).value_or(FileIdentity {})});
    }
    QHash<QString, QString> documentsByPath;
    for (const DocumentTies::Tie &tie : std::as_const(ties))
        documentsByPath.insert(tie.path, tie.document);
    QHash<QString, QSet<QString>> backups;
    for (const QString &folder : allMonthFolders())
        tieBackupsIn(folder, documentsByPath, backups);
    const QSet<QString> gone = known.documentsGoneFrom(held, backups);
    markBackupsOfGone(gone, backups);
    known.replaceAll(ties, backups, gone);
}

void FileMetaBackup::fileRenamed(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    FileMetaState &state = FileMetaState::shared();
    state.ties.moved(from, to);
    std::lock_guard lock(state.threadsMutex);
    backupThread().renamed(from, to, [from, to] { carryBackups(from, to); });
}

// The tag writes a kill cut short are finished first; the backup thread
// then removes the backup files it left half written before its backups.
void FileMetaBackup::resumePendingBackups()
{
    tagwritejournal::finishCutShortWrites();
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    backupThread();
}

bool FileMetaBackup::attributeKeyMeansAutomaticBackup(const QString &attributeName)
{
    return attributeName.contains(QLatin1String("kMDItemFMUserTags"));
}

bool FileMetaBackup::attributeKeyMeansBackup(const QString &attributeName)
{
    return attributeName.startsWith(QLatin1String("org.filemetainfo"))
        || attributeName.startsWith(QLatin1String("kMDItemFM"))
        || attributeName.startsWith(QLatin1String("com.apple.metadata:kMDItem"));
}

QVariantMap FileMetaBackup::fileMetaDictForPath(const QString &path, QString *error)
{
    QVariantMap attributes;
    QStringList names;
    if (path.isEmpty())
        return attributes;
    if (const int failure = platform::xattr::list(path, &names)) {
        if (error)
            *error = listFailureText(failure);
        return attributes;
    }
    for (const QString &name : std::as_const(names)) {
        if (!attributeKeyMeansBackup(name))
            continue;
        const QVariant value = FileMeta::getXAttr(name, path);
        if (value.isValid())
            attributes.insert(name, value);
    }
    return attributes;
}

QVariantMap FileMetaBackup::backupDictForPath(const QString &path, QString *error)
{
    const QVariantMap attributes = fileMetaDictForPath(path, error);
    if (attributes.isEmpty())
        return {};
    QVariantMap record {
        {QStringLiteral("omDict"), attributes},
        {QStringLiteral("bu_path"), path},
        {QStringLiteral("bu_date"), platform::clock::now()},
    };
    const QByteArray alias = aliasDataForPath(path);
    if (!alias.isEmpty())
        record.insert(QStringLiteral("bu_alias"), alias);
    if (const QString document = FileMetaState::shared().documentOf(path); !document.isEmpty())
        record.insert(backupowner::kDocumentKey, document);
    return record;
}

void FileMetaBackup::backupMetadataNow(const QString &path)
{
    QString error;
    QVariantMap record = backupDictForPath(path, &error);
    if (!error.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("the backup of %@ is not made: %@"), path, error);
    if (record.isEmpty())
        return;
    const QString folder = currentBackupPath();
    if (!QFileInfo(folder).isDir())
        return;
    const QString name = calculateBackupFileName(path);
    const QVariantMap lying = readBackupRecord(folder + QLatin1Char('/') + name);
    keepDocumentOfReplacedBackup(record, lying);
    // Another document's backup, of an earlier file at the path, is kept
    // under a name of its own, as a rename's carried backup keeps it.
    if (!lying.isEmpty() && backupowner::isOfAnotherDocument(lying, record.value(backupowner::kDocumentKey).toString()))
        clearWayFor(folder, name, lying);
    if (!platform::plist::writeFile(folder + QLatin1Char('/') + name, record, platform::plist::Format::Xml, &error)) {
        LogMessage(kLogTag, 0, QStringLiteral("the backup of %@ could not be written: %@"), path, error);
        return;
    }
    FileMetaState::shared().listings.invalidate(folder);
    FileMetaState::shared().backupIndex.added(folder, name);
    FileMetaState::shared().ties.backupWritten(
        record.value(backupowner::kDocumentKey).toString(), folder + QLatin1Char('/') + name);
}

QString FileMetaBackup::backupPathForItem(const QString &path)
{
    return currentBackupPath() + QLatin1Char('/') + calculateBackupFileName(path);
}

QString FileMetaBackup::backupPathForMonthsBeforeNow(int months)
{
    prepareBackupRoot();
    const QDate today = platform::clock::now().toLocalTime().date();
    const int monthIndex = today.year() * 12 + (today.month() - 1) - months;
    return backupRoot() + QStringLiteral("/%1/%2").arg(monthIndex / 12).arg(monthIndex % 12 + 1);
}

QString FileMetaBackup::currentBackupPath()
{
    const QString folder = backupPathForMonthsBeforeNow(0);
    if (FileMetaState::shared().backupsOn)
        QDir().mkpath(folder);
    return folder;
}

QString FileMetaBackup::calculateBackupFileName(const QString &path)
{
    const QString name = lastComponent(path);
    return truncatedPathComponent(name) + QStringLiteral("__") + QString::number(hashString(name))
        + QStringLiteral("__") + QString::number(hashString(parentPath(path))) + QStringLiteral(".fmback");
}

QString FileMetaBackup::truncatedPathComponent(const QString &name)
{
    if (name.size() < kShortNameLimit)
        return name;
    return name.left(kShortNameHalf) + name.right(kShortNameHalf);
}

quint32 FileMetaBackup::hashString(const QString &text)
{
    quint32 hash = 0;
    for (const char byte : text.normalized(QString::NormalizationForm_D).toUtf8()) {
        hash = (hash << 4) + quint32(qint32(static_cast<signed char>(byte)));
        const quint32 high = hash & 0xF0000000u;
        if (high != 0)
            hash ^= high >> 24;
        hash &= ~0xF0000000u;
    }
    return hash;
}

void FileMetaBackup::restoreMetadata(const QString &path, double delaySeconds)
{
    restoreMetadataFindingBackup(path, delaySeconds);
}

bool FileMetaBackup::restoreMetadataFindingBackup(const QString &path, double delaySeconds)
{
    // The interface thread never waits for the ties' read: the restore
    // follows it, off that thread.
    if (!path.isEmpty() && !FileMetaState::shared().ties.answersHere()) {
        FileMetaState::shared().ties.afterReading(
            [path, delaySeconds] { restoreMetadataFindingBackup(path, delaySeconds); });
        return false;
    }
    // The index first: most files never had a backup, and it costs no system call.
    const bool indexed = mayHaveBackup(path);
    if (path.isEmpty() || (!indexed && delaySeconds == 0) || hasTagsOrRatingsSet(path))
        return false;
    struct stat info { };
    if (!lstatPath(path, &info) || !S_ISREG(info.st_mode))
        return false;
    if (const QString document = FileMetaState::shared().documentOf(path); !document.isEmpty())
        return restoreDocumentFromItsBackups(path, document, delaySeconds);
    if (indexed) {
        const QString name = calculateBackupFileName(path);
        for (const QString &folder : backupIndex().foldersHolding(name, monthFoldersSearchedBeforeRead())) {
            if (restoreMetadataFromBackupFile(folder + QLatin1Char('/') + name, path, delaySeconds))
                return true;
        }
    }
    return delaySeconds != 0 && restoreMetadataSearchForFile(path, delaySeconds);
}

bool FileMetaBackup::mayHaveBackup(const QString &path)
{
    if (path.isEmpty())
        return false;
    FileMetaState &state = FileMetaState::shared();
    // Until the ties are read, any file may be a document with backups.
    if (!state.ties.answersHere())
        return true;
    const QString document = state.documentOf(path);
    return (!document.isEmpty() && state.ties.hasBackups(document))
        || backupIndex().mayHold(truncatedPathComponent(lastComponent(path)));
}

// A library document's file takes the newest backup that names the
// document, whatever name, path or file it was made under, and no other
// document's: found by the document, its folder is never searched.
bool FileMetaBackup::restoreDocumentFromItsBackups(const QString &path, const QString &document, double delaySeconds)
{
    QStringList backupFiles = FileMetaState::shared().ties.backupsOf(document);
    const QString name = calculateBackupFileName(path);
    for (const QString &folder : backupIndex().foldersHolding(name, monthFoldersSearchedBeforeRead()))
        backupFiles.append(folder + QLatin1Char('/') + name);
    backupFiles.removeDuplicates();
    const QVariantMap newest
        = newestBackupOf(backupFiles, {path, backupowner::identityOf(path).value_or(FileIdentity {}), document});
    if (newest.isEmpty())
        return false;
    waitSeconds(delaySeconds);
    restoreMetadataDict(newest, path);
    return true;
}

bool FileMetaBackup::hasTagsOrRatingsSet(const QString &path)
{
    QStringList names;
    platform::xattr::list(path, &names);
    return names.contains(FileMeta::filemetaTimeKey(QStringLiteral("kMDItemStarRating")))
        || names.contains(FileMeta::filemetaTimeKey(QStringLiteral("kMDItemFMUserTags")));
}

bool FileMetaBackup::restoreMetadataSearchForFile(const QString &path, double delaySeconds)
{
    const QString shortName = truncatedPathComponent(lastComponent(path));
    const QByteArray encodedName = QFile::encodeName(shortName);
    for (const QString &folder : monthFoldersSearchedBeforeRead()) {
        if (!cachedContentsOfDirectoryAtPathAsString(folder).contains(encodedName))
            continue;
        for (const QString &file : cachedContentsOfDirectoryAtPath(folder)) {
            if (file.contains(shortName)
                && restoreMetadataFromBackupFile(folder + QLatin1Char('/') + file, path, delaySeconds))
                return true;
        }
    }
    return false;
}

bool FileMetaBackup::restoreMetadataFromBackupFile(const QString &backupFile, const QString &path, double delaySeconds)
{
    const QVariantMap record = readBackupRecord(backupFile);
    if (record.isEmpty() || !FileMetaState::shared().mayGoTo(record, path))
        return false;
    const QString aliasPath = resolveAliasDataToPathFileIDFirst(record.value(QStringLiteral("bu_alias")).toByteArray());
    const bool aliasFindsAnother
        = !aliasPath.isEmpty() && aliasPath != path && QFileInfo(path).suffix() != QLatin1String("app");
    if (path == record.value(QStringLiteral("bu_path")).toString() && !aliasFindsAnother) {
        waitSeconds(delaySeconds);
        restoreMetadataDict(record, path);
        return true;
    }
    if (path != aliasPath)
        return false;
    if (!modDateOfFileIsAfterCreationDateOf(backupFile, path))
        return true;
    waitSeconds(delaySeconds);
    restoreMetadataDict(record, path);
    return true;
}

int FileMetaBackup::restoreMetadataDict(const QVariantMap &record, const QString &path)
{
    if (!restoretarget::isSafeFile(path))
        return 0;
    const QVariantMap omDict = record.value(QStringLiteral("omDict")).toMap();
    const QString prefix = FileMeta::filemetaKey(QString());
    int restored = 0;
    for (auto entry = omDict.cbegin(); entry != omDict.cend(); ++entry) {
        const QString &key = entry.key();
        const QString name = key.mid(prefix.size());
        if (!key.startsWith(prefix) || !restoretarget::isRestorableName(name))
            continue;
        const QString timeKey = FileMeta::filemetaTimeKey(name);
        const std::optional<QVariant> value = restoretarget::restorableValue(name, entry.value());
        if (!value || !restoretarget::isRestorableTimeStamp(omDict, timeKey)) {
            LogMessage(kLogTag, 1, QStringLiteral("backup value of %@ for %@ failed its check"), name, path);
            continue;
        }
        if (!restoreKeyIsNeeded(omDict, key, timeKey, path))
            continue;
        if (writeBackedUpValue(*value, omDict, name, name, path))
            ++restored;
    }
    return restored;
}

int FileMetaBackup::restoreOldMetadataKey(const QString &key, const QVariantMap &record, const QString &path)
{
    const QString oldPrefix = FileMeta::filemetaKey(QStringLiteral("kFM"));
    const QVariantMap omDict = record.value(QStringLiteral("omDict")).toMap();
    const QString oldName = key.mid(FileMeta::filemetaKey(QString()).size());
    const QString name = QStringLiteral("kMDItemFM") + key.mid(oldPrefix.size());
    const QString newKey = FileMeta::filemetaKey(name);
    if (!key.startsWith(oldPrefix) || !omDict.contains(key) || !restoretarget::isRestorableName(name)
        || !restoretarget::isSafeFile(path) || FileMeta::getXAttr(newKey, path).isValid())
        return 0;
    const QVariant spotlightCopy = FileMeta::getXAttr(FileMeta::spotlightKey(name), path);
    if (spotlightCopy.isValid()) {
        if (FileMeta::setXAttr(spotlightCopy, newKey, path))
            return 0;
        FileMeta::setXAttr(platform::clock::now(), FileMeta::filemetaTimeKey(name), path);
        return 1;
    }
    const std::optional<QVariant> value = restoretarget::restorableValue(oldName, omDict.value(key));
    if (!value || !restoretarget::isRestorableTimeStamp(omDict, FileMeta::filemetaTimeKey(oldName)))
        return 0;
    return writeBackedUpValue(*value, omDict, oldName, name, path) ? 1 : 0;
}

QDateTime FileMetaBackup::modDateOfFile(const QString &path)
{
    struct stat info { };
    if (!lstatPath(path, &info))
        return platform::clock::fromReferenceSeconds(0);
    return dateFromTimespec(info.st_mtim);
}

QDateTime FileMetaBackup::creationDateOfFile(const QString &path)
{
    struct statx info { };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0
        || !(info.stx_mask & STATX_BTIME))
        return platform::clock::fromReferenceSeconds(0);
    return dateFromTimespec({time_t(info.stx_btime.tv_sec), long(info.stx_btime.tv_nsec)});
}

bool FileMetaBackup::modDateOfFileIsAfterCreationDateOf(const QString &backupPath, const QString &filePath)
{
    return modDateOfFile(backupPath) > creationDateOfFile(filePath);
}

void FileMetaBackup::copyTagsFromOldKeyTokMDItemFMIfNeeded(const QString &path)
{
    const QVariant oldStamp = FileMeta::getXAttr(FileMeta::filemetaTimeKey(QStringLiteral("kFMUserTags")), path);
    if (oldStamp.typeId() != QMetaType::QDateTime)
        return;
    const QString newTimeKey = FileMeta::filemetaTimeKey(QStringLiteral("kMDItemFMUserTags"));
    if (dateSeconds(oldStamp) - dateSeconds(FileMeta::getXAttr(newTimeKey, path)) < kSameTimeSeconds)
        return;
    const std::optional<QVariant> oldTags
        = restoretarget::restorableValue(kFMUserTags, FileMeta::getXAttr(FileMeta::filemetaKey(kFMUserTags), path));
    const QString newKey = FileMeta::filemetaKey(kMDItemFMUserTags);
    if (!oldTags || *oldTags == FileMeta::getXAttr(newKey, path))
        return;
    // The values first, so a stamp never claims tags that were not written.
    if (FileMeta::setXAttr(*oldTags, newKey, path)
        || FileMeta::setXAttr(*oldTags, FileMeta::spotlightKey(kMDItemFMUserTags), path))
        return;
    FileMeta::setXAttr(oldStamp, newTimeKey, path);
}

QList<FileMetaBackup::LeavingFile> FileMetaBackup::filesLeaving(const QStringList &paths, const QStringList &documents)
{
    QList<LeavingFile> files;
    for (qsizetype index = 0; index < paths.size(); ++index) {
        const QString &path = paths[index];
        const FileIdentity identity = backupowner::identityOf(path).value_or(FileIdentity {});
        files.append({path, identity.device, identity.inode, documentOfLeaving(path, documents.value(index)),
            identity.birthNanoseconds});
    }
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    backupThread().hold(QSet<QString>(paths.cbegin(), paths.cend()));
    return files;
}

void FileMetaBackup::forgetFiles(const QList<LeavingFile> &files)
{
    if (files.isEmpty())
        return;
    const LeavingLookup lookup = lookupOf(files);
    QList<LeavingBackup> backups;
    for (const QString &folder : allMonthFolders())
        backups.append(backupsIn(folder, lookup));
    QSet<QString> paths;
    for (const LeavingFile &file : files)
        paths.insert(file.path);
    // A backup made before a move recorded the file's earlier path: the
    // journals' entries of that path go with it, unless another file holds
    // the path now, whose entries they are.
    for (const LeavingBackup &backup : std::as_const(backups)) {
        if (!backup.recordedPath.isEmpty() && !backupowner::identityOf(backup.recordedPath))
            paths.insert(backup.recordedPath);
    }
    const QSet<QString> documents = documentsOfLeavingFiles(files);
    FileMetaState &state = FileMetaState::shared();
    {
        std::lock_guard lock(state.threadsMutex);
        backupThread().hold(paths);
    }
    tagwritejournal::forget(paths);
    removeBackups(backups);
    state.ties.documentsLeft(documents, true);
    std::lock_guard lock(state.threadsMutex);
    backupThread().letGo(paths);
}

void FileMetaBackup::filesStayed(const QList<LeavingFile> &files)
{
    QSet<QString> paths;
    for (const LeavingFile &file : files)
        paths.insert(file.path);
    {
        FileMetaState &state = FileMetaState::shared();
        std::lock_guard lock(state.threadsMutex);
        backupThread().letGo(paths);
    }
    // What the hold dropped: a backup that was waiting is written again.
    for (const QString &path : std::as_const(paths))
        backupMetadata(path);
}

QByteArray FileMetaBackup::aliasDataForPath(const QString &path)
{
    const std::optional<FileIdentity> identity = backupowner::identityOf(path);
    return identity ? backupowner::aliasDataFor(path, *identity) : QByteArray();
}

QString FileMetaBackup::resolveAliasDataToPathFileIDFirst(const QByteArray &aliasData)
{
    return backupowner::resolveAlias(aliasData);
}

int FileMetaBackup::restoreMetadataFromBackupFileIfNeeded(const QString &backupFile)
{
    return restoreMetadataFromBackupDictIfNeeded(readBackupRecord(backupFile));
}

QStringList FileMetaBackup::cachedContentsOfDirectoryAtPath(const QString &folder)
{
    return FileMetaState::shared().listings.files(folder);
}

QByteArray FileMetaBackup::cachedContentsOfDirectoryAtPathAsString(const QString &folder)
{
    return FileMetaState::shared().listings.mashedNames(folder);
}

bool FileMetaBackup::backupThreadIsBusy()
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    return state.backupThread && state.backupThread->isBusy();
}

bool FileMetaBackup::fileMetaThreadIsBusy()
{
    return restoreThreadIsBusy() || backupThreadIsBusy();
}

void FileMetaBackup::appIsTerminating()
{
    FileMetaState &state = FileMetaState::shared();
    state.terminating = true;
    {
        std::lock_guard lock(state.threadsMutex);
        if (state.backupThread)
            state.backupThread->setTerminating();
    }
    while (fileMetaThreadIsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void FileMetaBackup::upgradeFileMetaTokMDItemFM()
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    if (state.upgradeQueue)
        return;
    state.upgradeQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("FileMeta upgrade"));
    state.upgradeQueue->addOperation(std::make_shared<FileMetaUpgradeOperation>());
}

void FileMetaBackup::flushBackups()
{
    FileMetaState &state = FileMetaState::shared();
    std::lock_guard lock(state.threadsMutex);
    if (state.backupThread)
        state.backupThread->flush();
}

void FileMetaBackup::shutDownBackupThread()
{
    FileMetaState &state = FileMetaState::shared();
    std::unique_ptr<platform::OperationQueue> upgrade;
    {
        std::lock_guard lock(state.threadsMutex);
        upgrade = std::move(state.upgradeQueue);
        state.backupThread.reset();
        state.backupsOn = true;
        state.backupIndex.clear();
    }
    state.ties.unload();
    // Cancelled and waited for outside the lock, which the upgrade's writes take.
    upgrade.reset();
}

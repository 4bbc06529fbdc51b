#include "safebox/SafeBoxMoveJournal.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "logger/LogScrub.h"
#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

const QString kLogTag = QStringLiteral("SafeBox");
const QString kJournalName = QStringLiteral("/.safebox-move-journal");

// Entries are forgotten by rewriting the journal: one rewrite at a time,
// and no entry added meanwhile.
std::mutex &rewriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString encode(const SafeBoxMoveJournal::Entry &entry)
{
    const QJsonObject object {
        {QStringLiteral("document"), entry.document},
        {QStringLiteral("original"), entry.original},
        {QStringLiteral("device"), QString::number(entry.device)},
        {QStringLiteral("inode"), QString::number(entry.inode)},
        {QStringLiteral("thumbnail"), entry.thumbnail},
        {QStringLiteral("logNames"), QJsonArray::fromStringList(entry.logNames)},
        {QStringLiteral("logTitles"), QJsonArray::fromStringList(entry.logTitles)},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

SafeBoxMoveJournal::Entry decode(const QString &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
    SafeBoxMoveJournal::Entry entry;
    entry.document = object.value(QStringLiteral("document")).toString();
    entry.original = object.value(QStringLiteral("original")).toString();
    entry.device = object.value(QStringLiteral("device")).toString().toULongLong();
    entry.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
    entry.thumbnail = object.value(QStringLiteral("thumbnail")).toString();
    for (const QJsonValue &name : object.value(QStringLiteral("logNames")).toArray())
        entry.logNames.append(name.toString());
    for (const QJsonValue &title : object.value(QStringLiteral("logTitles")).toArray())
        entry.logTitles.append(title.toString());
    return entry;
}

// A new journal's own name must be on the disk too before an original goes.
bool flushFolderOf(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return flushed;
}

QList<FileMetaBackup::LeavingFile> leavingFilesOf(const QList<SafeBoxMoveJournal::Entry> &entries)
{
    QList<FileMetaBackup::LeavingFile> files;
    for (const SafeBoxMoveJournal::Entry &entry : entries)
        files.append({entry.original, entry.device, entry.inode, entry.document});
    return files;
}

QStringList documentsOf(const QList<SafeBoxMoveJournal::Entry> &entries)
{
    QStringList documents;
    for (const SafeBoxMoveJournal::Entry &entry : entries)
        documents.append(entry.document);
    return documents;
}

// What a package's removal cut short leaves; true once nothing of it is left.
bool removeAside(const SafeBoxMoveJournal::Entry &entry)
{
    const QString aside = SafeBoxMoveJournal::asidePath(entry.original, entry.inode);
    const QFileInfo left(aside);
    if (!left.exists() && !left.isSymLink())
        return true;
    if (QDir(aside).removeRecursively())
        return true;
    LogMessage(kLogTag, 0, QStringLiteral("A package moved into the SafeBox left files in the library"));
    return false;
}

} // namespace

bool SafeBoxMoveJournal::Entry::originalGone() const
{
    struct stat status { };
    if (::lstat(QFile::encodeName(original).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    // A file whose identity was not taken is taken for the original.
    return inode != 0 && (quint64(status.st_dev) != device || quint64(status.st_ino) != inode);
}

SafeBoxMoveJournal::SafeBoxMoveJournal(const QString &libraryFolder)
    : path_(libraryFolder + kJournalName)
{
}

bool SafeBoxMoveJournal::noteLeaving(const QList<Entry> &entries, QString *error)
{
    QStringList lines;
    for (const Entry &entry : entries)
        lines.append(encode(entry));
    std::lock_guard lock(rewriteMutex());
    platform::LineJournal journal(path_);
    if (!journal.append(lines, error) || !journal.sync(error))
        return false;
    if (flushFolderOf(path_))
        return true;
    if (error)
        *error = QStringLiteral("cannot sync the folder of the journal %1").arg(path_);
    return false;
}

bool SafeBoxMoveJournal::forget(const QStringList &documents, QString *error)
{
    if (documents.isEmpty())
        return true;
    std::lock_guard lock(rewriteMutex());
    QString failure;
    const QStringList lines = platform::LineJournal::read(path_, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    const QSet<QString> forgotten(documents.cbegin(), documents.cend());
    QStringList kept;
    for (const QString &line : lines) {
        if (!forgotten.contains(decode(line).document))
            kept.append(line);
    }
    if (kept.size() == lines.size())
        return true;
    platform::LineJournal journal(path_);
    return kept.isEmpty() ? journal.clear(error) : journal.replace(kept, error);
}

QList<SafeBoxMoveJournal::Entry> SafeBoxMoveJournal::entries(QString *error) const
{
    QList<Entry> entries;
    for (const QString &line : platform::LineJournal::read(path_, error))
        entries.append(decode(line));
    return entries;
}

QString SafeBoxMoveJournal::asidePath(const QString &original, quint64 inode)
{
    return QFileInfo(original).absolutePath() + QStringLiteral("/.safebox-leaving-") + QString::number(inode);
}

QList<SafeBoxMoveJournal::Entry> SafeBoxMoveJournal::finishInLibrary()
{
    QString error;
    const QList<Entry> read = entries(&error);
    std::vector<platform::objectstore::ObjectID> records;
    for (const Entry &entry : read) {
        if (!entry.originalGone())
            continue;
        if (const auto record = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(entry.document));
            !record.isNull())
            records.push_back(record);
        QFile::remove(entry.thumbnail);
    }
    // What could not be erased stays journaled for the next start.
    if (error.isEmpty() && (records.empty() || DataBaseEngine::dataBaseEngine().eraseDocuments(records, &error)))
        return read;
    LogMessage(kLogTag, 0, QStringLiteral("An interrupted move into the SafeBox is left to the next start: %@"), error);
    return {};
}

void SafeBoxMoveJournal::finishOffThread(const QList<Entry> &read)
{
    QList<Entry> gone;
    for (const Entry &entry : read) {
        if (entry.originalGone())
            gone.append(entry);
    }
    FileMetaBackup::forgetFiles(leavingFilesOf(gone));
    // What could not be finished stays journaled for the next start.
    if (!safeboxmove::finishLeaving(gone))
        return;
    QString error;
    if (!forget(documentsOf(read), &error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void SafeBoxMoveJournal::finishInterruptedMoves()
{
    auto journal = std::make_shared<SafeBoxMoveJournal>(DBHelper::libraryFolder());
    const QList<Entry> read = journal->finishInLibrary();
    if (read.isEmpty())
        return;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Background),
        [journal, read] { journal->finishOffThread(read); });
}

namespace safeboxmove {

bool finishLeaving(const QList<SafeBoxMoveJournal::Entry> &gone)
{
    QStringList names;
    QStringList titles;
    bool finished = true;
    for (const SafeBoxMoveJournal::Entry &entry : gone) {
        names.append(entry.logNames);
        titles.append(entry.logTitles);
        finished = removeAside(entry) && finished;
    }
    names.removeDuplicates();
    titles.removeDuplicates();
    QString error;
    if ((!names.isEmpty() || !titles.isEmpty())
        && !LoggerScrubRecords(nullptr, LogRecordNames(names, titles), &error)) {
        LogMessage(
            kLogTag, 0, QStringLiteral("The log still holds lines about documents moved into the SafeBox: %@"), error);
        return false;
    }
    return finished;
}

} // namespace safeboxmove

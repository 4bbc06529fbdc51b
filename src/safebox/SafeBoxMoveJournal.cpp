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

#include <sys/stat.h>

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
        {QStringLiteral("document"), entry.file.document},
        {QStringLiteral("original"), entry.file.path},
        {QStringLiteral("device"), QString::number(entry.file.device)},
        {QStringLiteral("inode"), QString::number(entry.file.inode)},
        {QStringLiteral("birth"), QString::number(entry.file.birthNanoseconds)},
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
    entry.file.document = object.value(QStringLiteral("document")).toString();
    entry.file.path = object.value(QStringLiteral("original")).toString();
    entry.file.device = object.value(QStringLiteral("device")).toString().toULongLong();
    entry.file.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
    // Entries noted before births were kept read as 0: by inode alone.
    entry.file.birthNanoseconds = object.value(QStringLiteral("birth")).toString().toLongLong();
    entry.thumbnail = object.value(QStringLiteral("thumbnail")).toString();
    for (const QJsonValue &name : object.value(QStringLiteral("logNames")).toArray())
        entry.logNames.append(name.toString());
    for (const QJsonValue &title : object.value(QStringLiteral("logTitles")).toArray())
        entry.logTitles.append(title.toString());
    return entry;
}

QList<FileMetaBackup::LeavingFile> leavingFilesOf(const QList<SafeBoxMoveJournal::Entry> &entries)
{
    QList<FileMetaBackup::LeavingFile> files;
    for (const SafeBoxMoveJournal::Entry &entry : entries)
        files.append(entry.file);
    return files;
}

// What a package's removal cut short leaves; true once nothing of it is left.
bool removeAside(const SafeBoxMoveJournal::Entry &entry)
{
    const QString aside = SafeBoxMoveJournal::asidePath(entry.file.path, entry.file.inode);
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
    if (::lstat(QFile::encodeName(file.path).constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    // A file whose identity was not taken is taken for the original.
    return file.inode != 0 && (quint64(status.st_dev) != file.device || quint64(status.st_ino) != file.inode);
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
    return journal.append(lines, error) && journal.sync(error);
}

bool SafeBoxMoveJournal::forget(const QList<Entry> &entries, QString *error)
{
    if (entries.isEmpty())
        return true;
    std::lock_guard lock(rewriteMutex());
    QString failure;
    const QStringList lines = platform::LineJournal::read(path_, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    QSet<QString> forgotten;
    for (const Entry &entry : entries)
        forgotten.insert(encode(entry));
    QStringList kept;
    for (const QString &line : lines) {
        if (!forgotten.contains(line))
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

SafeBoxMoveJournal::Interrupted SafeBoxMoveJournal::finishInLibrary()
{
    QString error;
    Interrupted interrupted {entries(&error), {}};
    std::vector<platform::objectstore::ObjectID> records;
    for (const Entry &entry : std::as_const(interrupted.read)) {
        if (!entry.originalGone())
            continue;
        interrupted.gone.append(entry);
        if (const auto record = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(entry.file.document));
            !record.isNull())
            records.push_back(record);
        QFile::remove(entry.thumbnail);
    }
    // What could not be erased stays journaled for the next start.
    if (error.isEmpty() && (records.empty() || DataBaseEngine::dataBaseEngine().eraseDocuments(records, &error)))
        return interrupted;
    LogMessage(kLogTag, 0, QStringLiteral("An interrupted move into the SafeBox is left to the next start: %@"), error);
    return {};
}

void SafeBoxMoveJournal::finishOffThread(const Interrupted &interrupted)
{
    FileMetaBackup::forgetFiles(leavingFilesOf(interrupted.gone));
    // What could not be finished stays journaled for the next start.
    if (!safeboxmove::finishLeaving(interrupted.gone))
        return;
    QString error;
    if (!forget(interrupted.read, &error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void SafeBoxMoveJournal::finishInterruptedMoves()
{
    auto journal = std::make_shared<SafeBoxMoveJournal>(DBHelper::libraryFolder());
    const Interrupted interrupted = journal->finishInLibrary();
    if (interrupted.read.isEmpty())
        return;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Background),
        [journal, interrupted] { journal->finishOffThread(interrupted); });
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

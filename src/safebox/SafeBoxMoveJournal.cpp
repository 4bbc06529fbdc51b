/*
 * Journals the documents leaving the library for the SafeBox, one compact JSON line per state, and
 * at start finishes in the library what a killed run left. Lines are only appended, and a later
 * line supersedes an earlier one of the same move and document; forget rewrites the file without
 * the given entries, and one mutex orders appends, rewrites and reads. finishInterruptedMoves
 * sorts the entries by what now sits at each original's path and erases the gone documents'
 * records. It leaves the store log, asides, log lines and journal to a background queue, and keeps
 * a notice and the waiting entries to be taken once.
 */
#include "safebox/SafeBoxMoveJournal.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "logger/LogScrub.h"
#include "logger/Logger.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <mutex>

namespace {

const QString kLogTag = QStringLiteral("SafeBox");
// Appended to the library folder: for "/lib" the journal is "/lib/.safebox-move-journal".
const QString kJournalName = QStringLiteral("/.safebox-move-journal");

// Entries are forgotten by rewriting the journal: one rewrite at a time,
// and no entry added meanwhile.
std::mutex &rewriteMutex()
{
    // Appends take it too: a line appended between forget's read and its rewrite would be lost by
    // the rewrite.
    static std::mutex mutex;
    return mutex;
}

QString encode(const SafeBoxMoveJournal::Entry &entry)
{
    // Device, inode and birth are written as strings, which keep 64-bit values whole where a JSON
    // number, read as a double, could round them.
    const QJsonObject object {
        {QStringLiteral("document"), entry.file.document},
        {QStringLiteral("original"), entry.file.path},
        {QStringLiteral("device"), QString::number(entry.file.device)},
        {QStringLiteral("inode"), QString::number(entry.file.inode)},
        {QStringLiteral("birth"), QString::number(entry.file.birthNanoseconds)},
        {QStringLiteral("thumbnail"), entry.thumbnail},
        {QStringLiteral("logNames"), QJsonArray::fromStringList(entry.logNames)},
        {QStringLiteral("logTitles"), QJsonArray::fromStringList(entry.logTitles)},
        {QStringLiteral("move"), entry.move},
        {QStringLiteral("copy"), entry.copy},
        {QStringLiteral("stayed"), entry.stayed},
    };
    // Compact output has no line breaks, so each entry is exactly one journal line.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

SafeBoxMoveJournal::Entry decode(const QString &line)
{
    // A line that is not a JSON object gives an empty object, so every field reads as empty, 0 or
    // false.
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
    entry.move = object.value(QStringLiteral("move")).toString();
    entry.copy = object.value(QStringLiteral("copy")).toString();
    entry.stayed = object.value(QStringLiteral("stayed")).toBool();
    return entry;
}

// A document of one move; entries noted before moves had names share theirs.
QString keyOf(const SafeBoxMoveJournal::Entry &entry)
{
    return entry.move + u'\n' + entry.file.document;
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
    // When there is neither a file nor a dangling link at the aside path, there is nothing left to
    // remove.
    if (!left.exists() && !left.isSymLink())
        return true;
    if (QDir(aside).removeRecursively())
        return true;
    LogMessage(kLogTag, 0, QStringLiteral("A package moved into the SafeBox left files in the library"));
    return false;
}

} // namespace

SafeBoxMoveJournal::Entry::Original SafeBoxMoveJournal::Entry::original() const
{
    struct statx status { };
    // AT_SYMLINK_NOFOLLOW stats a link at the path itself, not its target. Only a missing path
    // (ENOENT, or ENOTDIR for a folder gone on the way) counts as Gone. Any other failure, such as
    // no permission, answers There, so the document waits instead of leaving the library.
    if (::statx(
            AT_FDCWD, QFile::encodeName(file.path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status)
        != 0)
        return errno == ENOENT || errno == ENOTDIR ? Original::Gone : Original::There;
    // A file whose identity was not taken is taken for the original.
    if (file.inode == 0)
        return Original::There;
    // The device is rebuilt from statx's major and minor numbers so it can be compared with the
    // one noted.
    const bool sameInode = quint64(makedev(status.stx_dev_major, status.stx_dev_minor)) == file.device
        && quint64(status.stx_ino) == file.inode;
    // The file system gives a freed inode to the next file made: a birth
    // other than the one noted is that next file.
    const qint64 birth
        = (status.stx_mask & STATX_BTIME) ? qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec : 0;
    // Birth is in nanoseconds: 10 s and 5 ns give 10000000005. A birth unknown on either side (0,
    // or STATX_BTIME absent from the mask) leaves the comparison to device and inode alone.
    const bool sameBirth = file.birthNanoseconds == 0 || birth == 0 || birth == file.birthNanoseconds;
    return sameInode && sameBirth ? Original::There : Original::Another;
}

bool SafeBoxMoveJournal::Entry::originalGone() const
{
    // Another file at the place counts as gone here, unlike in finishInLibrary, which tells the
    // two apart.
    return original() != Original::There;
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
    // True needs both the append and then the sync to succeed; a failed append skips the sync and
    // leaves its own error.
    return journal.append(lines, error) && journal.sync(error);
}

bool SafeBoxMoveJournal::noteStayed(QList<Entry> entries, QString *error)
{
    for (Entry &entry : entries)
        entry.stayed = true;
    // The same entries, appended again with stayed set, supersede their earlier lines in
    // entries(); an empty list writes nothing and succeeds.
    return entries.isEmpty() || noteLeaving(entries, error);
}

bool SafeBoxMoveJournal::noteCopy(const Entry &entry, QString *error)
{
    std::lock_guard lock(rewriteMutex());
    // Unlike noteLeaving, the copy's line is appended without a sync.
    return platform::LineJournal(path_).append({encode(entry)}, error);
}

bool SafeBoxMoveJournal::forget(const QList<Entry> &entries, QString *error)
{
    if (entries.isEmpty())
        return true;
    std::lock_guard lock(rewriteMutex());
    QString failure;
    // A read failure shows as a non-empty failure text and stops the rewrite, leaving the file as
    // it was.
    const QStringList lines = platform::LineJournal::read(path_, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    QSet<QString> forgotten;
    for (const Entry &entry : entries)
        forgotten.insert(keyOf(entry));
    QStringList kept;
    for (const QString &line : lines) {
        // Every line of a forgotten key goes, not just the last: the leaving line, its copy line
        // and any stayed line alike.
        if (!forgotten.contains(keyOf(decode(line))))
            kept.append(line);
    }
    if (kept.size() == lines.size())
        return true;
    platform::LineJournal journal(path_);
    // When every line is forgotten, the file is cleared rather than replaced with an empty list.
    return kept.isEmpty() ? journal.clear(error) : journal.replace(kept, error);
}

QList<SafeBoxMoveJournal::Entry> SafeBoxMoveJournal::entries(QString *error) const
{
    QList<Entry> entries;
    QHash<QString, qsizetype> places;
    // Read between two rewrites, never during one.
    std::unique_lock lock(rewriteMutex());
    const QStringList lines = platform::LineJournal::read(path_, error);
    // Decoding and collapsing run after the lock is released, so appends are not held up by them.
    lock.unlock();
    for (const QString &line : lines) {
        Entry entry = decode(line);
        const QString key = keyOf(entry);
        // A later line of the same key replaces the earlier entry in the earlier one's place:
        // lines A, B, A' give [A', B].
        if (const auto place = places.constFind(key); place != places.cend()) {
            entries[*place] = std::move(entry);
            continue;
        }
        places.insert(key, entries.size());
        entries.append(std::move(entry));
    }
    return entries;
}

QString SafeBoxMoveJournal::asidePath(const QString &original, quint64 inode)
{
    // For "/lib/Docs/Report.pages" with inode 42, this gives "/lib/Docs/.safebox-leaving-42".
    return QFileInfo(original).absolutePath() + QStringLiteral("/.safebox-leaving-") + QString::number(inode);
}

SafeBoxMoveJournal::Interrupted SafeBoxMoveJournal::finishInLibrary()
{
    QString error;
    // The classified lists start empty; store is the database coordinator, captured here for the
    // background work.
    Interrupted interrupted {entries(&error), {}, {}, {}, {}, {}, DataBaseEngine::dataBaseEngine().coordinator()};
    std::vector<platform::objectstore::ObjectID> records;
    for (const Entry &entry : std::as_const(interrupted.read)) {
        // An entry marked stayed is reported as staying without its path being looked at.
        if (entry.stayed) {
            interrupted.stayed.append(entry);
            continue;
        }
        // There means the move still has to run once the SafeBox opens; Another is left as it is,
        // record and all.
        switch (entry.original()) {
        case Entry::Original::There:
            interrupted.waiting.append(entry);
            continue;
        case Entry::Original::Another:
            interrupted.replaced.append(entry);
            continue;
        case Entry::Original::Gone:
            break;
        }
        // A move takes an original away only once its copy's name is
        // noted: one never copied went by another hand, and is no document
        // of the SafeBox.
        if (entry.copy.isEmpty()) {
            interrupted.vanished.append(entry);
            continue;
        }
        interrupted.gone.append(entry);
        // An entry whose document URI gives no object ID still counts as gone, though no record is
        // erased for it.
        if (const auto record = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(entry.file.document));
            !record.isNull())
            records.push_back(record);
        safeboxmove::removeThumbnail(entry.thumbnail);
    }
    // What could not be erased stays journaled for the next start.
    if (error.isEmpty() && (records.empty() || DataBaseEngine::dataBaseEngine().eraseDocuments(records, &error)))
        return interrupted;
    // Returning an empty Interrupted makes the notice empty and keeps finishInterruptedMoves from
    // queuing the background work, so every line stays in the journal.
    LogMessage(kLogTag, 0, QStringLiteral("An interrupted move into the SafeBox is left to the next start: %@"), error);
    return {};
}

void SafeBoxMoveJournal::finishOffThread(const Interrupted &interrupted)
{
    // Another file at a document's place is not the document: its record,
    // thumbnail, backups and lines stay, and the log does not name it.
    if (!interrupted.replaced.isEmpty())
        LogMessage(kLogTag, 0,
            QStringLiteral("%@ documents moved into the SafeBox have another file at their place in the library now, "
                           "left as it is"),
            QString::number(interrupted.replaced.size()));
    // The gone files' tag backups are forgotten before finishLeaving runs, even if it then fails.
    FileMetaBackup::forgetFiles(leavingFilesOf(interrupted.gone));
    // What could not be finished stays journaled for the next start.
    if (!safeboxmove::finishLeaving(interrupted.gone, interrupted.store))
        return;
    // Only the waiting entries stay journaled; all other read entries are forgotten: stayed,
    // replaced, vanished and gone alike.
    QSet<QString> waiting;
    for (const Entry &entry : interrupted.waiting)
        waiting.insert(keyOf(entry));
    QList<Entry> settled;
    for (const Entry &entry : interrupted.read) {
        if (!waiting.contains(keyOf(entry)))
            settled.append(entry);
    }
    QString error;
    // Lines appended since the start's read, such as those of a move begun meanwhile, survive,
    // since forget drops only the keys given.
    if (!forget(settled, &error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

namespace {

// What the start left for the user and for the SafeBox; main thread only.
struct StartFindings {
    QString notice;
    QList<SafeBoxMoveJournal::Entry> waiting;
};

StartFindings &startFindings()
{
    // Filled by finishInterruptedMoves; each take empties its part, so a second take gives
    // nothing.
    static StartFindings findings;
    return findings;
}

QString fileNamesOf(const QList<SafeBoxMoveJournal::Entry> &entries)
{
    QStringList names;
    for (const SafeBoxMoveJournal::Entry &entry : entries)
        names.append(u'"' + QFileInfo(entry.file.path).fileName() + u'"');
    return names.join(QStringLiteral(", "));
}

// The sentence naming `entries` ("%1" their names): `one`, or `many`; empty
// for none.
QString namingSentence(const QList<SafeBoxMoveJournal::Entry> &entries, const char *one, const char *many)
{
    if (entries.isEmpty())
        return {};
    // The singular form is chosen only for exactly one entry; the localized text's %1 takes the
    // quoted names joined by commas.
    return platform::localized(QString::fromLatin1(entries.size() == 1 ? one : many)).arg(fileNamesOf(entries));
}

// A store's log emptied of what its deleted rows left in older pages. A
// reader holding those pages ends soon: a few tries, each waiting for it.
bool eraseStoreLog(const StorePtr &store)
{
    constexpr int kTries = 4;
    QString error;
    // Nothing between tries waits here; only the last failure's error reaches the log.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (store->eraseLog(&error))
            return true;
    }
    LogMessage(kLogTag, 0,
        QStringLiteral("The library database still holds rows of documents moved into the "
                       "SafeBox in its log: %@"),
        error);
    return false;
}

} // namespace

void SafeBoxMoveJournal::finishInterruptedMoves()
{
    auto journal = std::make_shared<SafeBoxMoveJournal>(DBHelper::libraryFolder());
    const Interrupted interrupted = journal->finishInLibrary();
    startFindings() = {noticeOf(interrupted), interrupted.waiting};
    if (interrupted.read.isEmpty())
        return;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Background),
        [journal, interrupted] { journal->finishOffThread(interrupted); });
}

QString SafeBoxMoveJournal::takeStartNotice()
{
    return std::exchange(startFindings().notice, {});
}

QList<SafeBoxMoveJournal::Entry> SafeBoxMoveJournal::takeWaitingForUnlock()
{
    return std::exchange(startFindings().waiting, {});
}

QString SafeBoxMoveJournal::noticeOf(const Interrupted &interrupted)
{
    QList<Entry> copied;
    QList<Entry> staying = interrupted.stayed;
    // A waiting entry with a noted copy is reported as finishing at the next unlock; one without a
    // copy is reported as staying, together with the stayed entries.
    for (const Entry &entry : interrupted.waiting)
        (entry.copy.isEmpty() ? staying : copied).append(entry);
    QStringList sentences;
    if (!interrupted.gone.isEmpty())
        sentences.append(safeboxmove::finishedSentence(interrupted.gone.size()));
    if (!copied.isEmpty())
        sentences.append(safeboxmove::countedSentence(copied.size(),
            "%1 document that was being moved into the SafeBox when the program ended is still in the library: its "
            "move is finished when you next open the SafeBox.",
            "%1 documents that were being moved into the SafeBox when the program ended are still in the library: "
            "their move is finished when you next open the SafeBox."));
    if (!interrupted.replaced.isEmpty())
        sentences.append(platform::localized(QStringLiteral("Another file is now where these documents were in the "
                                                            "library when the program ended during their move into "
                                                            "the SafeBox; each was left as it is: %1."))
                             .arg(fileNamesOf(interrupted.replaced)));
    sentences.append(namingSentence(staying,
        "This document had not been moved into the SafeBox when the program ended, and stays in the library: %1.",
        "These documents had not been moved into the SafeBox when the program ended, and stay in the library: %1."));
    sentences.append(namingSentence(interrupted.vanished,
        "This document had not been copied into the SafeBox when the program ended, and its file has since been "
        "deleted or moved elsewhere, so it was not moved into the SafeBox; its record stays in the library: %1.",
        "These documents had not been copied into the SafeBox when the program ended, and their files have since "
        "been deleted or moved elsewhere, so they were not moved into the SafeBox; their records stay in the "
        "library: %1."));
    // namingSentence gives empty text for no entries; these are dropped so that the join adds no
    // stray spaces.
    sentences.removeAll(QString());
    return sentences.join(u' ');
}

namespace safeboxmove {

QString countedSentence(qsizetype count, const char *one, const char *many)
{
    // The count is written in the current locale's format: 1200 may read "1,200" in English.
    return platform::localized(QString::fromLatin1(count == 1 ? one : many)).arg(QLocale().toString(count));
}

QString finishedSentence(qsizetype count)
{
    return countedSentence(count,
        "The move into the SafeBox that the end of the program cut short is finished for %1 document: it has left "
        "the library.",
        "The move into the SafeBox that the end of the program cut short is finished for %1 documents: they have "
        "left the library.");
}

void removeThumbnail(const QString &path)
{
    // An empty path stands for no thumbnail; a failed removal is ignored.
    if (!path.isEmpty())
        QFile::remove(path);
}

bool finishLeaving(const QList<SafeBoxMoveJournal::Entry> &gone, const StorePtr &store)
{
    // The store log goes first: if it cannot be emptied, nothing else is done, and the caller
    // keeps the journal lines for the next start.
    if (!gone.isEmpty() && store && !eraseStoreLog(store))
        return false;
    QStringList names;
    QStringList titles;
    bool finished = true;
    for (const SafeBoxMoveJournal::Entry &entry : gone) {
        names.append(entry.logNames);
        titles.append(entry.logTitles);
        // removeAside is called before the &&, so every aside is tried even after one fails.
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
    // True only when the store log, every aside and the log lines have all been dealt with.
    return finished;
}

} // namespace safeboxmove

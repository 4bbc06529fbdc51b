/*
 * Keeps a line journal of tag writes in progress. writeBegins appends the path and the tags, as
 * compact JSON, each on its own line, and counts the write; writeEnded clears the journal once the
 * count returns to zero. A single mutex-guarded Journal holds the open file and the count. At
 * start, finishCutShortWrites reads the pairs back, keeps the last tags per path, and writes them
 * again wherever one of the four tag lists disagrees. forget rewrites the journal without the
 * given paths.
 */
#include "metadata/TagWriteJournal.h"

#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/LineJournal.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <memory>
#include <mutex>

namespace tagwritejournal {

namespace {

const QString kLogTag = QStringLiteral("FileMeta");

// Beside the backups: the files are the user's, whatever library tagged them.
QString journalPath()
{
    return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/tag-writes.journal");
}

// The journal of the current HOME, with the writes under way. It is
// cleared whenever none is, so it names only writes a kill may have cut.
struct Journal {
    std::mutex mutex;
    std::unique_ptr<platform::LineJournal> file;
    int writesUnderWay = 0;

    platform::LineJournal &fileLocked()
    {
        const QString path = journalPath();
        // The path is recomputed on each call, but the file is swapped for one at a new path only
        // while no write is under way, so a begun entry and the clear that ends it reach the same
        // file.
        if (!file || (writesUnderWay == 0 && file->path() != path))
            file = std::make_unique<platform::LineJournal>(path);
        return *file;
    }
};

Journal &journal()
{
    static Journal shared;
    return shared;
}

// Kept on the file's own line: a tag list in JSON holds no line break.
QString encodedTags(const QStringList &tags)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

QStringList decodedTags(const QString &text)
{
    QStringList tags;
    for (const QJsonValue &tag : QJsonDocument::fromJson(text.toUtf8()).array())
        tags.append(tag.toString());
    return tags;
}

// Whether each of the file's tag lists holds exactly these tags.
bool holdsEverywhere(const QString &path, const QStringList &tags)
{
    for (const QString &name : {FileMeta::filemetaKey(kMDItemFMUserTags), FileMeta::spotlightKey(kMDItemFMUserTags),
             FileMeta::filemetaKey(kFMUserTags), FileMeta::spotlightKey(kFMUserTags)}) {
        if (FileMeta::getXAttr(name, path).toStringList() != tags)
            return false;
    }
    return true;
}

} // namespace

void writeBegins(const QString &path, const QStringList &tags)
{
    Journal &shared = journal();
    std::lock_guard lock(shared.mutex);
    QString error;
    if (!shared.fileLocked().append({path, encodedTags(tags)}, &error))
        LogMessage(kLogTag, 0, QStringLiteral("the tag write of %@ is not journaled: %@"), path, error);
    // Counted even when the append failed, so the matching writeEnded keeps the count balanced.
    ++shared.writesUnderWay;
}

void writeEnded()
{
    Journal &shared = journal();
    std::lock_guard lock(shared.mutex);
    QString error;
    if (--shared.writesUnderWay == 0 && !shared.fileLocked().clear(&error))
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void forget(const QSet<QString> &paths)
{
    Journal &shared = journal();
    std::lock_guard lock(shared.mutex);
    const QString path = journalPath();
    QString error;
    const QStringList entries = platform::LineJournal::read(path, &error);
    QStringList kept;
    for (qsizetype entry = 0; entry + 1 < entries.size(); entry += 2) {
        if (!paths.contains(entries[entry]))
            kept << entries[entry] << entries[entry + 1];
    }
    if (!error.isEmpty() || kept.size() == entries.size())
        return;
    platform::LineJournal &file = shared.fileLocked();
    // Rewrites only when the open journal is the one just read; while a write is under way, the
    // open file may still be at an earlier path.
    if (file.path() != path)
        return;
    const bool rewritten = kept.isEmpty() ? file.clear(&error) : file.replace(kept, &error);
    if (!rewritten)
        LogMessage(kLogTag, 0, QStringLiteral("%@"), error);
}

void finishCutShortWrites()
{
    QString error;
    const QStringList entries = platform::LineJournal::read(journalPath(), &error);
    if (!error.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("the tag writes an earlier run left unfinished stay so: %@"), error);
    QMap<QString, QStringList> lastBegun;
    for (qsizetype entry = 0; entry + 1 < entries.size(); entry += 2)
        lastBegun.insert(entries[entry], decodedTags(entries[entry + 1]));
    if (lastBegun.isEmpty())
        return;
    // Counted as a write under way: the journal is kept until all are done.
    {
        std::lock_guard lock(journal().mutex);
        // Taken before the rewrites so that the writeEnded at the end is what clears the journal,
        // and only if no other write is then under way.
        ++journal().writesUnderWay;
    }
    for (auto write = lastBegun.cbegin(); write != lastBegun.cend(); ++write) {
        // Files that vanished, and files whose four tag lists already equal the journaled tags,
        // are left alone.
        if (!QFileInfo::exists(write.key()) || holdsEverywhere(write.key(), write.value()))
            continue;
        if (const FileMetaResult failure = FileMeta::setUserTags(write.value(), write.key()))
            LogMessage(kLogTag, 0, QStringLiteral("the cut short tag write of %@ stays unfinished: %@"), write.key(),
                failure->info);
    }
    writeEnded();
}

} // namespace tagwritejournal

#include "dialogs/TrashEmptying.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace platform::objectstore;

std::vector<TrashEmptying::Entry> TrashEmptying::trashedDocuments()
{
    std::vector<Entry> entries;
    QWCoreDataAction::lookupWithBlockWithBackgroundAndWait([&](ManagedObjectContext &context) {
        const auto records = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
            Predicate::parse(QStringLiteral("isTrash == YES && isNeedDelete == NO")), std::nullopt, &context);
        entries.reserve(records.size());
        for (const ManagedObjectPtr &object : records)
            if (const auto *document = dynamic_cast<const DBFileInfo *>(object.get()))
                entries.push_back({document->objectID(), DBHelper::CombinFileAbsolutePath(document),
                    document->thumbPath().isEmpty() ? QString() : DBHelper::CombinThumbAbsolutePath(document)});
    });
    return entries;
}

namespace {

// The desktop's own Trash in the data folder, made when missing. Qt moves a
// file into "files" under the working folder when it cannot set that Trash
// up, so nothing is moved unless it is there and writable.
bool homeTrashIsUsable()
{
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    for (const QString &folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        const QFileInfo info(folder);
        if (!(info.isDir() || QDir().mkpath(folder)) || !QFileInfo(folder).isWritable())
            return false;
    }
    return true;
}

} // namespace

bool TrashEmptying::moveToTrash(const QString &path)
{
    const QFileInfo file(path);
    // A link is moved itself, never what it points to; a dangling one still counts as there.
    if (path.isEmpty() || (!file.exists() && !file.isSymLink()))
        return true;
    if (!homeTrashIsUsable())
        return false;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    // Put back what went astray rather than lose it.
    QFile::rename(inTrash, path);
    return false;
}

TrashEmptying::Outcome TrashEmptying::empty(
    const std::vector<Entry> &entries, const std::atomic<bool> &cancel, const Progress &progress)
{
    Outcome outcome;
    int position = 0;
    for (const Entry &entry : entries) {
        if (cancel.load()) {
            outcome.cancelled = true;
            break;
        }
        if (progress)
            progress(++position, QFileInfo(entry.filePath).fileName());
        if (!moveToTrash(entry.filePath)) {
            LogMessageSimple(QStringLiteral("Move file to trash lost! %@"), entry.filePath);
            outcome.kept.append(entry.filePath);
            continue;
        }
        if (!entry.thumbPath.isEmpty())
            QFile::remove(entry.thumbPath);
        outcome.emptied.push_back(entry.document);
    }
    return outcome;
}

void TrashEmptying::markEmptied(DocumentEdits &edits, std::vector<ObjectID> documents, std::function<void()> done)
{
    constexpr size_t kChunk = 250;
    const size_t count = std::min(kChunk, documents.size());
    const std::vector<ObjectID> chunk(documents.begin(), documents.begin() + qsizetype(count));
    documents.erase(documents.begin(), documents.begin() + qsizetype(count));
    if (!chunk.empty())
        edits.apply(chunk, documentchange::Deleted {});
    if (documents.empty()) {
        if (done)
            done();
        return;
    }
    platform::dispatch::async(
        platform::dispatch::mainQueue(), [&edits, rest = std::move(documents), done = std::move(done)]() mutable {
            markEmptied(edits, std::move(rest), std::move(done));
        });
}

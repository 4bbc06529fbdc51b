#include "dialogs/TrashEmptying.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/DesktopTrash.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"

#include <QFile>
#include <QFileInfo>

using namespace platform::objectstore;

std::vector<TrashEmptying::Entry> TrashEmptying::trashedDocuments()
{
    std::vector<Entry> entries;
    // Straight from the store: a child of the main context would read its
    // thousands of rows on the main thread.
    QWCoreDataAction::lookupWithBlockInStore([&](ManagedObjectContext &context) {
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

bool TrashEmptying::moveToTrash(const QString &path)
{
    return DesktopTrash().moveToTrash(path);
}

TrashEmptying::Outcome TrashEmptying::empty(
    const std::vector<Entry> &entries, const std::atomic<bool> &cancel, const Progress &progress)
{
    Outcome outcome;
    const DesktopTrash trash;
    int position = 0;
    for (const Entry &entry : entries) {
        if (cancel.load()) {
            outcome.cancelled = true;
            break;
        }
        if (progress)
            progress(++position, QFileInfo(entry.filePath).fileName());
        if (!trash.moveToTrash(entry.filePath)) {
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

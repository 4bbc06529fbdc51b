#include "dialogs/TrashEmptying.h"

#include "contentindex/QWIndexManager.h"
#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/DesktopTrash.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"

#include <QElapsedTimer>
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

namespace {

// The marks still to make, a slice per turn of the main queue, each slice
// sized to take about `kMarkBudget`: the save's cost per document varies
// with the machine and the library, a fixed slice would not.
struct Marking {
    DocumentEdits &edits;
    std::vector<ObjectID> documents;
    std::function<void()> done;
    size_t next = 0;
    size_t slice = 64;
};

constexpr qint64 kMarkBudgetNanoseconds = 2'000'000;

void markNextSlice(const std::shared_ptr<Marking> &marking)
{
    const size_t end = std::min(marking->documents.size(), marking->next + marking->slice);
    const auto first = marking->documents.begin();
    QElapsedTimer step;
    step.start();
    if (end > marking->next)
        marking->edits.apply(std::vector<ObjectID>(first + qsizetype(marking->next), first + qsizetype(end)),
            documentchange::Deleted {});
    const qint64 spent = std::max<qint64>(step.nsecsElapsed(), 1);
    if (end - marking->next == marking->slice)
        marking->slice = std::clamp<size_t>(
            size_t(double(marking->slice) * double(kMarkBudgetNanoseconds) / double(spent)), 16, 2000);
    marking->next = end;
    if (marking->next < marking->documents.size()) {
        platform::dispatch::async(platform::dispatch::mainQueue(), [marking] { markNextSlice(marking); });
        return;
    }
    // The emptied documents leave the content index, all in one pass.
    if (!marking->documents.empty())
        QWIndexManager::indexManager().buildNeedIndexItem();
    if (marking->done)
        marking->done();
}

} // namespace

void TrashEmptying::markEmptied(DocumentEdits &edits, std::vector<ObjectID> documents, std::function<void()> done)
{
    markNextSlice(std::make_shared<Marking>(Marking {edits, std::move(documents), std::move(done)}));
}

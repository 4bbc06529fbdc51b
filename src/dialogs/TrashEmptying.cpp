#include "dialogs/TrashEmptying.h"

#include "contentindex/QWIndexManager.h"
#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/DesktopTrash.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <optional>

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

namespace {

const QString kLogTag = QStringLiteral("EmptyTrash");

// The journal's line for a document: "document <URI>" (a URI holds no
// space).
const QString kDocumentLine = QStringLiteral("document ");

QString journalPathNow()
{
    return TrashEmptying::journalPath(DBHelper::libraryFolder());
}

// Empty when the documents are journaled and on the disk; else why not.
QString journalEntries(const std::vector<TrashEmptying::Entry> &entries)
{
    QStringList lines;
    lines.reserve(qsizetype(entries.size()));
    for (const TrashEmptying::Entry &entry : entries)
        lines.append(kDocumentLine + entry.document.uriString());
    if (lines.isEmpty())
        return {};
    // On the disk before the first file goes: after a power cut the next
    // start must know of every file that went.
    return platform::LineJournal(journalPathNow()).appendAndSync(lines);
}

void settleJournal()
{
    platform::LineJournal file(journalPathNow());
    QString error;
    if (!file.clear(&error))
        LogMessage(kLogTag, 0, QStringLiteral("cannot settle the journal of the Empty Trash: %@"), error);
}

// The marks still to make, a slice per turn of the main queue, each slice
// sized to take about `kMarkBudget`: the save's cost per document varies
// with the machine and the library, a fixed slice would not.
struct Marking {
    DocumentEdits &edits;
    std::vector<ObjectID> documents;
    std::function<void()> done;
    // False where the run wrote no journal, so there is none of its own to
    // settle.
    bool settles = true;
    size_t next = 0;
    size_t slice = 64;
    bool saved = true;
    bool ended = false;
};

constexpr qint64 kMarkBudgetNanoseconds = 2'000'000;

// Marks the documents up to `end`.
void markUpTo(Marking &marking, size_t end)
{
    if (end > marking.next) {
        const auto first = marking.documents.begin();
        const DocumentEditResult result = marking.edits.apply(
            std::vector<ObjectID>(first + qsizetype(marking.next), first + qsizetype(end)), documentchange::Deleted {});
        marking.saved = marking.saved && result.saved();
    }
    marking.next = end;
}

// The emptied documents leave the content index, all in one pass.
void leaveTheIndex(size_t emptied)
{
    if (emptied > 0)
        QWIndexManager::indexManager().buildNeedIndexItem();
}

// Every mark is made: the journal is settled once they are all saved.
void endMarking(Marking &marking)
{
    marking.ended = true;
    leaveTheIndex(marking.documents.size());
    if (marking.settles && marking.saved)
        settleJournal();
    if (marking.done)
        marking.done();
}

void markNextSlice(const std::shared_ptr<Marking> &marking)
{
    // Marked at once meanwhile, at the end of the window.
    if (marking->ended)
        return;
    const size_t end = std::min(marking->documents.size(), marking->next + marking->slice);
    const size_t size = end - marking->next;
    QElapsedTimer step;
    step.start();
    markUpTo(*marking, end);
    const qint64 spent = std::max<qint64>(step.nsecsElapsed(), 1);
    if (size == marking->slice)
        marking->slice = std::clamp<size_t>(
            size_t(double(marking->slice) * double(kMarkBudgetNanoseconds) / double(spent)), 16, 2000);
    if (marking->next < marking->documents.size()) {
        platform::dispatch::async(platform::dispatch::mainQueue(), [marking] { markNextSlice(marking); });
        return;
    }
    endMarking(*marking);
}

void markTheRest(Marking &marking)
{
    if (marking.ended)
        return;
    markUpTo(marking, marking.documents.size());
    endMarking(marking);
}

} // namespace

TrashEmptying::Outcome TrashEmptying::empty(
    const std::vector<Entry> &entries, const std::atomic<bool> &cancel, const Progress &progress)
{
    Outcome outcome;
    if (const QString error = journalEntries(entries); !error.isEmpty()) {
        LogMessage(kLogTag, 0, QStringLiteral("cannot journal the Empty Trash: %@"), error);
        outcome.refusal = error;
        return outcome;
    }
    const DesktopTrash trash;
    int position = 0;
    for (const Entry &entry : entries) {
        if (cancel.load()) {
            outcome.cancelled = true;
            break;
        }
        if (paceForTesting())
            paceForTesting()(cancel);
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
    markNextSlice(std::make_shared<Marking>(Marking {edits, std::move(documents), std::move(done)}));
}

// What the worker and the main thread share of a run; the worker keeps it
// alive, so a sheet closed meanwhile leaves it nothing dangling.
class TrashEmptying::Run {
public:
    Run(DocumentEdits &edits, Listener listener)
        : edits(edits)
        , listener(std::move(listener))
    {
    }

    DocumentEdits &edits;
    const Listener listener;
    std::atomic<bool> cancel {false};
    std::mutex mutex;
    std::condition_variable workerEnded;
    // The worker's outcome, once it has ended.
    std::optional<Outcome> outcome;
    // Main thread: the marks, once begun.
    std::shared_ptr<Marking> marking;
};

namespace {

// The runs whose marks are not all saved; main thread only.
std::vector<std::shared_ptr<TrashEmptying::Run>> &runsUnderWay()
{
    static std::vector<std::shared_ptr<TrashEmptying::Run>> runs;
    return runs;
}

void beginMarks(const std::shared_ptr<TrashEmptying::Run> &run)
{
    if (run->marking)
        return;
    std::optional<TrashEmptying::Outcome> outcome;
    {
        std::lock_guard lock(run->mutex);
        outcome = run->outcome;
    }
    // The run holds its marks: they hold it only weakly.
    const std::weak_ptr<TrashEmptying::Run> weak = run;
    run->marking = std::make_shared<Marking>(Marking {run->edits, outcome->emptied, [weak, outcome] {
                                                          const std::shared_ptr<TrashEmptying::Run> ended = weak.lock();
                                                          if (!ended)
                                                              return;
                                                          std::erase(runsUnderWay(), ended);
                                                          if (ended->listener.done)
                                                              ended->listener.done(*outcome);
                                                      }});
    run->marking->settles = outcome->refusal.isEmpty();
    markNextSlice(run->marking);
}

} // namespace

std::shared_ptr<TrashEmptying::Run> TrashEmptying::start(DocumentEdits &edits, Listener listener)
{
    auto run = std::make_shared<Run>(edits, std::move(listener));
    runsUnderWay().push_back(run);
    platform::dispatch::async(platform::dispatch::globalQueue(), [run] {
        const std::vector<Entry> entries = trashedDocuments();
        if (run->listener.counted)
            run->listener.counted(int(entries.size()));
        Outcome outcome = empty(entries, run->cancel, run->listener.progress);
        {
            std::lock_guard lock(run->mutex);
            run->outcome = std::move(outcome);
        }
        run->workerEnded.notify_all();
        // Marked even when the sheet is gone: what was moved stays moved.
        platform::dispatch::async(platform::dispatch::mainQueue(), [run] { beginMarks(run); });
    });
    return run;
}

void TrashEmptying::stop(Run &run)
{
    run.cancel = true;
}

bool TrashEmptying::isAnyUnderWay()
{
    return !runsUnderWay().empty();
}

void TrashEmptying::finishUnderWay()
{
    for (const std::shared_ptr<Run> &run : std::vector(runsUnderWay())) {
        stop(*run);
        // The worker stops before its next document: one file's move.
        {
            std::unique_lock lock(run->mutex);
            run->workerEnded.wait(lock, [&run] { return run->outcome.has_value(); });
        }
        beginMarks(run);
        markTheRest(*run->marking);
    }
}

TrashEmptying::Unfinished TrashEmptying::finishUnfinished(DocumentEdits &edits)
{
    Unfinished unfinished;
    QString error;
    const QStringList lines = platform::LineJournal::read(journalPathNow(), &error);
    if (!error.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("cannot read the journal of the Empty Trash: %@"), error);
    const ContextPtr context = QWContextHelper::defaultContext();
    if (lines.isEmpty() || !context)
        return unfinished;
    std::vector<ObjectID> emptied;
    QStringList thumbnails;
    for (const QString &line : lines) {
        const ObjectID identifier
            = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(line.mid(kDocumentLine.size())));
        const auto document
            = identifier.isNull() ? nullptr : recordCast<DBFileInfo>(context->existingObjectWithID(identifier));
        if (!document || document->isDeleted() || !document->isTrash() || document->isNeedDelete())
            continue;
        if (DBHelper::fileIsThere(DBHelper::CombinFileAbsolutePath(document.get()))) {
            ++unfinished.kept;
            continue;
        }
        emptied.push_back(identifier);
        if (!document->thumbPath().isEmpty())
            thumbnails.append(DBHelper::CombinThumbAbsolutePath(document.get()));
    }
    LogMessage(kLogTag, 1, QStringLiteral("an earlier run left an Empty Trash unfinished: %d emptied, %d kept"),
        int(emptied.size()), int(unfinished.kept));
    const DocumentEditResult result = edits.apply(emptied, documentchange::Deleted {});
    if (!result.saved()) {
        unfinished.error = result.saveError;
        return unfinished;
    }
    unfinished.emptied = emptied.size();
    for (const QString &thumbnail : thumbnails)
        QFile::remove(thumbnail);
    leaveTheIndex(emptied.size());
    settleJournal();
    return unfinished;
}

QString TrashEmptying::journalPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.empty-trash-journal");
}

std::function<void(const std::atomic<bool> &)> &TrashEmptying::paceForTesting()
{
    static std::function<void(const std::atomic<bool> &)> pace;
    return pace;
}

#include "sidebar/SubSideBarMerge.h"

#include "database/DBHelper.h"
#include "database/DataBaseEngine.h"
#include "database/LibraryNotices.h"
#include "database/TagChangeRoad.h"
#include "logger/Logger.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LineJournal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"
#include "sidebar/MergeTagsWindowController.h"
#include "sidebar/SubSideBarDataSource.h"

#include <QPointer>
#include <QUrl>

#include <vector>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ManagedObjectPtr;
using platform::objectstore::ObjectID;
namespace folding = platform::objectstore::textfolding;

namespace {

// The documents re-tagged in one step of the main thread, each step saved
// on its own: a merge over many thousands of documents never holds the
// window for long.
constexpr int kMergeSlice = 100;

// The documents that carry any of the tags.
platform::objectstore::PredicateResult carryingAny(const std::vector<ObjectID> &tags)
{
    QStringList clauses;
    QVariantList arguments;
    for (const ObjectID &tag : tags) {
        clauses.append(QStringLiteral("ANY tags == %@"));
        arguments.append(QVariant::fromValue(tag));
    }
    return platform::objectstore::Predicate::parse(clauses.join(QStringLiteral(" OR ")), arguments);
}

// The documents that still carry one of the merged tags, a slice at a time:
// each slice re-tagged no longer matches, so the next fetch gives the next.
// At most `limit` of them; 0 for every one.
std::vector<std::shared_ptr<DBFileInfo>> documentsCarrying(const std::vector<ObjectID> &tags, int limit)
{
    std::vector<std::shared_ptr<DBFileInfo>> documents;
    for (const ManagedObjectPtr &record : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBFileInfo"), carryingAny(tags), std::nullopt, limit)) {
        if (auto document = recordCast<DBFileInfo>(record))
            documents.push_back(std::move(document));
    }
    return documents;
}

// Every document of any of the tags, each once, however many: only their
// identifiers are read, as a merge of thousands journals them at once.
std::vector<ObjectID> documentsOfTags(const std::vector<ObjectID> &tags)
{
    return DataBaseEngine::dataBaseEngine()
        .queryRecordByName(
            QStringLiteral("DBFileInfo"), carryingAny(tags), platform::objectstore::FetchResultType::ObjectID)
        .objectIDs;
}

std::vector<std::shared_ptr<DBTag>> tagsOf(const std::vector<ObjectID> &identifiers)
{
    std::vector<std::shared_ptr<DBTag>> tags;
    const ContextPtr context = QWContextHelper::defaultContext();
    for (const ObjectID &identifier : context ? identifiers : std::vector<ObjectID>()) {
        if (auto tag = recordCast<DBTag>(context->existingObjectWithID(identifier)))
            tags.push_back(std::move(tag));
    }
    return tags;
}

// The old tags a stopped merge did not take to the trash still hold
// documents: the side bars show them again.
void showTagsLeftByAStoppedMerge(const std::vector<ObjectID> &mergedTags)
{
    std::vector<ObjectID> left;
    for (const auto &old : tagsOf(mergedTags)) {
        if (!old->isTrash())
            left.push_back(old->objectID());
    }
    librarynotice::postNewTags(left);
}

// The journal of the merges under way holds a line per merge: the new
// tag's URI, then the merged tags' URIs, separated by spaces (a URI holds
// none). A merge is written down once its new tag is stored, before any
// document moves, and forgotten once the moved documents' files are with
// the file writer, whose own journal then answers for them.
const QString kJournalName = QStringLiteral(".tag-merge-journal");
const QString kLogTag = QStringLiteral("TagMerge");

QString journalFile()
{
    return SubSideBarMerge::journalPath(DBHelper::libraryFolder());
}

void logJournalError(const QString &error)
{
    if (!error.isEmpty())
        LogMessage(kLogTag, 0, QStringLiteral("the journal of merges under way: %@"), error);
}

// One write: a kill leaves the entry whole or not there.
bool addEntry(const QString &entry)
{
    platform::LineJournal journal(journalFile());
    QString error;
    const bool written = journal.append({entry}, &error) && journal.sync(&error);
    logJournalError(error);
    return written;
}

void forgetEntry(const QString &entry)
{
    QString error;
    QStringList entries = platform::LineJournal::read(journalFile(), &error);
    logJournalError(error);
    if (entries.removeAll(entry) == 0)
        return;
    if (!platform::LineJournal(journalFile()).replace(entries, &error))
        logJournalError(error);
}

ObjectID objectOfURI(const QString &uri)
{
    return QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
}

} // namespace

// A merge under way: the tags merged, the tag they became and its row,
// whether that tag went before the merge was done, its steps on the road of
// every change of tags, and its line in the journal.
struct SubSideBarMerge::Run {
    std::vector<ObjectID> mergedTags;
    ObjectID tag;
    std::weak_ptr<QWNode> node;
    bool stopped = false;
    // A merge an earlier run left under way hands every document of the new
    // tag to the writer: which of them that run moved is not known.
    bool rewritesAll = false;
    std::unique_ptr<TagChangeRoad::Steps> steps;
    QString entry;
    // The documents moved over, of those the merge began with.
    size_t moved = 0;
    size_t total = 0;

    QString journalEntry() const
    {
        QStringList uris {tag.uriString()};
        for (const ObjectID &merged : mergedTags)
            uris.append(merged.uriString());
        return uris.join(QLatin1Char(' '));
    }
};

QString SubSideBarMerge::journalPath(const QString &libraryFolder)
{
    return libraryFolder + QLatin1Char('/') + kJournalName;
}

SubSideBarMerge::SubSideBarMerge(SubSideBarDataSource &source)
    : source_(source)
{
}

bool SubSideBarMerge::isFreeTagName(const QString &name)
{
    const tagrule::Checked checked = tagrule::checkNew(name);
    if (checked.verdict != tagrule::Verdict::Accepted || checked.tag.size() > SubSideBarDataSource::kMaximumNameLength)
        return false;
    return !isTakenTagName(checked.tag);
}

bool SubSideBarMerge::isTakenTagName(const QString &name)
{
    constexpr int fold = folding::CaseInsensitive | folding::DiacriticInsensitive;
    const QString folded = folding::fold(name, fold);
    for (const ManagedObjectPtr &tag : DataBaseEngine::dataBaseEngine().queryRecordByName(
             QStringLiteral("DBTag"), platform::objectstore::predicateWithFormat(QStringLiteral("isTrash == NO")))) {
        if (folding::fold(recordCast<DBTag>(tag)->name(), fold) == folded)
            return true;
    }
    return false;
}

QWNode *SubSideBarMerge::mergeTags(const QStringList &uris, const QString &name)
{
    std::vector<QWNode *> tags;
    for (QWNode *node : source_.nodesOfURIs(uris)) {
        if (node->nodeType() == QWNodeTypeTag && node->dataRecord<DBTag>())
            tags.push_back(node);
    }
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context || tags.size() < 2 || !isFreeTagName(name))
        return nullptr;
    auto run = std::make_shared<Run>();
    for (QWNode *node : tags)
        run->mergedTags.push_back(node->dataRecord<DBTag>()->objectID());
    // Before anything is stored, every document of the merged tags is
    // journaled as owed its tags and the merge is written down: a journal
    // that cannot be written refuses the merge whole.
    const std::shared_ptr<DBTag> merged = beginRun(*run, tagrule::check(name).tag);
    if (!merged)
        return nullptr;
    for (QWNode *node : tags)
        node->removeFromParentNode();
    QWNodePtr node = QWNode::create(merged->name(), QWNodeTypeTag);
    node->setData(ManagedObjectPtr(merged));
    run->node = node;
    source_.tagsRoot()->addChild(node);
    source_.updateNodeSort();
    source_.placeNewNode(node, source_.tagsRoot(), false);
    // The new tag is stored before any document moves over, and the old
    // tags go to the trash only once none of their documents is left: a
    // merge cut short at any moment leaves each document its old tags or
    // the new one, and the journal has it finished at the next start.
    const bool stored = run->steps->step({}, [&](ManagedObjectContext &) {
        return TagChangeApplied {true, {}, {run->tag}};
    });
    if (!stored) {
        // Made before the step and never stored, the new tag goes with it;
        // an edit the context kept for its next save stays.
        for (const auto &unstored : tagsOf({run->tag})) {
            if (unstored->isInserted())
                QWContextHelper::defaultContext()->deleteObject(unstored.get());
        }
        endRun(*run);
        return nullptr;
    }
    moveDocuments(run);
    return node.get();
}

std::shared_ptr<DBTag> SubSideBarMerge::beginRun(Run &run, const QString &name)
{
    QString refusal;
    std::vector<ObjectID> documents = documentsOfTags(run.mergedTags);
    run.total = documents.size();
    run.steps = TagChangeRoad(source_.fileWrites()).beginSteps(std::move(documents), &refusal);
    const auto merged = run.steps ? DataBaseEngine::dataBaseEngine().createTagByContext(name) : nullptr;
    if (merged) {
        run.tag = merged->objectID();
        run.entry = run.journalEntry();
        if (addEntry(run.entry))
            return merged;
        QWContextHelper::defaultContext()->deleteObject(merged.get());
        refusal = QStringLiteral("The merge could not be noted down first, so nothing was changed. "
                                 "The disk may be full, or the library's folder may not be writable.");
    }
    run.steps.reset();
    if (!refusal.isEmpty())
        emit source_.alertRequested(platform::localized(refusal));
    return nullptr;
}

bool SubSideBarMerge::moveSlice(Run &run, int size)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    const auto tag = context ? recordCast<DBTag>(context->existingObjectWithID(run.tag)) : nullptr;
    run.stopped = !tag;
    if (!tag)
        return false;
    const std::vector<std::shared_ptr<DBTag>> mergedTags = tagsOf(run.mergedTags);
    const auto slice = documentsCarrying(run.mergedTags, size);
    const bool more = size > 0 && slice.size() == size_t(size);
    std::vector<DBFileInfo *> documents;
    for (const auto &document : slice)
        documents.push_back(document.get());
    // The last documents and the trashing of the old tags are saved as one.
    const bool saved = run.steps->step(documents, [&](ManagedObjectContext &) {
        TagChangeApplied applied {true, {}, {}};
        for (DBFileInfo *document : documents) {
            for (const auto &old : mergedTags)
                document->removeTagsObject(old.get());
            document->addTagsObject(tag.get());
            applied.retagged.push_back(document->objectID());
        }
        if (!more) {
            for (const auto &old : mergedTags)
                source_.trashTagOnly(old.get());
            if (run.rewritesAll)
                applied.retagged = documentsOfTags({run.tag});
        }
        return applied;
    });
    if (saved)
        run.moved += documents.size();
    return more && saved;
}

void SubSideBarMerge::moveDocuments(const std::shared_ptr<Run> &run)
{
    underWay_ = run;
    if (moveSlice(*run, kMergeSlice)) {
        // The merge is owned by underWay_ alone: once finished at once, the
        // queued step holds nothing of it, nor the writer it writes through.
        platform::dispatch::async(&source_, [this, left = std::weak_ptr<Run>(run)] {
            if (const std::shared_ptr<Run> run = left.lock())
                moveDocuments(run);
        });
        return;
    }
    underWay_.reset();
    endRun(*run);
    emit source_.tagsMerged();
}

void SubSideBarMerge::finishUnderWay()
{
    const std::shared_ptr<Run> run = std::exchange(underWay_, nullptr);
    if (!run)
        return;
    // What is left moves in one step: one save, and one wait for the disk.
    moveSlice(*run, 0);
    endRun(*run, false);
}

SubSideBarMerge::Progress SubSideBarMerge::progress() const
{
    if (!underWay_)
        return {};
    return {std::min(underWay_->moved, underWay_->total), underWay_->total};
}

// The files go to the writer, and the merge's entry from the journal once
// the writer has them; a merge stopped by its new tag going shows the old
// tags it left again. A merge whose save failed is taken back whole: its
// new tag goes and the old tags show again; one left by an earlier run stays
// written down for the next start.
void SubSideBarMerge::endRun(Run &run, bool shown)
{
    const TagChangeOutcome outcome = run.steps->finish();
    if (outcome.ok()) {
        if (run.stopped)
            showTagsLeftByAStoppedMerge(run.mergedTags);
        else
            SubSideBarDataSource::dropFavorites(run.mergedTags);
        // The writer has the files, journaled until written: the merge is
        // done with, whatever ends the run before they are.
        if (outcome.files && shown)
            source_.followFileWrites(outcome.files);
        forgetEntry(run.entry);
        return;
    }
    // What was saved of it and could not be taken back (a disk that filled
    // up) stays written down: the next start finishes the merge, and until
    // then both the new tag and the old ones show.
    const bool partlyStored = outcome.changed;
    if (!run.rewritesAll && !partlyStored) {
        forgetEntry(run.entry);
        if (const QWNodePtr node = run.node.lock())
            node->removeFromParentNode();
    }
    if (!run.rewritesAll)
        showTagsLeftByAStoppedMerge(run.mergedTags);
    QString message = platform::localized(outcome.error);
    if (partlyStored)
        message += QLatin1Char(' ')
            + platform::localized(QStringLiteral("The merge is finished when the program starts next."));
    emit source_.alertRequested(message);
}

// Each merge left under way moves the rest of its documents and takes its
// old tags to the trash; then every document of the new tag has its file
// written. A merge whose new tag is gone is dropped; one whose save fails
// stays for the next start.
void SubSideBarMerge::finishInterrupted()
{
    QString error;
    const QStringList entries = platform::LineJournal::read(journalFile(), &error);
    logJournalError(error);
    for (const QString &entry : entries) {
        const QStringList uris = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Run run;
        run.entry = entry;
        run.rewritesAll = true;
        run.tag = objectOfURI(uris.value(0));
        for (const QString &uri : uris.mid(1)) {
            if (const ObjectID merged = objectOfURI(uri); !merged.isNull())
                run.mergedTags.push_back(merged);
        }
        if (run.tag.isNull() || run.mergedTags.empty() || tagsOf({run.tag}).empty()) {
            forgetEntry(entry);
            continue;
        }
        LogMessage(kLogTag, 1, QStringLiteral("finishing a tag merge an earlier run left under way"));
        // Those the earlier run moved are owed too, each once.
        std::vector<ObjectID> tags = run.mergedTags;
        tags.push_back(run.tag);
        QString refusal;
        run.steps = TagChangeRoad(source_.fileWrites()).beginSteps(documentsOfTags(tags), &refusal);
        if (!run.steps) {
            LogMessage(kLogTag, 0, QStringLiteral("the merge stays under way: %@"), refusal);
            continue;
        }
        while (moveSlice(run, kMergeSlice)) { }
        endRun(run);
        if (!run.steps->failed())
            tellFinished(run);
    }
}

// The user learns what the start did of a merge a kill cut short.
void SubSideBarMerge::tellFinished(const Run &run)
{
    const std::vector<std::shared_ptr<DBTag>> tag = tagsOf({run.tag});
    if (tag.empty())
        return;
    const qsizetype documents = qsizetype(tag.front()->fileInfos().size());
    const QString carried = documents == 1
        ? platform::localized(QStringLiteral("1 document now carries it"))
        : platform::localized(QStringLiteral("%1 documents now carry it")).arg(documents);
    emit source_.alertRequested(
        platform::localized(QStringLiteral("The last run ended before the merge of tags into \"%1\" was finished. "
                                           "The merge has been finished: %2."))
            .arg(tag.front()->name(), carried));
}

void SubSideBarMerge::beginMergeSheet()
{
    // The sheet keeps the records' identifiers; the rows may be gone when
    // it ends.
    const QStringList uris = SubSideBarDataSource::urisOfNodes(source_.selectedNodes());
    auto *sheet = new MergeTagsWindowController(source_.sheetWindow());
    sheet->beginSheedModelForWindow(source_.sheetWindow(),
        [this, source = QPointer<SubSideBarDataSource>(&source_), uris](int code, const QString &name) {
            if (code == 1 && source)
                mergeTags(uris, name);
        });
}

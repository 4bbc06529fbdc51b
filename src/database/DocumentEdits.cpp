#include "database/DocumentEdits.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "database/TagChangeRoad.h"
#include "database/TrashChangeJournal.h"
#include "logger/Logger.h"
#include "metadata/TagRule.h"
#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/TextFolding.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <algorithm>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;
namespace folding = platform::objectstore::textfolding;

namespace {

const QString logTag = QStringLiteral("DocumentEdits");
// The changes in steps handed over and not ended, of every edits; main
// thread only.
int changesInSteps = 0;
constexpr int kFold = folding::CaseInsensitive | folding::DiacriticInsensitive;

// How a document's tags or its authors are read, changed and made.
template<typename Named> struct NamedRelation {
    QString entityName;
    std::vector<Named *> (DBFileInfo::*current)() const;
    void (DBFileInfo::*add)(Named *);
    void (DBFileInfo::*remove)(Named *);
    std::shared_ptr<Named> (*create)(const QString &name);
};

const NamedRelation<DBTag> kTags {QStringLiteral("DBTag"), &DBFileInfo::tags, &DBFileInfo::addTagsObject,
    &DBFileInfo::removeTagsObject,
    [](const QString &name) { return DataBaseEngine::dataBaseEngine().createTagByContext(name); }};

const NamedRelation<DBAuthor> kAuthors {QStringLiteral("DBAuthor"), &DBFileInfo::authors, &DBFileInfo::addAuthorsObject,
    &DBFileInfo::removeAuthorsObject,
    [](const QString &name) { return DataBaseEngine::dataBaseEngine().createAuthorByContext(name); }};

template<typename Named> QStringList plainSortedNames(const std::vector<Named *> &records)
{
    QStringList names;
    for (const Named *record : records)
        names.append(record->name());
    names.sort();
    return names;
}

// The last live record of `records` whose name folds to `folded`.
template<typename Named> Named *lastLiveNamed(const std::vector<Named *> &records, const QString &folded)
{
    Named *found = nullptr;
    for (Named *record : records) {
        if (!record->isTrash() && folding::fold(record->name(), kFold) == folded)
            found = record;
    }
    return found;
}

// Finds or makes the records that typed names stand for, across the
// documents of one change, so that a name new to the library is made once.
template<typename Named> class NameResolver {
public:
    explicit NameResolver(const NamedRelation<Named> &relation)
        : relation_(relation)
    {
    }

    // The document's own record of that name, else the library's, else a new one.
    Named *resolve(const std::vector<Named *> &own, const QString &name)
    {
        const QString folded = folding::fold(name, kFold);
        if (Named *found = lastLiveNamed(own, folded))
            return found;
        if (Named *found = lastLiveNamed(library(), folded))
            return found;
        std::shared_ptr<Named> made = relation_.create(name);
        if (!made)
            return nullptr;
        created.push_back(made);
        library_->push_back(made.get());
        return made.get();
    }

    std::vector<std::shared_ptr<Named>> created;

private:
    const std::vector<Named *> &library()
    {
        if (!library_) {
            library_.emplace();
            for (const auto &object : DataBaseEngine::dataBaseEngine().queryRecordByName(relation_.entityName)) {
                kept_.push_back(object);
                if (auto *record = dynamic_cast<Named *>(object.get()))
                    library_->push_back(record);
            }
        }
        return *library_;
    }

    const NamedRelation<Named> &relation_;
    std::optional<std::vector<Named *>> library_;
    std::vector<platform::objectstore::ManagedObjectPtr> kept_;
};

// Gives the document exactly the records `names` stand for; an unchanged
// list (its current names in plain order) changes nothing. True when the
// document changed.
template<typename Named>
bool setNames(
    DBFileInfo &document, const QStringList &names, const NamedRelation<Named> &relation, NameResolver<Named> &resolver)
{
    const std::vector<Named *> current = (document.*relation.current)();
    if (!names.isEmpty() && names == plainSortedNames(current))
        return false;
    for (Named *record : current)
        (document.*relation.remove)(record);
    for (const QString &name : names) {
        if (Named *record = resolver.resolve(current, name))
            (document.*relation.add)(record);
    }
    return !names.isEmpty() || !current.empty();
}

QSet<QString> foldedNames(const QStringList &names)
{
    QSet<QString> folded;
    for (const QString &name : names)
        folded.insert(folding::fold(name, kFold));
    return folded;
}

// Takes the records named in `removed` from the document and gives it those
// `added` stands for, leaving its other records alone. True when the
// document changed.
template<typename Named>
bool applyDifference(DBFileInfo &document, const QSet<QString> &removed, const QStringList &added,
    const NamedRelation<Named> &relation, NameResolver<Named> &resolver)
{
    const std::vector<Named *> current = (document.*relation.current)();
    QSet<QString> kept;
    bool changed = false;
    for (Named *record : current) {
        const QString folded = folding::fold(record->name(), kFold);
        if (removed.contains(folded)) {
            (document.*relation.remove)(record);
            changed = true;
        } else {
            kept.insert(folded);
        }
    }
    for (const QString &name : added) {
        if (kept.contains(folding::fold(name, kFold)))
            continue;
        if (Named *record = resolver.resolve(current, name)) {
            (document.*relation.add)(record);
            kept.insert(folding::fold(name, kFold));
            changed = true;
        }
    }
    return changed;
}

// Sets a value on each record whose value differs; true when one did.
template<typename Record, typename Get, typename Set, typename Value>
bool setWhereDifferent(const std::vector<Record *> &records, Get get, Set set, const Value &value)
{
    bool changed = false;
    for (Record *record : records) {
        if ((record->*get)() == value)
            continue;
        (record->*set)(value);
        changed = true;
    }
    return changed;
}

std::vector<DBFileInfoMetadata *> metadataOf(const std::vector<DBFileInfo *> &documents)
{
    std::vector<DBFileInfoMetadata *> metadata;
    for (DBFileInfo *document : documents) {
        if (DBFileInfoMetadata *values = document->metadata())
            metadata.push_back(values);
    }
    return metadata;
}

template<typename Record> std::shared_ptr<Record> existing(ManagedObjectContext &context, const ObjectID &identifier)
{
    return identifier.isNull() ? nullptr : recordCast<Record>(context.existingObjectWithID(identifier));
}

// Applies one change to the documents, noting what the files and the
// windows are to hear of it; each call answers whether a document changed.
class ChangeApplier {
public:
    ChangeApplier(const std::vector<DBFileInfo *> &documents, ManagedObjectContext &context)
        : documents_(documents)
        , context_(context)
    {
    }

    bool operator()(const documentchange::Rating &change)
    {
        return setWhereDifferent(
            metadataOf(documents_), &DBFileInfoMetadata::rate, &DBFileInfoMetadata::setRate, change.stars);
    }

    bool operator()(const documentchange::Label &change)
    {
        return setWhereDifferent(
            metadataOf(documents_), &DBFileInfoMetadata::label, &DBFileInfoMetadata::setLabel, change.label);
    }

    bool operator()(const documentchange::Title &change)
    {
        const bool retitled = setWhereDifferent(documents_, &DBFileInfo::title, &DBFileInfo::setTitle, change.title);
        const bool moved = !change.path.isEmpty()
            && setWhereDifferent(documents_, &DBFileInfo::path, &DBFileInfo::setPath, change.path);
        return retitled || moved;
    }

    bool operator()(const documentchange::Description &change)
    {
        return setWhereDifferent(
            metadataOf(documents_), &DBFileInfoMetadata::comment, &DBFileInfoMetadata::setComment, change.text);
    }

    bool operator()(const documentchange::Date &change)
    {
        if (change.which == documentchange::Date::Which::Created)
            return setWhereDifferent(metadataOf(documents_), &DBFileInfoMetadata::dateCreated,
                &DBFileInfoMetadata::setDateCreated, change.date);
        if (change.which == documentchange::Date::Which::LastOpened)
            return setWhereDifferent(metadataOf(documents_), &DBFileInfoMetadata::dateLastOpen,
                &DBFileInfoMetadata::setDateLastOpen, change.date);
        return setWhereDifferent(metadataOf(documents_), &DBFileInfoMetadata::dateModified,
            &DBFileInfoMetadata::setDateModified, change.date);
    }

    bool operator()(const documentchange::FileState &change)
    {
        const std::vector<DBFileInfoMetadata *> metadata = metadataOf(documents_);
        const bool resized
            = setWhereDifferent(metadata, &DBFileInfoMetadata::fileSize, &DBFileInfoMetadata::setFileSize, change.size);
        const bool modified = setWhereDifferent(
            metadata, &DBFileInfoMetadata::dateModified, &DBFileInfoMetadata::setDateModified, change.modified);
        return resized || modified;
    }

    bool operator()(const documentchange::Trash &change)
    {
        // A document emptied from the Trash has no file to come back with.
        std::vector<DBFileInfo *> kept;
        std::copy_if(documents_.begin(), documents_.end(), std::back_inserter(kept),
            [](const DBFileInfo *document) { return !document->isNeedDelete(); });
        if (change.trashed)
            return setWhereDifferent(kept, &DBFileInfo::isTrash, &DBFileInfo::setIsTrash, true);
        // Nor has one whose file went since: put back, it would be a record
        // of nothing. It stays in the Trash, marked so; its file come back,
        // it is put back whole. One put back already is left alone.
        std::vector<DBFileInfo *> gone;
        std::erase_if(kept, [&gone](DBFileInfo *document) {
            if (!document->isTrash() || DBHelper::fileIsThere(DBHelper::CombinFileAbsolutePath(document)))
                return false;
            gone.push_back(document);
            return true;
        });
        for (const DBFileInfo *document : gone)
            withoutFile.push_back(document->objectID());
        const bool marked = setWhereDifferent(gone, &DBFileInfo::isLost, &DBFileInfo::setIsLost, true);
        const bool whole = setWhereDifferent(kept, &DBFileInfo::isLost, &DBFileInfo::setIsLost, false);
        const bool putBack = setWhereDifferent(kept, &DBFileInfo::isTrash, &DBFileInfo::setIsTrash, false);
        return marked || whole || putBack;
    }

    bool operator()(const documentchange::FileGone &change)
    {
        return setWhereDifferent(documents_, &DBFileInfo::isLost, &DBFileInfo::setIsLost, change.gone);
    }

    bool operator()(const documentchange::Deleted &)
    {
        const bool trashed = setWhereDifferent(documents_, &DBFileInfo::isTrash, &DBFileInfo::setIsTrash, true);
        const bool flagged
            = setWhereDifferent(documents_, &DBFileInfo::isNeedDelete, &DBFileInfo::setIsNeedDelete, true);
        return trashed || flagged;
    }

    bool operator()(const documentchange::Tags &change)
    {
        NameResolver<DBTag> resolver(kTags);
        for (DBFileInfo *document : documents_) {
            if (setNames(*document, change.names, kTags, resolver))
                retagged.push_back(document);
        }
        noteMade(resolver, newTags);
        return !retagged.empty();
    }

    bool operator()(const documentchange::TagDifference &change)
    {
        NameResolver<DBTag> resolver(kTags);
        const QSet<QString> removed = foldedNames(change.removed);
        for (DBFileInfo *document : documents_) {
            if (applyDifference(*document, removed, change.added, kTags, resolver))
                retagged.push_back(document);
        }
        noteMade(resolver, newTags);
        return !retagged.empty();
    }

    bool operator()(const documentchange::AddedTags &change)
    {
        std::vector<std::shared_ptr<DBTag>> tags;
        for (const ObjectID &identifier : change.tags) {
            auto tag = existing<DBTag>(context_, identifier);
            if (tag && !tag->isTrash())
                tags.push_back(std::move(tag));
        }
        for (DBFileInfo *document : documents_) {
            if (addMissing(*document, tags))
                retagged.push_back(document);
        }
        return !retagged.empty();
    }

    bool operator()(const documentchange::Authors &change)
    {
        NameResolver<DBAuthor> resolver(kAuthors);
        bool changed = false;
        for (DBFileInfo *document : documents_)
            changed = setNames(*document, change.names, kAuthors, resolver) || changed;
        noteMade(resolver, newAuthors);
        return changed;
    }

    bool operator()(const documentchange::AuthorDifference &change)
    {
        NameResolver<DBAuthor> resolver(kAuthors);
        const QSet<QString> removed = foldedNames(change.removed);
        bool changed = false;
        for (DBFileInfo *document : documents_)
            changed = applyDifference(*document, removed, change.added, kAuthors, resolver) || changed;
        noteMade(resolver, newAuthors);
        return changed;
    }

    bool operator()(const documentchange::Collection &change)
    {
        const auto node = existing<DBNode>(context_, change.node);
        if (!change.node.isNull() && !node) {
            LogMessage(logTag, 0, QStringLiteral("the collection %@ is gone"), change.node.uriString());
            return false;
        }
        return setWhereDifferent(documents_, &DBFileInfo::node, &DBFileInfo::setNode, node.get());
    }

    // The documents whose files are to carry their tags anew.
    std::vector<DBFileInfo *> retagged;
    // Those a Put Back left in the Trash, their files gone.
    std::vector<ObjectID> withoutFile;
    std::vector<ObjectID> newTags;
    std::vector<ObjectID> newAuthors;

private:
    template<typename Named> static void noteMade(const NameResolver<Named> &resolver, std::vector<ObjectID> &made)
    {
        for (const auto &record : resolver.created)
            made.push_back(record->objectID());
    }

    static bool addMissing(DBFileInfo &document, const std::vector<std::shared_ptr<DBTag>> &tags)
    {
        const std::vector<DBTag *> current = document.tags();
        bool added = false;
        for (const auto &tag : tags) {
            if (std::find(current.begin(), current.end(), tag.get()) != current.end())
                continue;
            document.addTagsObject(tag.get());
            added = true;
        }
        return added;
    }

    const std::vector<DBFileInfo *> &documents_;
    ManagedObjectContext &context_;
};

// Which of a document's tags and authors a change names as the user meant
// them, though the document may carry or lack them already: those named,
// for a difference; the tags given, for added tags. What a change to exactly
// the names typed gives or takes away, the road settles by itself.
class Settled {
public:
    explicit Settled(const DocumentChange &change)
    {
        if (const auto *difference = std::get_if<documentchange::TagDifference>(&change))
            tagNames_ = foldedNames(difference->removed + difference->added);
        else if (const auto *difference = std::get_if<documentchange::AuthorDifference>(&change))
            authorNames_ = foldedNames(difference->removed + difference->added);
        else if (const auto *added = std::get_if<documentchange::AddedTags>(&change))
            tagIDs_ = QSet<ObjectID>(added->tags.begin(), added->tags.end());
    }

    // Notes those the document carries before the change, then after it.
    void note(const DBFileInfo &document, SettledLinks &into) const
    {
        noteOf(document.tags(), tagNames_, tagIDs_, into.tags);
        noteOf(document.authors(), authorNames_, {}, into.authors);
    }

private:
    template<typename Named>
    static void noteOf(const std::vector<Named *> &records, const QSet<QString> &names,
        const QSet<ObjectID> &identifiers, std::vector<ObjectID> &into)
    {
        for (const Named *record : records) {
            const ObjectID identifier = record->objectID();
            const bool named = identifiers.contains(identifier) || names.contains(folding::fold(record->name(), kFold));
            if (named && std::find(into.begin(), into.end(), identifier) == into.end())
                into.push_back(identifier);
        }
    }

    QSet<QString> tagNames_;
    QSet<QString> authorNames_;
    QSet<ObjectID> tagIDs_;
};

// The change applied on the road of changes of tags: what it did and what
// it settled, before and after, as the road takes it.
TagChangeRoad::Apply applierOf(const std::vector<DBFileInfo *> &documents, const DocumentChange &change)
{
    return [documents, change](ManagedObjectContext &context) {
        const Settled settles(change);
        std::vector<SettledLinks> settled(documents.size());
        for (size_t index = 0; index < documents.size(); ++index) {
            settled[index].document = documents[index]->objectID();
            settles.note(*documents[index], settled[index]);
        }
        ChangeApplier applier(documents, context);
        TagChangeApplied applied;
        applied.changed = std::visit(applier, change);
        for (size_t index = 0; index < documents.size(); ++index) {
            settles.note(*documents[index], settled[index]);
            if (!settled[index].tags.empty() || !settled[index].authors.empty())
                applied.settled.push_back(std::move(settled[index]));
        }
        for (const DBFileInfo *document : applier.retagged)
            applied.retagged.push_back(document->objectID());
        applied.newTags = applier.newTags;
        applied.newAuthors = applier.newAuthors;
        return applied;
    };
}

bool changesTags(const DocumentChange &change)
{
    return std::holds_alternative<documentchange::Tags>(change)
        || std::holds_alternative<documentchange::TagDifference>(change)
        || std::holds_alternative<documentchange::AddedTags>(change);
}

// Why a change was refused before its first step, in the user's words.
QString journalRefusal(const QString &error)
{
    return QStringLiteral("nothing was changed, as its journal could not be written beside the library; the disk "
                          "may be full, or the library's folder may not be writable (%1)")
        .arg(error);
}

std::vector<ObjectID> idsOf(const DocumentEdits::SteppedDocuments &documents)
{
    std::vector<ObjectID> ids;
    ids.reserve(documents.size());
    for (const auto &document : documents) {
        if (document)
            ids.push_back(document->objectID());
    }
    return ids;
}

// A change that is all or nothing, at once or in steps, on the road of
// changes of tags: of tags, or of authors, which no file carries.
bool takesTheRoad(const DocumentChange &change)
{
    return changesTags(change) || std::holds_alternative<documentchange::Authors>(change)
        || std::holds_alternative<documentchange::AuthorDifference>(change);
}

std::vector<ObjectID> idsOf(const std::vector<DBFileInfo *> &documents)
{
    std::vector<ObjectID> ids;
    ids.reserve(documents.size());
    for (const DBFileInfo *document : documents)
        ids.push_back(document->objectID());
    return ids;
}

// The names of a change that may make new tags.
QStringList namedTags(const DocumentChange &change)
{
    if (const auto *tags = std::get_if<documentchange::Tags>(&change))
        return tags->names;
    if (const auto *difference = std::get_if<documentchange::TagDifference>(&change))
        return difference->added;
    return {};
}

// Why the change may not make one of its new tags, before anything of it is
// applied: a name too long for a file is refused unless a live tag has it
// already (one made before the limit).
QString refusalOfNewTags(const DocumentChange &change)
{
    for (const QString &name : namedTags(change)) {
        const tagrule::Checked checked = tagrule::check(name);
        const QString problem = tagrule::lengthProblem(checked.tag);
        if (checked.verdict != tagrule::Verdict::Accepted || problem.isEmpty())
            continue;
        const RecordCount existing = DataBaseEngine::dataBaseEngine().countByObject(QStringLiteral("DBTag"),
            platform::objectstore::Predicate::parse(
                QStringLiteral("isTrash == NO && name ==[cd] %@"), {QVariant(checked.tag)}));
        if (!existing.ok() || existing.value == 0)
            return problem;
    }
    return {};
}

} // namespace

DocumentEdits::DocumentEdits()
    : road_([this](const std::vector<ObjectID> &documents) { return writer_.writeBatch(documents); })
    , stepOwner_(std::make_unique<QObject>())
{
}

// A slice of a change in steps; the first slice of a change of tags
// journals every document of the change, whole, as owed its tags.
DocumentEditResult DocumentEdits::applySlice(SteppedChange &change, const std::vector<DBFileInfo *> &slice)
{
    if (const auto *trash = std::get_if<documentchange::Trash>(&change.change); trash && !change.journaled) {
        if (const QString error = TrashChangeJournal::begin(idsOf(change.documents), trash->trashed); !error.isEmpty())
            return {false, journalRefusal(error)};
        change.journaled = true;
    }
    if (!takesTheRoad(change.change))
        return apply(slice, change.change);
    if (!change.tagSteps) {
        if (const QString refusal = refusalOfNewTags(change.change); !refusal.isEmpty())
            return {false, refusal};
        QString refusal;
        // Authors are owed to no file: only a change of tags names its documents as owed.
        const std::vector<ObjectID> owed
            = changesTags(change.change) ? idsOf(change.documents) : std::vector<ObjectID> {};
        change.tagSteps = road_.beginSteps(owed, &refusal, TagChangeRoad::Unfinished::TakenBackAtNextStart);
        if (!change.tagSteps)
            return {false, refusal};
    }
    if (change.tagSteps->step(slice, applierOf(slice, change.change)))
        return {};
    return {false, change.tagSteps->finish().error};
}

DocumentEdits::~DocumentEdits()
{
    changesInSteps -= int(stepped_.size());
}

bool DocumentEdits::isAnyApplyingSteps()
{
    return changesInSteps > 0;
}

void DocumentEdits::applyInSteps(SteppedDocuments documents, DocumentChange change,
    std::function<void(const DocumentEditResult &)> done, std::optional<std::chrono::nanoseconds> budget)
{
    // In the order of their keys, so each slice's save touches neighbouring
    // rows: a slice of scattered documents rewrites a page for nearly each.
    const auto key = [](const std::shared_ptr<DBFileInfo> &document) { return document ? document->primaryKey() : 0; };
    std::sort(documents.begin(), documents.end(), [&key](const auto &a, const auto &b) { return key(a) < key(b); });
    stepped_.push_back({std::move(documents), std::move(change), std::move(done), budget});
    ++changesInSteps;
    if (stepped_.size() == 1)
        applyNextSlice();
}

DocumentEdits::StepsProgress DocumentEdits::stepsProgress() const
{
    StepsProgress progress;
    for (const SteppedChange &change : stepped_) {
        progress.done += change.next;
        progress.total += change.documents.size();
    }
    return progress;
}

void DocumentEdits::finishSteps()
{
    if (stepped_.empty())
        return;
    // One save, and one wait for the disk, a change: slices of the window's
    // pace would each wait for theirs.
    finishing_ = true;
    while (!stepped_.empty())
        applyNextSlice();
    finishing_ = false;
    // The slices queued meanwhile have nothing left to do.
    stepOwner_ = std::make_unique<QObject>();
}

// The edits' own measure of a slice, scaled to the change's budget when it
// brings one.
size_t DocumentEdits::sliceSizeOf(const SteppedChange &change) const
{
    if (finishing_)
        return std::max<size_t>(change.documents.size() - change.next, 1);
    if (!change.budget || stepBudget_.count() <= 0)
        return sliceSize_;
    return std::max<size_t>(
        size_t(double(sliceSize_) * double(change.budget->count()) / double(stepBudget_.count())), 16);
}

void DocumentEdits::applyNextSlice()
{
    if (stepped_.empty())
        return;
    SteppedChange &current = stepped_.front();
    const size_t size = sliceSizeOf(current);
    const size_t end = std::min(current.documents.size(), current.next + size);
    std::vector<DBFileInfo *> slice;
    for (size_t index = current.next; index < end; ++index) {
        DBFileInfo *document = current.documents[index].get();
        // A document deleted since it was handed over is left alone.
        if (document && !document->isDeleted() && document->managedObjectContext())
            slice.push_back(document);
    }
    QElapsedTimer step;
    step.start();
    const DocumentEditResult result = applySlice(current, slice);
    const qint64 spent = std::max<qint64>(step.nsecsElapsed(), 1);
    if (end - current.next == size && !finishing_)
        sliceSize_
            = std::clamp<size_t>(size_t(double(size) * double(stepBudget_.count()) / double(spent)), 16, size_t(20000));
    current.next = end;
    current.result.changed = current.result.changed || result.changed;
    current.result.withoutFile.insert(
        current.result.withoutFile.end(), result.withoutFile.begin(), result.withoutFile.end());
    if (current.result.saveError.isEmpty())
        current.result.saveError = result.saveError;
    // A change of tags or authors is all or nothing: once refused, or taken back after
    // a failed step, none of its later steps is made; nor is a change whose
    // journal could not be written.
    const bool unjournaled = std::holds_alternative<documentchange::Trash>(current.change) && !current.journaled;
    if (!result.saved() && (takesTheRoad(current.change) || unjournaled))
        current.next = current.documents.size();
    if (current.next < current.documents.size()) {
        platform::dispatch::async(stepOwner_.get(), [this] { applyNextSlice(); });
        return;
    }
    endFrontChange();
}

void DocumentEdits::endFrontChange()
{
    SteppedChange &current = stepped_.front();
    if (current.tagSteps) {
        const TagChangeOutcome outcome = current.tagSteps->finish();
        current.result = {outcome.changed, outcome.error};
    }
    // A step that could not be saved stays in the context for the next save,
    // and in the journal for the next start.
    if (current.journaled && current.result.saved())
        TrashChangeJournal::settle();
    SteppedChange finished = std::move(current);
    stepped_.pop_front();
    --changesInSteps;
    if (!stepped_.empty())
        platform::dispatch::async(stepOwner_.get(), [this] { applyNextSlice(); });
    if (finished.done)
        finished.done(finished.result);
}

// A change refused before anything of it is applied (a new tag too long for
// a file, a journal that cannot be written) comes back unchanged, with the
// refusal, in the user's words, where a failed save puts its reason. A change
// of tags or authors takes the road of every change of tags, which takes
// back a change it cannot save; any other keeps its change for the next save.
DocumentEditResult DocumentEdits::apply(const std::vector<DBFileInfo *> &documents, const DocumentChange &change)
{
    DocumentEditResult result;
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context) {
        LogMessage(logTag, 0, QStringLiteral("no library database to change documents in"));
        return result;
    }
    if (const QString refusal = refusalOfNewTags(change); !refusal.isEmpty()) {
        result.saveError = refusal;
        return result;
    }
    std::vector<DBFileInfo *> present;
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(present),
        [](DBFileInfo *document) { return document != nullptr; });
    if (takesTheRoad(change)) {
        // Authors are owed to no file.
        const std::vector<ObjectID> owed = changesTags(change) ? idsOf(present) : std::vector<ObjectID> {};
        const TagChangeOutcome outcome = road_.change(owed, applierOf(present, change), present);
        return {outcome.changed, outcome.error};
    }
    ChangeApplier applier(present, *context);
    result.changed = std::visit(applier, change);
    result.withoutFile = std::move(applier.withoutFile);
    if (result.changed)
        result.saveError = TagChangeRoad::checkedSave(*context);
    return result;
}

DocumentEditResult DocumentEdits::apply(const std::vector<ObjectID> &documents, const DocumentChange &change)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    std::vector<std::shared_ptr<DBFileInfo>> kept;
    std::vector<DBFileInfo *> records;
    for (const ObjectID &identifier : documents) {
        if (auto record = context ? existing<DBFileInfo>(*context, identifier) : nullptr) {
            records.push_back(record.get());
            kept.push_back(std::move(record));
        }
    }
    return apply(records, change);
}

std::shared_ptr<FileTagBatch> DocumentEdits::rewriteFileTags(const std::vector<ObjectID> &documents)
{
    return writer_.writeBatch(documents);
}

DocumentEdits::FinishedTrashChanges DocumentEdits::finishUnfinishedTrashChanges()
{
    FinishedTrashChanges finished;
    const TrashChangeJournal::Left left = TrashChangeJournal::read();
    if (left.isEmpty())
        return finished;
    const ContextPtr context = QWContextHelper::defaultContext();
    // The documents still in the library, for the count the user is told.
    const auto present = [&context](const std::vector<ObjectID> &documents) {
        return size_t(std::count_if(documents.begin(), documents.end(), [&context](const ObjectID &identifier) {
            const auto record = context ? existing<DBFileInfo>(*context, identifier) : nullptr;
            return record && !record->isNeedDelete();
        }));
    };
    LogMessage(logTag, 1, QStringLiteral("finishing a Move to Trash or Put Back an earlier run left unfinished"));
    const DocumentEditResult trashed = apply(left.trashed, documentchange::Trash {true});
    const DocumentEditResult putBack = apply(left.putBack, documentchange::Trash {false});
    finished.error = trashed.saved() ? putBack.saveError : trashed.saveError;
    if (!finished.error.isEmpty())
        return finished;
    finished.trashed = present(left.trashed);
    finished.withoutFile = putBack.withoutFile.size();
    finished.putBack = present(left.putBack) - finished.withoutFile;
    TrashChangeJournal::settle();
    return finished;
}

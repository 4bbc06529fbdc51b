#include "database/TagChangeRoad.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "database/EarlierEdits.h"
#include "database/LibraryNotices.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/LineJournal.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <optional>

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ObjectID;

namespace {

const QString logTag = QStringLiteral("TagChangeRoad");
// The changes in steps begun and not finished; main thread only.
int stepsUnderWay = 0;

QString notSavedMessage(const QString &reason)
{
    return QStringLiteral("The change of tags could not be saved, so nothing was changed. "
                          "The disk may be full, or the library's folder may not be writable. (%1)")
        .arg(reason);
}

QString notTakenBackMessage(const QString &reason, bool atNextStart)
{
    const QString next
        = atNextStart ? QStringLiteral(" The change is taken back when the program starts next.") : QString();
    return QStringLiteral("The change of tags could not be saved whole, and what was saved of it could not be "
                          "taken back: some documents have the new tags, and their files follow them.%1 "
                          "The disk may be full, or the library's folder may not be writable. (%2)")
        .arg(next, reason);
}

// Each document's file once, however many steps retagged it.
std::shared_ptr<FileTagBatch> writeFiles(
    const TagChangeRoad::FileWrites &writes, const std::vector<ObjectID> &documents)
{
    if (!writes || documents.empty())
        return nullptr;
    std::vector<ObjectID> once;
    once.reserve(documents.size());
    QSet<ObjectID> seen;
    for (const ObjectID &document : documents) {
        if (!seen.contains(document)) {
            seen.insert(document);
            once.push_back(document);
        }
    }
    return writes(once);
}

void append(std::vector<ObjectID> &to, const std::vector<ObjectID> &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Gives the document exactly the tags of those identifiers that are still
// in the context: what a journal of the older kind, which kept the whole
// set a document carried, takes back.
void giveTags(DBFileInfo &document, const std::vector<ObjectID> &tags, ManagedObjectContext &context)
{
    for (DBTag *tag : document.tags())
        document.removeTagsObject(tag);
    for (const ObjectID &tagID : tags) {
        if (const auto tag = recordCast<DBTag>(context.existingObjectWithID(tagID)))
            document.addTagsObject(tag.get());
    }
}

std::vector<ObjectID> tagIDsOf(const DBFileInfo &document)
{
    std::vector<ObjectID> carried;
    for (const DBTag *tag : document.tags())
        carried.push_back(tag->objectID());
    return carried;
}

// Those of `from` that `other` lacks.
std::vector<ObjectID> without(const std::vector<ObjectID> &from, const std::vector<ObjectID> &other)
{
    std::vector<ObjectID> left;
    std::copy_if(from.begin(), from.end(), std::back_inserter(left),
        [&other](const ObjectID &tag) { return std::find(other.begin(), other.end(), tag) == other.end(); });
    return left;
}

// What one step of a change did to one document's tags.
struct TagDifference {
    ObjectID document;
    std::vector<ObjectID> added;
    std::vector<ObjectID> removed;
};

// The differences a change made, in the order its steps made them. Taking
// them back undoes only those, newest first: a tag the user gave or took
// away since, by another change of the same documents, stays as it is.
struct ChangeDifferences {
    std::vector<TagDifference> steps;

    void merge(ChangeDifferences &&other)
    {
        steps.insert(
            steps.end(), std::make_move_iterator(other.steps.begin()), std::make_move_iterator(other.steps.end()));
    }

    void undo(ManagedObjectContext &context) const
    {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(step->document));
            if (!document)
                continue;
            for (const auto &tag : tagsOf(step->added, context))
                document->removeTagsObject(tag.get());
            // A tag the user put in the trash since stays out of the document.
            const std::vector<DBTag *> carried = document->tags();
            for (const auto &tag : tagsOf(step->removed, context)) {
                if (!tag->isTrash() && std::find(carried.begin(), carried.end(), tag.get()) == carried.end())
                    document->addTagsObject(tag.get());
            }
        }
    }

    // Each document once, in the order first changed.
    std::vector<ObjectID> documents() const
    {
        std::vector<ObjectID> once;
        QSet<QString> seen;
        for (const TagDifference &step : steps) {
            if (!seen.contains(step.document.uriString())) {
                seen.insert(step.document.uriString());
                once.push_back(step.document);
            }
        }
        return once;
    }

private:
    static std::vector<std::shared_ptr<DBTag>> tagsOf(const std::vector<ObjectID> &tags, ManagedObjectContext &context)
    {
        std::vector<std::shared_ptr<DBTag>> found;
        for (const ObjectID &identifier : tags) {
            if (auto tag = recordCast<DBTag>(context.existingObjectWithID(identifier)); tag && !tag->isDeleted())
                found.push_back(std::move(tag));
        }
        return found;
    }
};

// The tags the documents of a step carry before it, for the difference the
// step makes.
class CarriedTags {
public:
    explicit CarriedTags(const std::vector<DBFileInfo *> &documents)
    {
        for (const DBFileInfo *document : documents) {
            if (document)
                before_.emplace_back(document, tagIDsOf(*document));
        }
    }

    // What the step did to each document it changed.
    ChangeDifferences differencesNow() const
    {
        ChangeDifferences made;
        for (const auto &[document, before] : before_) {
            const std::vector<ObjectID> now = tagIDsOf(*document);
            TagDifference difference {document->objectID(), without(now, before), without(before, now)};
            if (!difference.added.empty() || !difference.removed.empty())
                made.steps.push_back(std::move(difference));
        }
        return made;
    }

private:
    std::vector<std::pair<const DBFileInfo *, std::vector<ObjectID>>> before_;
};

// The lines of the take-back journal: "added <document URI> <tag URI>..."
// and "removed <document URI> <tag URI>..." for what a step did to a
// document, "tag <URI>" for a tag the change made (a URI holds no space). A
// journal of the older kind holds "document <URI> <tag URI>...", the whole
// set the document carried before the change.
const QString kAddedLine = QStringLiteral("added");
const QString kRemovedLine = QStringLiteral("removed");
const QString kDocumentLine = QStringLiteral("document");
const QString kTagLine = QStringLiteral("tag");

QString lineOf(const QString &kind, const ObjectID &document, const std::vector<ObjectID> &tags)
{
    QStringList line {kind, document.uriString()};
    for (const ObjectID &tag : tags)
        line.append(tag.uriString());
    return line.join(QLatin1Char(' '));
}

QStringList takeBackLines(const ChangeDifferences &differences, const std::vector<ObjectID> &newTags)
{
    QStringList lines;
    for (const TagDifference &step : differences.steps) {
        if (!step.added.empty())
            lines.append(lineOf(kAddedLine, step.document, step.added));
        if (!step.removed.empty())
            lines.append(lineOf(kRemovedLine, step.document, step.removed));
    }
    for (const ObjectID &tag : newTags)
        lines.append(kTagLine + QLatin1Char(' ') + tag.uriString());
    return lines;
}

ObjectID objectOfURI(const QString &uri)
{
    return QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
}

std::vector<ObjectID> objectsOfURIs(const QStringList &uris)
{
    std::vector<ObjectID> objects;
    for (const QString &uri : uris) {
        if (const ObjectID object = objectOfURI(uri); !object.isNull())
            objects.push_back(object);
    }
    return objects;
}

// What the journal's lines take back. Of the older kind of line, the first
// of a document names the oldest of its tags, which a later change's line
// must not undo.
struct LeftChange {
    QHash<QString, std::vector<ObjectID>> former; // by document URI
    std::vector<ObjectID> formerOrder;
    ChangeDifferences differences;
    std::vector<ObjectID> newTags;

    static LeftChange of(const QStringList &lines)
    {
        LeftChange left;
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const ObjectID first = objectOfURI(words.value(1));
            if (first.isNull())
                continue;
            const QString &kind = words.first();
            if (kind == kTagLine)
                left.newTags.push_back(first);
            else if (kind == kAddedLine)
                left.differences.steps.push_back({first, objectsOfURIs(words.mid(2)), {}});
            else if (kind == kRemovedLine)
                left.differences.steps.push_back({first, {}, objectsOfURIs(words.mid(2))});
            else if (kind == kDocumentLine && !left.former.contains(first.uriString())) {
                left.former.insert(first.uriString(), objectsOfURIs(words.mid(2)));
                left.formerOrder.push_back(first);
            }
        }
        return left;
    }

    std::vector<ObjectID> documents() const
    {
        std::vector<ObjectID> all = formerOrder;
        for (const ObjectID &document : differences.documents()) {
            if (!former.contains(document.uriString()))
                all.push_back(document);
        }
        return all;
    }

    void takeBack(ManagedObjectContext &context) const
    {
        differences.undo(context);
        for (const ObjectID &identifier : formerOrder) {
            if (const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(identifier)))
                giveTags(*document, former.value(identifier.uriString()), context);
        }
    }
};

// The tags a change made go once no document carries them.
void dropUnusedTags(const std::vector<ObjectID> &tags, ManagedObjectContext &context)
{
    for (const ObjectID &identifier : tags) {
        const auto tag = recordCast<DBTag>(context.existingObjectWithID(identifier));
        if (tag && tag->fileInfos().empty())
            context.deleteObject(tag.get());
    }
}

} // namespace

// What the saved steps did to each document's tags, kept for taking them
// back.
struct TagChangeRoad::Steps::Before : ChangeDifferences { };

// What an unfinished change in steps is to take back, written beside the
// library ahead of each step's save. The lines an earlier change left (its
// take-back could not be saved) stay until a take-back of theirs is saved.
struct TagChangeRoad::Steps::Journal {
    platform::LineJournal file {TagChangeRoad::takeBackJournalPath(DBHelper::libraryFolder())};
    std::optional<QStringList> left;

    // Empty when written; else why not.
    QString note(const ChangeDifferences &differences, const std::vector<ObjectID> &newTags)
    {
        const QStringList lines = takeBackLines(differences, newTags);
        if (lines.isEmpty())
            return {};
        QString error;
        if (!left)
            left = platform::LineJournal::read(file.path(), &error);
        if (FileTagWriter::journalRefusedForTesting())
            return QStringLiteral("cannot write the journal: refused for the test");
        // On the disk before the step's save can be: after a power cut the
        // next start must know of every step the library kept.
        if (!file.append(lines, &error) || !file.sync(&error))
            return error.isEmpty() ? QStringLiteral("cannot write the journal") : error;
        return {};
    }

    // The change is whole, stored or taken back.
    void settle()
    {
        if (!left)
            return;
        QString error;
        if (!(left->isEmpty() ? file.clear(&error) : file.replace(*left, &error)))
            LogMessage(logTag, 0, QStringLiteral("cannot settle the journal of changes to take back: %@"), error);
        left.reset();
    }
};

QString TagChangeRoad::checkedSave(ManagedObjectContext &context)
{
    QString error;
    if (context.save(&error))
        return {};
    if (error.isEmpty())
        error = QStringLiteral("the library database refused the save");
    LogMessage(logTag, 0, QStringLiteral("cannot save a change of documents: %@"), error);
    return error;
}

TagChangeRoad::TagChangeRoad(FileWrites writes)
    : writes_(std::move(writes))
{
}

QString TagChangeRoad::takeBackJournalPath(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.tag-takeback-journal");
}

TagChangeRoad::Steps::Steps(FileWrites writes, Unfinished unfinished)
    : writes_(std::move(writes))
    , journal_(unfinished == Unfinished::TakenBackAtNextStart ? std::make_unique<Journal>() : nullptr)
    , before_(std::make_unique<Before>())
{
    ++stepsUnderWay;
}

TagChangeRoad::Steps::~Steps()
{
    if (!finished_)
        --stepsUnderWay;
}

bool TagChangeRoad::Steps::isAnyUnderWay()
{
    return stepsUnderWay > 0;
}

std::unique_ptr<TagChangeRoad::Steps> TagChangeRoad::beginSteps(
    const ObjectIDs &owed, QString *refusal, Unfinished unfinished)
{
    std::unique_ptr<Steps> steps(new Steps(writes_, unfinished));
    steps->owed_ = this->owe(owed);
    steps->owedDocuments_ = owed;
    if (!steps->owed_.refusal().isEmpty()) {
        if (refusal)
            *refusal = steps->owed_.refusal();
        return nullptr;
    }
    return steps;
}

OwedFileTags TagChangeRoad::owe(const ObjectIDs &documents) const
{
    // Nothing is owed while no writer takes the files: they keep their tags.
    return writes_ ? FileTagWriter::owe(documents) : OwedFileTags();
}

bool TagChangeRoad::Steps::step(const std::vector<DBFileInfo *> &documents, const Apply &apply)
{
    if (failed() || finished_)
        return false;
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context) {
        outcome_.error = QStringLiteral("The library database is not open, so nothing was changed.");
        return false;
    }
    const CarriedTags carried(documents);
    const EarlierEdits earlier(*context);
    TagChangeApplied applied = apply(*context);
    if (!applied.changed) {
        append(newTags_, applied.newTags);
        return true;
    }
    // Written down before the step's save, kept once it is saved.
    ChangeDifferences noted = carried.differencesNow();
    QString error = journal_ ? journal_->note(noted, applied.newTags) : QString();
    if (error.isEmpty())
        error = TagChangeRoad::checkedSave(*context);
    if (!error.isEmpty()) {
        takeBack(earlier, error);
        return false;
    }
    before_->merge(std::move(noted));
    outcome_.changed = true;
    append(retagged_, applied.retagged);
    append(newTags_, applied.newTags);
    return true;
}

// The documents of the steps saved before the failed one take back the tags
// they had, and the tags the change made go. When that cannot be saved
// either, the journal keeps the take-back for the next start.
void TagChangeRoad::Steps::takeBack(const EarlierEdits &edits, const QString &reason)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    edits.keepOnly(*context);
    outcome_.error = notSavedMessage(reason);
    if (retagged_.empty() && newTags_.empty()) {
        if (journal_)
            journal_->settle();
        return;
    }
    before_->undo(*context);
    dropUnusedTags(newTags_, *context);
    if (context->hasChanges()) {
        if (const QString error = TagChangeRoad::checkedSave(*context); !error.isEmpty()) {
            edits.keepOnly(*context);
            outcome_.error = notTakenBackMessage(reason, journal_ != nullptr);
            return;
        }
    }
    if (journal_)
        journal_->settle();
    outcome_.changed = false;
    retagged_.clear();
}

TagChangeOutcome TagChangeRoad::Steps::finish()
{
    if (finished_)
        return outcome_;
    finished_ = true;
    --stepsUnderWay;
    librarynotice::TagChange notice;
    if (failed()) {
        // What the window showed of the change is read again; the files
        // saved with new tags that could not be taken back follow them.
        notice.documents = owedDocuments_;
        notice.stored = false;
        if (!retagged_.empty())
            outcome_.files = writeFiles(writes_, retagged_);
    } else {
        if (journal_)
            journal_->settle();
        outcome_.files = writeFiles(writes_, retagged_);
        notice.documents = retagged_;
        notice.newTags = newTags_;
    }
    owed_ = OwedFileTags();
    if (outcome_.changed || !notice.stored || !notice.newTags.empty())
        librarynotice::postTagChange(notice);
    return outcome_;
}

TagChangeOutcome TagChangeRoad::change(const ObjectIDs &owed, const Apply &apply)
{
    QString refusal;
    const std::unique_ptr<Steps> steps = beginSteps(owed, &refusal);
    if (!steps)
        return {false, refusal, nullptr};
    // One step has nothing before it to take back.
    steps->step({}, apply);
    return steps->finish();
}

TagChangeOutcome TagChangeRoad::takeBackUnfinished()
{
    platform::LineJournal journal(takeBackJournalPath(DBHelper::libraryFolder()));
    QString error;
    const QStringList lines = platform::LineJournal::read(journal.path(), &error);
    if (!error.isEmpty())
        LogMessage(logTag, 0, QStringLiteral("cannot read the journal of changes to take back: %@"), error);
    if (lines.isEmpty())
        return {};
    const LeftChange left = LeftChange::of(lines);
    const std::vector<ObjectID> documents = left.documents();
    LogMessage(logTag, 1, QStringLiteral("taking back a change of tags an earlier run left unfinished (%d documents)"),
        int(documents.size()));
    TagChangeOutcome outcome = change(documents, [&left, &documents](ManagedObjectContext &context) {
        left.takeBack(context);
        dropUnusedTags(left.newTags, context);
        return TagChangeApplied {true, documents, {}};
    });
    outcome.documents = documents.size();
    if (outcome.ok() && !journal.clear(&error))
        LogMessage(logTag, 0, QStringLiteral("cannot settle the journal of changes to take back: %@"), error);
    return outcome;
}

std::shared_ptr<FileTagBatch> TagChangeRoad::handOver(const TagChangeApplied &applied, OwedFileTags owed)
{
    std::shared_ptr<FileTagBatch> files = writeFiles(writes_, applied.retagged);
    owed = OwedFileTags();
    if (applied.changed || !applied.newTags.empty())
        librarynotice::postTagChange({applied.retagged, applied.newTags, true});
    return files;
}

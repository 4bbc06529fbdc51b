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
// in the context.
void giveTags(DBFileInfo &document, const std::vector<ObjectID> &tags, ManagedObjectContext &context)
{
    for (DBTag *tag : document.tags())
        document.removeTagsObject(tag);
    for (const ObjectID &tagID : tags) {
        if (const auto tag = recordCast<DBTag>(context.existingObjectWithID(tagID)))
            document.addTagsObject(tag.get());
    }
}

// The tags documents carried before a change touched them, each document
// noted once.
struct FormerTags {
    QHash<QString, std::vector<ObjectID>> tags; // by document URI
    std::vector<ObjectID> order;

    void note(const DBFileInfo &document)
    {
        const QString uri = document.objectID().uriString();
        if (tags.contains(uri))
            return;
        std::vector<ObjectID> carried;
        for (const DBTag *tag : document.tags())
            carried.push_back(tag->objectID());
        tags.insert(uri, std::move(carried));
        order.push_back(document.objectID());
    }

    void merge(FormerTags &&other)
    {
        tags.insert(other.tags);
        append(order, other.order);
    }

    // Each noted document still in the context takes its former tags back.
    void giveBack(ManagedObjectContext &context) const
    {
        for (const ObjectID &identifier : order) {
            if (const auto document = recordCast<DBFileInfo>(context.existingObjectWithID(identifier)))
                giveTags(*document, tags.value(identifier.uriString()), context);
        }
    }
};

// The lines of the take-back journal: "document <URI> <tag URI>..." for the
// tags a document carried before the change, "tag <URI>" for a tag it made
// (a URI holds no space).
const QString kDocumentLine = QStringLiteral("document");
const QString kTagLine = QStringLiteral("tag");

QStringList takeBackLines(const FormerTags &former, const std::vector<ObjectID> &newTags)
{
    QStringList lines;
    for (const ObjectID &document : former.order) {
        QStringList line {kDocumentLine, document.uriString()};
        for (const ObjectID &tag : former.tags.value(document.uriString()))
            line.append(tag.uriString());
        lines.append(line.join(QLatin1Char(' ')));
    }
    for (const ObjectID &tag : newTags)
        lines.append(kTagLine + QLatin1Char(' ') + tag.uriString());
    return lines;
}

ObjectID objectOfURI(const QString &uri)
{
    return QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(uri));
}

// What the journal's lines take back: the first line of a document names
// the oldest of its tags, which a later change's line must not undo.
struct LeftChange {
    FormerTags former;
    std::vector<ObjectID> newTags;

    static LeftChange of(const QStringList &lines)
    {
        LeftChange left;
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const ObjectID first = objectOfURI(words.value(1));
            if (first.isNull())
                continue;
            if (words.first() == kTagLine) {
                left.newTags.push_back(first);
            } else if (words.first() == kDocumentLine && !left.former.tags.contains(first.uriString())) {
                std::vector<ObjectID> tags;
                for (const QString &uri : words.mid(2)) {
                    if (const ObjectID tag = objectOfURI(uri); !tag.isNull())
                        tags.push_back(tag);
                }
                left.former.tags.insert(first.uriString(), std::move(tags));
                left.former.order.push_back(first);
            }
        }
        return left;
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

// The tags each document carried before its first step, kept for taking the
// steps back.
struct TagChangeRoad::Steps::Before : FormerTags { };

// What an unfinished change in steps is to take back, written beside the
// library ahead of each step's save. The lines an earlier change left (its
// take-back could not be saved) stay until a take-back of theirs is saved.
struct TagChangeRoad::Steps::Journal {
    platform::LineJournal file {TagChangeRoad::takeBackJournalPath(DBHelper::libraryFolder())};
    std::optional<QStringList> left;

    // Empty when written; else why not.
    QString note(const FormerTags &former, const std::vector<ObjectID> &newTags)
    {
        const QStringList lines = takeBackLines(former, newTags);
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
}

TagChangeRoad::Steps::~Steps() = default;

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
    // Noted before the step, kept once it is saved.
    Before noted;
    for (const DBFileInfo *document : documents) {
        if (document && !before_->tags.contains(document->objectID().uriString()))
            noted.note(*document);
    }
    const EarlierEdits earlier(*context);
    TagChangeApplied applied = apply(*context);
    if (!applied.changed) {
        append(newTags_, applied.newTags);
        return true;
    }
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
    before_->giveBack(*context);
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
    LogMessage(logTag, 1, QStringLiteral("taking back a change of tags an earlier run left unfinished (%d documents)"),
        int(left.former.order.size()));
    const TagChangeOutcome outcome = change(left.former.order, [&left](ManagedObjectContext &context) {
        left.former.giveBack(context);
        dropUnusedTags(left.newTags, context);
        return TagChangeApplied {true, left.former.order, {}};
    });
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

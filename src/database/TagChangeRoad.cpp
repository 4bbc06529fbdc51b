#include "database/TagChangeRoad.h"

#include "database/DBRecords.h"
#include "database/LibraryNotices.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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

QString notTakenBackMessage(const QString &reason)
{
    return QStringLiteral("The change of tags could not be saved whole, and what was saved of it could not be "
                          "taken back: some documents have the new tags, and their files follow them. "
                          "The disk may be full, or the library's folder may not be writable. (%1)")
        .arg(reason);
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

} // namespace

// The tags each document carried before its first step, kept for taking the
// steps back.
struct TagChangeRoad::Steps::Before {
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

    void merge(Before &&other)
    {
        tags.insert(other.tags);
        append(order, other.order);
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

TagChangeRoad::Steps::Steps(FileWrites writes)
    : writes_(std::move(writes))
    , before_(std::make_unique<Before>())
{
}

TagChangeRoad::Steps::~Steps() = default;

std::unique_ptr<TagChangeRoad::Steps> TagChangeRoad::beginSteps(const ObjectIDs &owed, QString *refusal)
{
    std::unique_ptr<Steps> steps(new Steps(writes_));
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
    TagChangeApplied applied = apply(*context);
    append(newTags_, applied.newTags);
    if (!applied.changed)
        return true;
    if (const QString error = TagChangeRoad::checkedSave(*context); !error.isEmpty()) {
        takeBack(error);
        return false;
    }
    before_->merge(std::move(noted));
    outcome_.changed = true;
    append(retagged_, applied.retagged);
    return true;
}

// The failed step's changes are dropped; the documents of the steps saved
// before it take back the tags they had, and the tags the change made go.
void TagChangeRoad::Steps::takeBack(const QString &reason)
{
    const ContextPtr context = QWContextHelper::defaultContext();
    context->rollback();
    outcome_.error = notSavedMessage(reason);
    if (retagged_.empty() && newTags_.empty())
        return;
    for (const ObjectID &identifier : before_->order) {
        const auto document = recordCast<DBFileInfo>(context->existingObjectWithID(identifier));
        if (!document)
            continue;
        for (DBTag *tag : document->tags())
            document->removeTagsObject(tag);
        for (const ObjectID &tagID : before_->tags.value(identifier.uriString())) {
            if (const auto tag = recordCast<DBTag>(context->existingObjectWithID(tagID)))
                document->addTagsObject(tag.get());
        }
    }
    for (const ObjectID &identifier : newTags_) {
        const auto tag = recordCast<DBTag>(context->existingObjectWithID(identifier));
        if (tag && tag->fileInfos().empty())
            context->deleteObject(tag.get());
    }
    if (!context->hasChanges())
        return;
    if (const QString error = TagChangeRoad::checkedSave(*context); !error.isEmpty()) {
        context->rollback();
        outcome_.error = notTakenBackMessage(reason);
        return;
    }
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

std::shared_ptr<FileTagBatch> TagChangeRoad::handOver(const TagChangeApplied &applied, OwedFileTags owed)
{
    std::shared_ptr<FileTagBatch> files = writeFiles(writes_, applied.retagged);
    owed = OwedFileTags();
    if (applied.changed || !applied.newTags.empty())
        librarynotice::postTagChange({applied.retagged, applied.newTags, true});
    return files;
}

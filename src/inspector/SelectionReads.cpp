/*
 * Reads, for a range of items, the stored values the inspector shows, in two phases. start picks
 * the range's documents that belong to the main context. It plans a stored read-ahead for their
 * metadata and, as the shared values ask, for folder, tags and authors. The plans are then read
 * either at once or on a global queue, which afterwards posts whenRead to the main queue. take
 * turns the read rows into one ReadDocument for each place in the range, and hands the documents
 * the reads could not answer to the database engine or the context. of finds a result by item
 * index.
 */
#include "inspector/SelectionReads.h"

#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <atomic>
#include <unordered_map>

using platform::objectstore::EntityLayout;
using platform::objectstore::ManagedObject;
using platform::objectstore::ManagedObjectContext;
using platform::objectstore::Snapshot;
using ReadAhead = std::shared_ptr<ManagedObjectContext::StoredReadAhead>;

namespace {

// The slots of the shared metadata values in one entity's rows.
class MetadataSlots {
public:
    // Slots are looked up once per entity and cached, and a row of another entity triggers a new
    // lookup. A missing attribute has slot −1 and yields an empty QVariant, which converts to 0 or
    // an empty string.
    inspector::SharedMetadata of(const Snapshot &row)
    {
        if (row.entity != entity_)
            lookUp(row.entity);
        const auto value = [&](int slot) { return slot >= 0 ? row.values.value(size_t(slot)) : QVariant(); };
        return {value(fileSize_).toLongLong(), int(value(rate_).toLongLong()), int(value(label_).toLongLong()),
            value(comment_).toString()};
    }

private:
    void lookUp(const EntityLayout *entity)
    {
        entity_ = entity;
        fileSize_ = entity->attribute(QStringLiteral("fileSize"));
        rate_ = entity->attribute(QStringLiteral("rate"));
        label_ = entity->attribute(QStringLiteral("label"));
        comment_ = entity->attribute(QStringLiteral("comment"));
    }

    const EntityLayout *entity_ = nullptr;
    int fileSize_ = -1;
    int rate_ = -1;
    int label_ = -1;
    int comment_ = -1;
};

// The documents of the run the main context can read, by their place in it.
struct Documents {
    std::vector<ManagedObject *> records;
    std::vector<size_t> places;
};

// records and places stay parallel, and a place is the offset from `from`. Null items, safe-box
// items, items without data and items of another context are left out. For example, items 10 to 14
// with 12 in the safe box give places 0, 1, 3 and 4.
Documents documentsOf(const std::vector<QWItemDataPtr> &items, size_t from, size_t to, const ManagedObjectContext *main)
{
    Documents documents;
    documents.records.reserve(to - from);
    documents.places.reserve(to - from);
    for (size_t index = from; index < to; ++index) {
        const QWItemDataPtr &item = items[index];
        if (item && !item->isSafeBoxItem() && item->data() && item->data()->managedObjectContext() == main) {
            documents.records.push_back(item->data().get());
            documents.places.push_back(index - from);
        }
    }
    return documents;
}

std::vector<DBFileInfo *> asDocuments(const std::vector<ManagedObject *> &records)
{
    std::vector<DBFileInfo *> documents;
    documents.reserve(records.size());
    for (ManagedObject *record : records)
        documents.push_back(static_cast<DBFileInfo *>(record));
    return documents;
}

void takeMetadata(ManagedObjectContext &main, const Documents &documents, const ReadAhead &ahead,
    std::vector<inspector::ReadDocument> &read)
{
    const ManagedObjectContext::StoredTargets stored
        = main.storedToOneTargets(documents.records, QStringLiteral("metadata"), ahead);
    MetadataSlots metadataSlots;
    std::vector<ManagedObject *> asked;
    for (size_t i = 0; i < documents.records.size(); ++i) {
        // rowOf runs parallel to records. kAskObject means the stored read cannot answer for that
        // record. Any other negative row means there is no metadata, so the document is marked
        // read with default values.
        const int row = stored.rowOf[i];
        if (row == ManagedObjectContext::StoredTargets::kAskObject) {
            asked.push_back(documents.records[i]);
            continue;
        }
        inspector::ReadDocument &document = read[documents.places[i]];
        document.metadataRead = true;
        if (row >= 0)
            document.metadata = metadataSlots.of(stored.row(row));
    }
    // Documents the stored read could not answer keep metadataRead false and are read by the
    // engine.
    if (!asked.empty())
        DataBaseEngine::dataBaseEngine().readMetadataOf(asDocuments(asked));
}

void takeFolders(ManagedObjectContext &main, const Documents &documents, const ReadAhead &ahead,
    std::vector<inspector::ReadDocument> &read)
{
    const ManagedObjectContext::StoredTargets stored
        = main.storedToOneTargets(documents.records, QStringLiteral("node"), ahead);
    for (size_t i = 0; i < documents.records.size(); ++i) {
        const int row = stored.rowOf[i];
        // The record answers for a collection the main context holds.
        if (row == ManagedObjectContext::StoredTargets::kAskObject)
            continue;
        // Unlike the asked case, a document with no folder row is still marked read, with an empty
        // title.
        inspector::ReadDocument &document = read[documents.places[i]];
        document.folderRead = true;
        if (row < 0)
            continue;
        const Snapshot &folder = stored.row(row);
        // The title slot is looked up in each folder row's own entity.
        const int title = folder.entity->attribute(QStringLiteral("title"));
        document.folderTitle = title >= 0 ? folder.values.value(size_t(title)).toString() : QString();
    }
}

// The name of a member that is a record of its kind and not in the trash.
template<typename Named> std::optional<QString> liveName(ManagedObject *member)
{
    // A member of another type, or one in the trash, gives no name.
    const auto *named = dynamic_cast<const Named *>(member);
    return named && !named->isTrash() ? std::optional<QString>(named->name()) : std::nullopt;
}

template<typename Named>
void takeNames(ManagedObjectContext &main, const Documents &documents, const QString &relation, const ReadAhead &ahead,
    std::optional<QStringList> inspector::ReadDocument::*names, std::vector<inspector::ReadDocument> &read)
{
    const std::vector<std::optional<std::vector<ManagedObject *>>> stored
        = main.storedToManyMembers(documents.records, relation, ahead);
    // Few names are shared by many documents: each is read once.
    std::unordered_map<ManagedObject *, std::optional<QString>> nameOf;
    std::vector<ManagedObject *> asked;
    for (size_t i = 0; i < documents.records.size(); ++i) {
        if (!stored[i]) {
            asked.push_back(documents.records[i]);
            continue;
        }
        // emplace makes an empty list even when no member has a live name. An empty list thus
        // means "read, none", while nullopt means "not read".
        QStringList &list = (read[documents.places[i]].*names).emplace();
        list.reserve(qsizetype(stored[i]->size()));
        for (ManagedObject *member : *stored[i]) {
            auto found = nameOf.find(member);
            // Results are cached by member pointer, including members that give no name.
            if (found == nameOf.end())
                found = nameOf.emplace(member, liveName<Named>(member)).first;
            if (found->second)
                list.append(*found->second);
        }
    }
    if (!asked.empty())
        main.readToManyAhead(asked, relation);
}

} // namespace

// The reads of one run: planned on the main thread, read on a worker.
struct SelectionReads::Planned {
    ReadAhead metadata;
    ReadAhead folders;
    ReadAhead tags;
    ReadAhead authors;
    // Set by whichever thread runs readAll and read by isRead, so it is atomic.
    std::atomic<bool> read = false;

    void readAll()
    {
        // Reads that were not planned are null and are skipped.
        for (const ReadAhead &ahead : {metadata, folders, tags, authors}) {
            if (ahead)
                ahead->read();
        }
        // Set only after every planned read has finished.
        read = true;
    }
};

void SelectionReads::start(const std::vector<QWItemDataPtr> &items, size_t from, size_t to,
    const inspector::SharedValues &shared, bool atOnce, std::function<void()> whenRead)
{
    from_ = from;
    to_ = to;
    // A new plan replaces the last one. The worker's lambda holds its own reference, so a plan
    // outlives being replaced or reset while it is read.
    planned_ = std::make_shared<Planned>();
    ManagedObjectContext *main = DataBaseEngine::dataBaseEngine().context().get();
    const Documents documents = main ? documentsOf(items, from, to, main) : Documents();
    if (!documents.records.empty()) {
        planned_->metadata = main->planStoredRead(documents.records, QStringLiteral("metadata"));
        if (shared.wantsFolder())
            planned_->folders = main->planStoredRead(documents.records, QStringLiteral("node"));
        if (shared.wantsTags())
            planned_->tags = main->planStoredRead(documents.records, QStringLiteral("tags"));
        if (shared.wantsAuthors())
            planned_->authors = main->planStoredRead(documents.records, QStringLiteral("authors"));
    }
    // With atOnce the reads run on the calling thread and whenRead is not called.
    if (atOnce) {
        planned_->readAll();
        return;
    }
    platform::dispatch::globalQueue()->async([planned = planned_, whenRead = std::move(whenRead)] {
        planned->readAll();
        platform::dispatch::mainQueue()->async(whenRead);
    });
}

bool SelectionReads::isRead() const
{
    return planned_ && planned_->read;
}

void SelectionReads::take(const std::vector<QWItemDataPtr> &items)
{
    // Every place starts as a default ReadDocument. Items left out by documentsOf stay that way.
    read_.assign(to_ - from_, {});
    ManagedObjectContext *main = DataBaseEngine::dataBaseEngine().context().get();
    const Documents documents = main ? documentsOf(items, from_, to_, main) : Documents();
    if (documents.records.empty())
        return;
    takeMetadata(*main, documents, planned_->metadata, read_);
    if (planned_->folders)
        takeFolders(*main, documents, planned_->folders, read_);
    if (planned_->tags) {
        takeNames<DBTag>(
            *main, documents, QStringLiteral("tags"), planned_->tags, &inspector::ReadDocument::tags, read_);
    }
    if (planned_->authors) {
        takeNames<DBAuthor>(
            *main, documents, QStringLiteral("authors"), planned_->authors, &inspector::ReadDocument::authors, read_);
    }
    // Dropping the plan makes isRead false until the next start. take needs a plan from start.
    planned_.reset();
}

const inspector::ReadDocument *SelectionReads::of(size_t index) const
{
    // With from_ = 10 and five results, index 12 gives &read_[2], while 9 and 15 give nullptr. The
    // subtraction runs only after index ≥ from_, so it cannot wrap.
    return index >= from_ && index - from_ < read_.size() ? &read_[index - from_] : nullptr;
}

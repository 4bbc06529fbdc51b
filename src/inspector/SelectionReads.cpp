#include "inspector/SelectionReads.h"

#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <unordered_map>

using platform::objectstore::EntityLayout;
using platform::objectstore::ManagedObject;
using platform::objectstore::ManagedObjectContext;
using platform::objectstore::Snapshot;

namespace {

// The slots of the shared metadata values in one entity's rows.
class MetadataSlots {
public:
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

void readMetadata(ManagedObjectContext &main, const Documents &documents, std::vector<inspector::ReadDocument> &read)
{
    const ManagedObjectContext::StoredTargets stored
        = main.storedToOneTargets(documents.records, QStringLiteral("metadata"));
    MetadataSlots metadataSlots;
    std::vector<ManagedObject *> asked;
    for (size_t i = 0; i < documents.records.size(); ++i) {
        const int row = stored.rowOf[i];
        if (row == ManagedObjectContext::StoredTargets::kAskObject) {
            asked.push_back(documents.records[i]);
            continue;
        }
        inspector::ReadDocument &document = read[documents.places[i]];
        document.metadataRead = true;
        if (row >= 0)
            document.metadata = metadataSlots.of(stored.rows[size_t(row)]);
    }
    if (!asked.empty())
        DataBaseEngine::dataBaseEngine().readMetadataOf(asDocuments(asked));
}

// The name of a member that is a record of its kind and not in the trash.
template<typename Named> std::optional<QString> liveName(ManagedObject *member)
{
    const auto *named = dynamic_cast<const Named *>(member);
    return named && !named->isTrash() ? std::optional<QString>(named->name()) : std::nullopt;
}

template<typename Named>
void readNames(ManagedObjectContext &main, const Documents &documents, const QString &relation,
    std::optional<QStringList> inspector::ReadDocument::*names, std::vector<inspector::ReadDocument> &read)
{
    const std::vector<std::optional<std::vector<ManagedObject *>>> stored
        = main.storedToManyMembers(documents.records, relation);
    // Few names are shared by many documents: each is read once.
    std::unordered_map<ManagedObject *, std::optional<QString>> nameOf;
    std::vector<ManagedObject *> asked;
    for (size_t i = 0; i < documents.records.size(); ++i) {
        if (!stored[i]) {
            asked.push_back(documents.records[i]);
            continue;
        }
        QStringList &list = (read[documents.places[i]].*names).emplace();
        list.reserve(qsizetype(stored[i]->size()));
        for (ManagedObject *member : *stored[i]) {
            auto found = nameOf.find(member);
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

void SelectionReads::read(
    const std::vector<QWItemDataPtr> &items, size_t from, size_t to, const inspector::SharedValues &shared)
{
    from_ = from;
    read_.assign(to - from, {});
    ManagedObjectContext *main = DataBaseEngine::dataBaseEngine().context().get();
    if (!main)
        return;
    const Documents documents = documentsOf(items, from, to, main);
    if (documents.records.empty())
        return;
    readMetadata(*main, documents, read_);
    if (shared.wantsTags())
        readNames<DBTag>(*main, documents, QStringLiteral("tags"), &inspector::ReadDocument::tags, read_);
    if (shared.wantsAuthors())
        readNames<DBAuthor>(*main, documents, QStringLiteral("authors"), &inspector::ReadDocument::authors, read_);
}

const inspector::ReadDocument *SelectionReads::of(size_t index) const
{
    return index >= from_ && index - from_ < read_.size() ? &read_[index - from_] : nullptr;
}

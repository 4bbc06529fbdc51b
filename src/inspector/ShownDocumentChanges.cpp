#include "inspector/ShownDocumentChanges.h"

#include "database/DBRecords.h"
#include "database/DataBaseEngine.h"

#include <algorithm>

namespace {

const QString kDocument = QStringLiteral("DBFileInfo");
const QString kMetadata = QStringLiteral("DBFileInfoMetadata");

} // namespace

void ShownDocumentChanges::show(const std::vector<QWItemDataPtr> &items)
{
    items_ = items;
    keys_.reset();
}

bool ShownDocumentChanges::shows(qint64 documentKey)
{
    if (!keys_) {
        keys_.emplace();
        keys_->reserve(qsizetype(items_.size()));
        for (const QWItemDataPtr &item : items_) {
            if (item && item->data())
                keys_->insert(item->data()->primaryKey());
        }
    }
    return keys_->contains(documentKey);
}

bool ShownDocumentChanges::changedBy(const platform::objectstore::ChangeSet &changes)
{
    if (items_.empty() || changes.isEmpty())
        return false;
    using namespace platform::objectstore;
    const std::shared_ptr<ManagedObjectContext> main = DataBaseEngine::dataBaseEngine().context();
    // The main context holds what it saved itself: a metadata record leads
    // to its document without a read. Other contexts' metadata is not
    // followed, as that would read the store record by record.
    const bool fromMain = main && changes.context == main.get();
    const auto changed = [&](const ObjectID &identifier) {
        if (identifier.entity == kDocument)
            return shows(identifier.primaryKey);
        if (!fromMain || identifier.entity != kMetadata)
            return false;
        const auto metadata = recordCast<DBFileInfoMetadata>(main->existingObjectWithID(identifier));
        const DBFileInfo *document = metadata ? metadata->fileInfo() : nullptr;
        return document && shows(document->primaryKey());
    };
    // A deleted document leaves the selection, which the window shows anew.
    return std::any_of(changes.updated.begin(), changes.updated.end(), changed);
}

/*
 * Records which objects a context has inserted, updated or deleted, and the tags each live
 * document among them carries, so that later unsaved changes can be undone while these stay.
 * keepOnly deletes records inserted since, refreshes those changed since, then gives each recorded
 * document back its recorded tags. With nothing recorded, keepOnly rolls back the whole context.
 */
#include "database/EarlierEdits.h"

#include "database/DBRecords.h"
#include "platform/objectstore/ManagedObjectContext.h"

using platform::objectstore::ManagedObjectContext;
using platform::objectstore::ManagedObjectPtr;

EarlierEdits::EarlierEdits(ManagedObjectContext &context)
{
    for (const auto &objects : {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()}) {
        for (const ManagedObjectPtr &object : objects) {
            objects_.insert(object.get());
            const auto *document = dynamic_cast<const DBFileInfo *>(object.get());
            // A deleted document still counts among the earlier objects, but it has no tags to
            // carry.
            if (!document || document->isDeleted())
                continue;
            DocumentTags carried {object, {}};
            // Tags are held by shared pointer, so they can be linked again in keepOnly.
            for (DBTag *tag : document->tags())
                carried.tags.push_back(tag->shared_from_this());
            documents_.push_back(std::move(carried));
        }
    }
}

void EarlierEdits::keepOnly(ManagedObjectContext &context) const
{
    if (objects_.empty()) {
        context.rollback();
        return;
    }
    // A record made since goes first: its going touches the records it links.
    for (const ManagedObjectPtr &object : context.insertedObjects()) {
        if (!objects_.contains(object.get()))
            context.deleteObject(object.get());
    }
    for (const auto &objects : {context.updatedObjects(), context.deletedObjects()}) {
        for (const ManagedObjectPtr &object : objects) {
            if (!objects_.contains(object.get()))
                context.refreshObject(object.get(), false);
        }
    }
    for (const DocumentTags &carried : documents_) {
        auto *document = static_cast<DBFileInfo *>(carried.document.get());
        // The current links are cleared first, so tags added since are dropped.
        for (DBTag *tag : document->tags())
            document->removeTagsObject(tag);
        for (const ManagedObjectPtr &tag : carried.tags) {
            // A tag deleted since is not linked again.
            if (!tag->isDeleted())
                document->addTagsObject(static_cast<DBTag *>(tag.get()));
        }
    }
}

/*
 * Turns dropped text into tag object IDs. Each comma-separated part is parsed as a strict URI and
 * mapped to an object ID. A part is kept only if the default context holds a non-trashed tag with
 * that ID. Without a default context the result is empty.
 */
#include "browser/ItemTagging.h"

#include "database/DBRecords.h"
#include "database/QWCoreDataAction.h"

#include <QUrl>

#include <algorithm>

using platform::objectstore::ObjectID;

namespace itemtags {

std::vector<ObjectID> tagsFromDropText(const QString &text)
{
    std::vector<ObjectID> tags;
    const ContextPtr context = QWContextHelper::defaultContext();
    if (!context)
        return tags;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QUrl uri(part.trimmed(), QUrl::StrictMode);
        if (!uri.isValid())
            continue;
        const ObjectID identifier = QWStoreHelper::managedObjectIDForURIRepresentation(uri);
        if (identifier.isNull())
            continue;
        auto tag = std::dynamic_pointer_cast<DBTag>(context->existingObjectWithID(identifier));
        // The linear search keeps only the first occurrence of each tag, so text naming tags a, b,
        // a gives a then b.
        if (tag && !tag->isTrash() && std::find(tags.begin(), tags.end(), identifier) == tags.end())
            tags.push_back(identifier);
    }
    return tags;
}

} // namespace itemtags

#include "database/LibraryNotices.h"

#include "platform/foundation/NotificationCenter.h"

#include <QVariantList>

using platform::objectstore::ObjectID;

namespace librarynotice {

void postNewTags(const std::vector<ObjectID> &tags)
{
    if (tags.empty())
        return;
    QVariantList identifiers;
    for (const ObjectID &tag : tags)
        identifiers.append(QVariant::fromValue(tag));
    platform::NotificationCenter::defaultCenter().postOnMainQueue(kNewTagNotification, identifiers);
}

} // namespace librarynotice

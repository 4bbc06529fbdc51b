#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <vector>

// The notifications by which changes of the library's documents and tags
// reach the windows that count and list them.
namespace librarynotice {

inline const QString kNewTagNotification = QStringLiteral("NewTagNotification");
// Posted when a side-bar row that may be a favourite changes or goes away.
inline const QString kFavoriteNodeChange = QStringLiteral("FavoriteNodeChange");
inline const QString kRefreshItemCountNotification = QStringLiteral("RefreshItemCountNotification");
// The object of "RefreshItemCountNotification" that recounts the tags.
inline const QString kTagCounts = QStringLiteral("Tags");

// Posts "NewTagNotification" with the new tags' identifiers on the main
// queue, when there are any.
void postNewTags(const std::vector<platform::objectstore::ObjectID> &tags);

} // namespace librarynotice

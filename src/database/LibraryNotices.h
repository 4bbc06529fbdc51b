#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <QVariant>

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

// Posted once after every change of tags, stored or not, by the one road
// they all take (TagChangeRoad): the grid, the inspector and the side bars
// follow it rather than the command that made the change.
inline const QString kTagChangeNotification = QStringLiteral("TagChangeNotification");

// What "TagChangeNotification" says: the documents whose tags changed (or,
// when the change was not stored, may have shown a change and are to be
// read again from the library), the tags it made, and whether it is stored.
struct TagChange {
    std::vector<platform::objectstore::ObjectID> documents;
    std::vector<platform::objectstore::ObjectID> newTags;
    bool stored = true;
};
// Posts "TagChangeNotification": at once on the main thread, else queued
// there.
void postTagChange(const TagChange &change);
// The change a "TagChangeNotification" carries.
TagChange tagChangeOf(const QVariant &object);

// Posts "NewTagNotification" with the new tags' identifiers on the main
// queue, when there are any.
void postNewTags(const std::vector<platform::objectstore::ObjectID> &tags);

} // namespace librarynotice

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class DBFileInfo;
class DBTag;

// Tags given to documents from the browser: names typed in the tag editor
// and tags dragged from the side bar onto items.
namespace itemtags {

inline const QString kRefreshItemCountNotification = QStringLiteral("RefreshItemCountNotification");

// Whether two tag names are the same tag: equal once case and diacritics
// are folded, with no wildcards ("*" names only the tag "*").
bool sameTagName(const QString &a, const QString &b);

// What setting names on a record did.
struct NameChange {
    bool changed = false;
    std::vector<std::shared_ptr<DBTag>> created;
};

// Gives the record exactly the tags `names`: each name takes the record's
// own tag of that name, else a live tag of the library, else a new tag. An
// unchanged list (the current names in plain order) changes nothing.
NameChange setTagNames(DBFileInfo &record, const QStringList &names);

// setTagNames, then, after a change, saves the library, writes the names
// into the file and announces new tags; the item counts are always asked to
// refresh. True when the record changed.
bool updateTagObjectToFileInfo(const QStringList &names, DBFileInfo &record);

// The live tags of this library that the dropped text names: object-ID
// URIs separated by ","; parts naming nothing of this library (another
// store, a deleted or trashed tag, not a URI at all) are skipped.
std::vector<std::shared_ptr<DBTag>> tagsFromDropText(const QString &text);

// Adds the tags the record lacks and writes the file's tags; true when
// something was added.
bool addTags(DBFileInfo &record, const std::vector<std::shared_ptr<DBTag>> &tags);

// Saves the library and asks the tag counts to refresh, after a drop.
void finishTagDrop();

} // namespace itemtags

#pragma once

#include "database/DBRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWNode;

// Which documents the chosen rows of the second side bar show: live ones
// only, each once however many of the chosen rows hold it.
namespace subsidebardocuments {

using Documents = std::vector<std::shared_ptr<DBFileInfo>>;
// The documents of a smart folder's saved rules.
using SmartFolderSearch = std::function<Documents(const DBNode &smartFolder)>;

// A tag, "Untagged", a tag group, a folder or collection with its whole
// subtree, "Uncategorized", a smart folder through `search` (none without),
// a node carrying documents; nothing for null and any other row.
Documents documentsOfNode(const QWNode *node, const SmartFolderSearch &search = {});
// The documents of several tags (groups give their tags).
Documents documentsOfNodes(const QList<QWNode *> &nodes);
// Whether the rows' documents hold the document: one of the rows' tags (a
// group gives its tags) is among its tags, or, for "Untagged", it has none.
// A document in the trash or gone is held by none.
bool showsDocument(const QList<QWNode *> &rows, const DBFileInfo &document);
// The tags' names joined by " & ".
QString titleOfNodes(const QList<QWNode *> &nodes);

} // namespace subsidebardocuments

#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>
#include <QStringList>

// Brings a merged PDF into the library as a new document: the file moves
// into today's folder with a preview as its thumbnail, and the record is
// inserted as an import inserts one, with its content-index entry, so the
// content index reaches it. A file that cannot be moved writes nothing and
// is removed.
namespace mergeddocument {

// The file in the library, ready for its record; `error` says why not.
struct Placed {
    QString relativePath;
    QString thumbPath;
    QString absolutePath;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Off the main thread: the preview is made by the helper process.
Placed placeInLibrary(const QString &mergedPath);
// Takes a placed file and its thumbnail out of the library again.
void discard(const Placed &placed);
// Main thread: inserts and saves the record filed under `node` (may be
// null) with the tags named, gives its file those tags on the road of every
// change of tags, and has the side bars recount; the new document, null
// when the save failed or the tags could not be journaled first.
platform::objectstore::ObjectID insertRecord(
    const Placed &placed, const platform::objectstore::ObjectID &node, const QStringList &tagNames, QString *error);

} // namespace mergeddocument

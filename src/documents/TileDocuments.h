#pragma once

#include "documents/DocumentSections.h"

#include <QList>
#include <QVariant>

// The documents behind a tile of the date, flag, kind and author boards,
// as the document view shows them once the tile is opened.
namespace tiledocuments {

// A date or flag tile's dictionary carries its documents under "Items";
// those moved to the Trash since the tile was drawn are left out.
QList<QWBrowserItemPtr> ofItemsTile(const QVariantMap &tile);
// The documents out of the Trash whose extension is one of the kind's,
// whatever its case; none for a kind without extensions.
QList<QWBrowserItemPtr> ofKind(int kindID);
// The author's documents, those in the Trash too, but not those whose files
// are gone (marked for deletion).
QList<QWBrowserItemPtr> ofAuthor(const DBAuthorPtr &author);
// By the click notice that opened the tile; none for another notice.
QList<QWBrowserItemPtr> ofNotice(const QString &name, const QVariant &object);

} // namespace tiledocuments

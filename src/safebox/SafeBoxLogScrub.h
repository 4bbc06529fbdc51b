#pragma once

#include "browserdata/QWItemData.h"
#include "logger/LogScrub.h"

#include <QList>
#include <QStringList>

// What a document moved into the SafeBox leaves of itself in the program's
// log: what names it there, for the move to take its lines out.
namespace safeboxlog {

// The texts that name the moved documents in a line of the log: every
// whole path each has gone by (its file in the library, its stored path,
// its original and the source it was handed or imported from), also as a
// file URL writes them. The move and its journal both take them from here,
// with the document's earlier names (withEarlierNames).
QStringList namesOf(const QList<QWItemDataPtr> &moved);

// `names` of the library document `document` (its URI), with every path its
// file had in the library before (renamed by the program or in a watched
// folder), which only the ties of files to documents know, written as
// namesOf writes paths. Waits for the ties' read: never on the interface
// thread.
QStringList withEarlierNames(QStringList names, const QString &document);

// The titles the moved documents are spoken of by in the log.
QStringList titlesOf(const QList<QWItemDataPtr> &moved);

// The lines of the log about one of the moved documents: those naming its
// path whole, and those speaking of it by its title.
LogRecordNames linesAbout(const QList<QWItemDataPtr> &moved);

} // namespace safeboxlog

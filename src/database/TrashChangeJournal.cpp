/*
 * Writes, clears and reads the line journal beside the library that names the documents of a Move
 * to Trash or Put Back made in steps. begin() appends one line per document and syncs it before
 * the first step's save, settle() empties the file once the change is saved whole, and read()
 * turns what a cut-off run left back into documents sorted by where they last went.
 */
#include "database/TrashChangeJournal.h"

#include "database/DBHelper.h"
#include "database/QWCoreDataAction.h"
#include "logger/Logger.h"
#include "platform/foundation/LineJournal.h"

#include <QHash>
#include <QUrl>

using platform::objectstore::ObjectID;

namespace {

const QString logTag = QStringLiteral("TrashChangeJournal");
// A line is "trash <document URI>" or "putback <document URI>" (a URI holds
// no space).
const QString kTrashedLine = QStringLiteral("trash");
const QString kPutBackLine = QStringLiteral("putback");

QString pathNow()
{
    // Resolved on each call, so it follows whatever library folder is current.
    return TrashChangeJournal::path(DBHelper::libraryFolder());
}

} // namespace

QString TrashChangeJournal::begin(const ObjectIDs &documents, bool trashed)
{
    QStringList lines;
    lines.reserve(qsizetype(documents.size()));
    const QString kind = (trashed ? kTrashedLine : kPutBackLine) + QLatin1Char(' ');
    for (const ObjectID &document : documents)
        lines.append(kind + document.uriString());
    // No documents: nothing is written and the change counts as journaled.
    if (lines.isEmpty())
        return {};
    // On the disk before the first step's save can be.
    return platform::LineJournal(pathNow()).appendAndSync(lines);
}

void TrashChangeJournal::settle()
{
    platform::LineJournal file(pathNow());
    QString error;
    if (!file.clear(&error))
        LogMessage(logTag, 0, QStringLiteral("cannot settle the journal of Move to Trash and Put Back: %@"), error);
}

TrashChangeJournal::Left TrashChangeJournal::read()
{
    QString error;
    const QStringList lines = platform::LineJournal::read(pathNow(), &error);
    // A read failure is only logged; the lines read, possibly none, are still used.
    if (!error.isEmpty())
        LogMessage(logTag, 0, QStringLiteral("cannot read the journal of Move to Trash and Put Back: %@"), error);
    QHash<QString, bool> trashedOf;
    ObjectIDs order;
    for (const QString &line : lines) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const ObjectID document
            = QWStoreHelper::managedObjectIDForURIRepresentation(QUrl(line.section(QLatin1Char(' '), 1)));
        // Lines with an unknown kind or a URI naming no object, such as a torn last line, are
        // skipped.
        if (document.isNull() || (kind != kTrashedLine && kind != kPutBackLine))
            continue;
        // Order follows first appearance, while insert() keeps the latest kind: "trash A",
        // "putback B", "putback A" gives A then B, both put back.
        if (!trashedOf.contains(document.uriString()))
            order.push_back(document);
        trashedOf.insert(document.uriString(), kind == kTrashedLine);
    }
    Left left;
    for (const ObjectID &document : order)
        (trashedOf.value(document.uriString()) ? left.trashed : left.putBack).push_back(document);
    return left;
}

QString TrashChangeJournal::path(const QString &libraryFolder)
{
    return libraryFolder + QStringLiteral("/.trash-change-journal");
}

#include "safebox/SafeBoxLogScrub.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "metadata/FileMetaBackup.h"

#include <QUrl>

namespace safeboxlog {

namespace {

// A path as written in a line, and as its file URL writes it. Its file's
// name alone is not enough: another file anywhere may have it ("Invoice
// 2026.pdf" ends with "2026.pdf"), or a folder of every library path
// ("Documents").
void addPath(QStringList &names, const QString &path)
{
    if (path.isEmpty())
        return;
    names << path;
    const QString encoded = QUrl::fromLocalFile(path).path(QUrl::FullyEncoded);
    if (encoded != path)
        names << encoded;
}

const DBFileInfo *recordOf(const QWItemDataPtr &item)
{
    return item ? item->data().get() : nullptr;
}

// Every path the document has gone by: its file in the library (whatever
// name the program gave it since), the path the record stores, and the
// file it was made from, which the lines of its import and of its handing
// to the program ("File handed to ...") name.
QStringList pathsOf(const DBFileInfo &record)
{
    const DBFileInfoMetadata *metadata = record.metadata();
    return {DBHelper::CombinFileAbsolutePath(&record), record.path(), record.original(),
        metadata ? metadata->from() : QString()};
}

} // namespace

QStringList namesOf(const QList<QWItemDataPtr> &moved)
{
    QStringList names;
    for (const QWItemDataPtr &item : moved) {
        if (const DBFileInfo *record = recordOf(item))
            for (const QString &path : pathsOf(*record))
                addPath(names, path);
    }
    names.removeDuplicates();
    return names;
}

QStringList withEarlierNames(QStringList names, const QString &document)
{
    for (const QString &path : FileMetaBackup::pathsOfDocument(document))
        addPath(names, path);
    names.removeDuplicates();
    return names;
}

QStringList titlesOf(const QList<QWItemDataPtr> &moved)
{
    QStringList titles;
    for (const QWItemDataPtr &item : moved)
        if (const DBFileInfo *record = recordOf(item))
            titles << record->title();
    return titles;
}

LogRecordNames linesAbout(const QList<QWItemDataPtr> &moved)
{
    return LogRecordNames(namesOf(moved), titlesOf(moved));
}

} // namespace safeboxlog

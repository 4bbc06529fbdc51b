#include "safebox/SafeBoxLogScrub.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"

#include <QFileInfo>
#include <QUrl>

namespace safeboxlog {

namespace {

// A path as written in a line, and as its file URL writes it.
void addPath(QStringList &names, const QString &path)
{
    if (path.isEmpty())
        return;
    names << path << QFileInfo(path).fileName();
    const QString encoded = QUrl::fromLocalFile(path).path(QUrl::FullyEncoded);
    if (encoded != path)
        names << encoded;
}

const DBFileInfo *recordOf(const QWItemDataPtr &item)
{
    return item ? item->data().get() : nullptr;
}

} // namespace

QStringList namesOf(const QList<QWItemDataPtr> &moved)
{
    QStringList names;
    for (const QWItemDataPtr &item : moved) {
        if (const DBFileInfo *record = recordOf(item))
            for (const QString &path : {DBHelper::CombinFileAbsolutePath(record), record->path(), record->original()})
                addPath(names, path);
    }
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

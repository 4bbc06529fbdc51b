#include "safebox/SafeBoxLogScrub.h"

#include "database/DBHelper.h"
#include "database/DBRecords.h"
#include "logger/LogScrub.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"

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

} // namespace

QStringList namesOf(const QList<QWItemDataPtr> &moved)
{
    QStringList names;
    for (const QWItemDataPtr &item : moved) {
        const DBFileInfo *record = item ? item->data().get() : nullptr;
        if (!record)
            continue;
        names << record->title();
        for (const QString &path : {DBHelper::CombinFileAbsolutePath(record), record->path(), record->original()})
            addPath(names, path);
    }
    names.removeDuplicates();
    return names;
}

void forgetInLog(const QList<QWItemDataPtr> &moved)
{
    const QStringList names = namesOf(moved);
    if (names.isEmpty())
        return;
    platform::dispatch::async(platform::dispatch::globalQueue(platform::dispatch::Priority::Background), [names] {
        QString error;
        if (!LoggerScrubRecords(nullptr, LogRecordNames(names), &error))
            LogMessage(QStringLiteral("SafeBox"), 0,
                QStringLiteral("The log still holds lines about documents moved into the SafeBox: %@"), error);
    });
}

} // namespace safeboxlog

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// Whether the database file at `path`, or a file SQLite keeps beside it,
// holds `bytes` anywhere in its raw contents: what a reader of the disk
// would find, whatever the database says it holds.
inline bool databaseFilesHold(const QString &path, const QByteArray &bytes)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile file(path + QLatin1String(suffix));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace testsupport

#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QStringList>
#include <QVariantMap>

inline const QString FileMetaBackupSingleFileDoneNote = QStringLiteral("FileMetaBackupSingleFileDoneNote");

// Writes the backups of every tagged file the library knows into one file, or
// restores the files from such a file; posts its result when done.
class FileMetaBackupOperation : public platform::Operation {
public:
    QString singleFile;
    QStringList keysToSearch;
    QVariantMap returnDict;
    bool writeFile = false;

    void writeSingleFile();
    void readSingleFile();
    // Posts "FileMetaBackupSingleFileDoneNote" with the result on the main thread.
    void doneTheJob();

protected:
    void main() override;
};

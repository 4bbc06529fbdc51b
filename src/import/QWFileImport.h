#pragma once

#include "database/DataBaseEngine.h"
#include "import/QWFileImportFilter.h"
#include "platform/foundation/OperationQueue.h"

#include <QList>
#include <QVariantMap>

#include <functional>

// Imports the dropped files, and those inside dropped folders, flat into the
// library: preview, metadata, thumbnail and a checked copy per file, then
// one save of all records; reports its stages as "FileImportNotification".
class QWFileImport : public platform::Operation {
public:
    QWFileImport(const QVariantMap &options, std::function<void()> completionBlock);

    bool hasFolder() const { return hasFolder_; }
    void setHasFolder(bool hasFolder) { hasFolder_ = hasFolder; }
    static void postNotificationByOptions(const QVariantMap &status);

protected:
    void main() override;

private:
    // Whether the file loop was ended by a roll-back.
    bool importFiles();
    void startSave();
    void refuseImported(const QString &reason);
    void deleteImported();
    QVariantMap finishedStatus() const;

    const QVariantMap options_;
    const QStringList filePaths_;
    const bool isDeleteSourceFile_;
    bool hasFolder_ = false;
    QStringList importDataList_;
    QList<ImportRecord> insertRecords_;
    QWFileImportFilter fileImportFilter_;
    int successCount_ = 0;
    QVariant newNode_;
    // The sources whose records the tags' journal refused, and why.
    QStringList refusedFiles_;
    QString refusal_;
};

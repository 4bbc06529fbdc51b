#pragma once

#include "database/DataBaseEngine.h"
#include "import/QWFileImportFilter.h"
#include "platform/foundation/OperationQueue.h"

#include <QVariantMap>

#include <functional>
#include <memory>

class ImportFilePipeline;

// Imports dropped folders keeping their structure: every folder becomes a
// folder node holding the documents that lay directly in it. Shares the
// flat import's options, state and stages.
class QWFileFolderImport : public platform::Operation {
public:
    QWFileFolderImport(const QVariantMap &options, std::function<void()> completionBlock);
    ~QWFileFolderImport() override;

    static void postNotificationByOptions(const QVariantMap &status);

protected:
    void main() override;

private:
    QWFileSysytemItemPtr createNewFolderContent(const QWFileSysytemItem &dropped);
    // The state at a check point; false when the walk must stop.
    bool mayGoOn();
    void startSave();
    void deleteImported(const QWFileSysytemItem &item);
    void removeSources(const QWFileSysytemItem &item);
    // What a save gathers over the whole tree.
    struct Saved {
        std::vector<platform::objectstore::ObjectID> &newTags;
        std::shared_ptr<DBRecent> &recent;
        std::vector<std::shared_ptr<DBFileInfo>> &documents;
    };
    void saveItem(
        QWFileSysytemItem &item, DBNode *parent, platform::objectstore::ManagedObjectContext &context, Saved saved);
    QVariantMap finishedStatus(bool rolledBack) const;

    const QVariantMap options_;
    const QStringList filePaths_;
    const bool isDeleteSourceFile_;
    bool isNeedDelete_ = false;
    bool stopTaking_ = false;
    QWFileImportFilter fileImportFilter_;
    QWFileSysytemItemPtr rootFileSystemItem_;
    std::unique_ptr<ImportFilePipeline> pipeline_;
    int currentIndex_ = 0;
    int successCount_ = 0;
    QVariant newNode_;
    // Why the tags' journal refused the records; the dropped folders are
    // then reported as not imported.
    QString refusal_;
};

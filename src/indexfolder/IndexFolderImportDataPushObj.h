#pragma once

#include "indexfolder/IndexFolderChanges.h"
#include "platform/foundation/OperationQueue.h"

#include <QVariantMap>

#include <memory>

class IndexFolderContentIndex;

// Applies one chunk of a watched folder's changes to the library and to the
// watched-folder store: new files are read in place and inserted as indexed
// documents, gone ones trashed and flagged for deletion, renamed ones moved,
// edited ones given their new preview, size and dates.
class IndexFolderImportDataPushObj : public platform::Operation {
public:
    // `recent`: the batch record of this sync, under which new documents are listed.
    IndexFolderImportDataPushObj(IndexFolderAnalyticsChunk chunk, platform::objectstore::ObjectID recent,
        std::shared_ptr<IndexFolderContentIndex> contentIndex);

protected:
    void main() override;

private:
    void saveFolders();
    // The new thumbnail of each edited file read, by its path: empty when it
    // has none now.
    QHash<QString, QString> renewThumbnails();
    void updateLibrary(const QHash<QString, QString> &thumbnails);
    QList<QVariantMap> insertNewFiles();
    void updateStore(const QList<QVariantMap> &inserted);

    IndexFolderAnalyticsChunk chunk_;
    platform::objectstore::ObjectID recent_;
    std::shared_ptr<IndexFolderContentIndex> contentIndex_;
    std::vector<SnapshotFile> insertedFiles_; // parallel to what insertNewFiles returns
};

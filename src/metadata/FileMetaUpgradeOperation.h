#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QStringList>

// Copies tags kept only under the earlier tag key of the files the library
// knows to the current key.
class FileMetaUpgradeOperation : public platform::Operation {
public:
    QString mdQueryString;
    QString keyToSet;

    void upgradeTagsOnItem(const QString &path);
    void progressUpradeQuery(const QStringList &results, const QStringList &changedItems);
    // Files the query found since it first ran; after the first 101 calls
    // of the process the calls are ignored, so a query that keeps reporting
    // cannot keep the upgrade writing.
    void updatedUpradeQuery(const QStringList &addedItems);
    // Calls of updatedUpradeQuery so far in this process.
    static int updateCallCount();

protected:
    void main() override;

private:
    bool shouldStop() const;
};

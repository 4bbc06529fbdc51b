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

protected:
    void main() override;

private:
    bool shouldStop() const;
};

#pragma once

#include <QVariantMap>

// What the watched folders ask of the content index: a wake after each
// sync action, and requests such as a "Rebuild" of a document whose file was
// edited or renamed. The content index implements it.
class IndexFolderContentIndex {
public:
    virtual ~IndexFolderContentIndex() = default;
    // Index every document still waiting; returns at once.
    virtual void buildNeedIndexItem() = 0;
    // Queues one request ("Type", "ID", "Path", "URI", "SKID"); returns at once.
    virtual void addRecord(const QVariantMap &request) = 0;
};

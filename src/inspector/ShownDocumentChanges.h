#pragma once

#include "browserdata/QWItemData.h"
#include "platform/objectstore/ChangeSet.h"

#include <QSet>

#include <optional>
#include <vector>

// Tells whether a save of the library changed a document the inspector
// shows: its record (title, tags, authors, folder) or, for a save of the
// main context, where every window's edits are made, its metadata (rating,
// colour label, dates, description).
class ShownDocumentChanges {
public:
    void show(const std::vector<QWItemDataPtr> &items);
    bool changedBy(const platform::objectstore::ChangeSet &changes);

private:
    bool shows(qint64 documentKey);

    std::vector<QWItemDataPtr> items_;
    // The shown documents' keys, gathered at the first save after a show.
    std::optional<QSet<qint64>> keys_;
};

#pragma once

#include "browser/QWItemData.h"
#include "inspector/InspectorValues.h"

#include <vector>

// The shared values of a run of selected documents, read together ahead of
// gathering them. What the main context holds no version of is read from
// the store without making a record per document, since a large selection
// is looked at once; the rest is read through the documents' records, so
// that their unsaved changes show.
class SelectionReads {
public:
    // Reads items [from, to); names only while `shared` still wants them.
    void read(const std::vector<QWItemDataPtr> &items, size_t from, size_t to, const inspector::SharedValues &shared);
    // What was read of the item at `index` of those items; null for nothing.
    const inspector::ReadDocument *of(size_t index) const;

private:
    size_t from_ = 0;
    std::vector<inspector::ReadDocument> read_;
};

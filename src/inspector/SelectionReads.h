#pragma once

#include "browserdata/QWItemData.h"
#include "inspector/InspectorValues.h"

#include <functional>
#include <memory>
#include <vector>

// The shared values of a run of selected documents, read together ahead of
// gathering them. What the main context holds no version of is read from
// the store on a worker thread, without making a record per document, since
// a large selection is looked at once; the rest is read through the
// documents' records when the run is taken, so that unsaved changes show.
class SelectionReads {
public:
    // Plans the reads of items [from, to) (names only where wanted) and
    // reads them on a worker, then queues `whenRead` on the main thread; or,
    // `atOnce`, reads them here and queues nothing.
    void start(const std::vector<QWItemDataPtr> &items, size_t from, size_t to, const inspector::SharedValues &shared,
        bool atOnce, std::function<void()> whenRead);
    bool isRead() const;
    // Makes what was read, and what the records hold for the rest, into
    // each document's values; on the main thread, once read.
    void take(const std::vector<QWItemDataPtr> &items);
    size_t end() const { return to_; }
    // What was taken of the item at `index` of those items; null for nothing.
    const inspector::ReadDocument *of(size_t index) const;

private:
    struct Planned;

    size_t from_ = 0;
    size_t to_ = 0;
    std::shared_ptr<Planned> planned_;
    std::vector<inspector::ReadDocument> read_;
};

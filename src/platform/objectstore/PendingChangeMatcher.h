#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ObjectRegistry.h"

#include <QString>

#include <vector>

namespace platform::objectstore {

// Keeps the records of a query's window: `offset` skipped, at most `limit`
// (when positive) kept.
template<typename Container> void applyWindow(Container &items, int offset, int limit)
{
    const auto start = std::min<qsizetype>(qsizetype(items.size()), std::max(offset, 0));
    items.erase(items.begin(), items.begin() + start);
    if (limit > 0 && qsizetype(items.size()) > limit)
        items.resize(limit);
}

// Answers a context's fetches and counts as they will be after its next
// save: what the level below returns, without the records this context
// changed or deleted, plus its changed records that match, judged in memory.
class PendingChangeMatcher {
public:
    // `context` owns the matcher and reads the level below and relationships
    // for it; `registry` is the context's.
    PendingChangeMatcher(ManagedObjectContext &context, ObjectRegistry &registry);
    PendingChangeMatcher(const PendingChangeMatcher &) = delete;
    PendingChangeMatcher &operator=(const PendingChangeMatcher &) = delete;

    bool fetchObjects(const RecordQuery &query, std::vector<ManagedObject *> &out, QString *error);
    // Rows with only the entity and key filled in.
    bool fetchKeys(const RecordQuery &query, std::vector<Snapshot> &out, QString *error);
    // Counts every record the query matches, ignoring its window and order.
    bool count(const RecordQuery &query, qint64 &count, QString *error);
    bool countGroups(
        const RecordQuery &query, const QString &groupKey, std::vector<GroupCount> &groups, QString *error);

private:
    std::vector<ManagedObject *> pendingFor(const RecordQuery &query);
    std::vector<ManagedObject *> ownersThrough(ManagedObject *changed, const std::vector<const RelationLayout *> &hops);
    bool ownerIsNewHere(const RecordQuery &query) const;
    bool matches(ManagedObject *object, const RecordQuery &query);
    // The level below without the rows the pending objects replace; the
    // caller lays the pending objects that still match over what it returns.
    bool belowFetchExceptPending(const RecordQuery &query, const std::vector<ManagedObject *> &pending, bool keysOnly,
        std::vector<Snapshot> &rows, QString *error);

    ManagedObjectContext &context_;
    ObjectRegistry &registry_;
};

} // namespace platform::objectstore

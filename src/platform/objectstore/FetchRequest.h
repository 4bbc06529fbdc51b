#pragma once

#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/SortDescriptor.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace platform::objectstore {

class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

enum class FetchResultType { ManagedObject, ObjectID, Count, Dictionary };

// What to fetch: an entity (with its sub-entities), an optional predicate,
// an order, a window and the form of the results.
struct FetchRequest {
    QString entityName;
    PredicatePtr predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0; // 0: no limit
    int fetchOffset = 0;
    FetchResultType resultType = FetchResultType::ManagedObject;
    QStringList propertiesToFetch; // Dictionary results: keys or key paths; none: every attribute
    bool returnsDistinctResults = false;

    static FetchRequest fetchRequestWithEntityName(const QString &entityName)
    {
        FetchRequest request;
        request.entityName = entityName;
        return request;
    }
};

// The answer to a fetch request; which member is filled follows the
// request's result type. `error` is empty on success.
struct FetchResult {
    std::vector<ManagedObjectPtr> objects;
    std::vector<ObjectID> objectIDs;
    QList<QVariantMap> dictionaries;
    qint64 count = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// One group of a grouped count: a value of the grouping key (an ObjectID
// for a relationship, nil for records without one) and how many records
// have it.
struct GroupCount {
    QVariant value;
    qint64 count = 0;
};

// The answer to a grouped count, groups in no particular order; `error` is
// empty on success.
struct GroupedCountResult {
    std::vector<GroupCount> groups;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

} // namespace platform::objectstore

#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QSet>

#include <memory>
#include <vector>

namespace platform::objectstore {
class ManagedObjectContext;
}

class DBTag;

// The changes a context held at a moment (an edit whose save failed, kept
// for the next save), so that a change made after it and not saved can be
// dropped alone: the context's other changes stay.
class EarlierEdits {
public:
    explicit EarlierEdits(platform::objectstore::ManagedObjectContext &context);

    // Drops every change made since, and only those: a record made since
    // goes, one changed since reads what the store holds, and a document
    // among the earlier changes carries the tags it carried then.
    void keepOnly(platform::objectstore::ManagedObjectContext &context) const;

private:
    struct DocumentTags {
        platform::objectstore::ManagedObjectPtr document;
        std::vector<platform::objectstore::ManagedObjectPtr> tags;
    };

    QSet<const platform::objectstore::ManagedObject *> objects_;
    std::vector<DocumentTags> documents_;
};

#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/ObjectID.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace platform::objectstore {

class ManagedObjectContext;

// Posted on the saving thread after a context's changes reached the store.
inline const QString ManagedObjectContextDidSaveNotification
    = QStringLiteral("NSManagedObjectContextDidSaveNotification");

// What one save (or batch operation) changed in the store: the identifiers
// of the records inserted, updated (with their changed keys) and deleted.
struct ChangeSet {
    std::vector<ObjectID> inserted;
    std::vector<ObjectID> updated;
    std::vector<QStringList> updatedKeys; // parallel to `updated`
    std::vector<ObjectID> deleted;
    const ManagedObjectContext *context = nullptr; // the context that saved

    bool isEmpty() const { return inserted.empty() && updated.empty() && deleted.empty(); }

    // The notification's object: "changeSet" holding this change set (moved
    // there by the second form, as a large save's change set is not small).
    // Observers read it with fromNotification; no list of identifiers is
    // made beside it, as one QVariant per record of a large save would be
    // the save's largest allocation.
    QVariantMap notificationObject() const &;
    QVariantMap notificationObject() &&;
    // The change set of a did-save notification; empty for any other.
    static ChangeSet fromNotification(const Notification &notification);
};

} // namespace platform::objectstore

Q_DECLARE_METATYPE(platform::objectstore::ChangeSet)

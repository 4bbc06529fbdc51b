#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/objectstore/ObjectID.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace platform::objectstore {

class ManagedObjectContext;

// Posted on the saving thread after a context's changes reached the store.
inline const QString ManagedObjectContextDidSaveNotification
    = QStringLiteral("NSManagedObjectContextDidSaveNotification");

// What one save (or batch operation) changed in the store that other
// contexts must take in: the identifiers of the records updated and deleted.
// Records it inserted are not listed: no other context can hold one before
// its save, so there is nothing of them to take in, and a large import would
// make the list its largest allocation.
struct ChangeSet {
    std::vector<ObjectID> updated;
    std::vector<ObjectID> deleted;
    const ManagedObjectContext *context = nullptr; // the context that saved

    bool isEmpty() const { return updated.empty() && deleted.empty(); }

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

// Takes what `saver` saves into the context `receiver` answers then (none:
// nothing is taken), later on the main queue, so that a saving thread never
// waits for the main one. The caller removes the observer with the token
// once `saver` is done.
NotificationCenter::Token mergeSavesOnMainQueue(
    const ManagedObjectContext *saver, std::function<std::shared_ptr<ManagedObjectContext>()> receiver);

} // namespace platform::objectstore

Q_DECLARE_METATYPE(platform::objectstore::ChangeSet)

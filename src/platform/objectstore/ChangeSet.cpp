/*
 * Carries a save's ChangeSet inside a did-save notification and forwards one context's saves to
 * another. notificationObject puts the set into a map under "changeSet", and fromNotification
 * reads it back. mergeSavesOnMainQueue observes every did-save, keeps those of one saving context,
 * and merges them on the main queue.
 */
#include "platform/objectstore/ChangeSet.h"

#include "platform/foundation/Dispatch.h"
#include "platform/objectstore/ManagedObjectContext.h"

namespace platform::objectstore {

namespace {

const QString changeSetKey = QStringLiteral("changeSet");

} // namespace

QVariantMap ChangeSet::notificationObject() const &
{
    return QVariantMap {{changeSetKey, QVariant::fromValue(*this)}};
}

QVariantMap ChangeSet::notificationObject() &&
{
    QVariantMap object {{changeSetKey, QVariant::fromValue(ChangeSet {})}};
    // The variant holds the only copy, so filling it in place copies nothing.
    *static_cast<ChangeSet *>(object[changeSetKey].data()) = std::move(*this);
    return object;
}

ChangeSet ChangeSet::fromNotification(const Notification &notification)
{
    if (notification.name != ManagedObjectContextDidSaveNotification)
        return {};
    // A missing key or a value of another type yields an empty ChangeSet.
    return notification.object.toMap().value(changeSetKey).value<ChangeSet>();
}

NotificationCenter::Token mergeSavesOnMainQueue(
    const ManagedObjectContext *saver, std::function<std::shared_ptr<ManagedObjectContext>()> receiver)
{
    return NotificationCenter::defaultCenter().addObserver(nullptr, ManagedObjectContextDidSaveNotification,
        [saver, receiver = std::move(receiver)](const Notification &notification) {
            ChangeSet changes = ChangeSet::fromNotification(notification);
            // The observer is added for every sender, so saves of other contexts are dropped here.
            if (changes.context != saver)
                return;
            dispatch::async(dispatch::mainQueue(), [receiver, changes = std::move(changes)] {
                // The receiver is asked only when the merge runs on the main queue, so a context
                // gone by then is skipped.
                if (const std::shared_ptr<ManagedObjectContext> context = receiver())
                    context->mergeChangesFromContextDidSave(changes);
            });
        });
}

} // namespace platform::objectstore

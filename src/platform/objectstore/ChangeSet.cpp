#include "platform/objectstore/ChangeSet.h"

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
    return notification.object.toMap().value(changeSetKey).value<ChangeSet>();
}

} // namespace platform::objectstore

#include "platform/objectstore/ChangeSet.h"

namespace platform::objectstore {

namespace {

QVariantList identifiers(const std::vector<ObjectID> &ids)
{
    QVariantList list;
    list.reserve(qsizetype(ids.size()));
    for (const ObjectID &id : ids)
        list.append(QVariant::fromValue(id));
    return list;
}

} // namespace

QVariantMap ChangeSet::notificationObject() const
{
    return QVariantMap {{QStringLiteral("inserted"), identifiers(inserted)},
        {QStringLiteral("updated"), identifiers(updated)}, {QStringLiteral("deleted"), identifiers(deleted)},
        {QStringLiteral("changeSet"), QVariant::fromValue(*this)}};
}

ChangeSet ChangeSet::fromNotification(const Notification &notification)
{
    if (notification.name != ManagedObjectContextDidSaveNotification)
        return {};
    return notification.object.toMap().value(QStringLiteral("changeSet")).value<ChangeSet>();
}

} // namespace platform::objectstore

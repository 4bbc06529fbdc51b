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

QVariantMap identifierLists(const ChangeSet &changes, QVariant changeSet)
{
    return QVariantMap {{QStringLiteral("inserted"), identifiers(changes.inserted)},
        {QStringLiteral("updated"), identifiers(changes.updated)},
        {QStringLiteral("deleted"), identifiers(changes.deleted)}, {QStringLiteral("changeSet"), std::move(changeSet)}};
}

} // namespace

QVariantMap ChangeSet::notificationObject() const &
{
    return identifierLists(*this, QVariant::fromValue(*this));
}

QVariantMap ChangeSet::notificationObject() &&
{
    QVariantMap object = identifierLists(*this, QVariant::fromValue(ChangeSet {}));
    // The variant holds the only copy, so filling it in place copies nothing.
    *static_cast<ChangeSet *>(object[QStringLiteral("changeSet")].data()) = std::move(*this);
    return object;
}

ChangeSet ChangeSet::fromNotification(const Notification &notification)
{
    if (notification.name != ManagedObjectContextDidSaveNotification)
        return {};
    return notification.object.toMap().value(QStringLiteral("changeSet")).value<ChangeSet>();
}

} // namespace platform::objectstore

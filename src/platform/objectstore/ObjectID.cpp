#include "platform/objectstore/ObjectID.h"

#include <QRegularExpression>

namespace platform::objectstore {

QUrl ObjectID::uriRepresentation() const
{
    return isNull() ? QUrl() : QUrl(uriString());
}

QString ObjectID::uriString() const
{
    if (isNull())
        return {};
    return QLatin1String("x-coredata://") + storeIdentifier + u'/' + entity + QLatin1String("/p")
        + QString::number(primaryKey);
}

ObjectID ObjectID::fromURI(const QUrl &uri)
{
    static const QRegularExpression pattern(
        QStringLiteral("^x-coredata://([A-Za-z0-9-]+)/([A-Za-z_][A-Za-z0-9_]*)/p([1-9][0-9]{0,17})$"));
    const QRegularExpressionMatch match = pattern.match(uri.toString(QUrl::FullyEncoded));
    if (!match.hasMatch())
        return {};
    ObjectID id;
    id.storeIdentifier = match.captured(1);
    id.entity = match.captured(2);
    id.primaryKey = match.captured(3).toLongLong();
    return id;
}

} // namespace platform::objectstore

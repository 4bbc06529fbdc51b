#include "platform/objectstore/ObjectID.h"

#include <QRegularExpression>

#include <charconv>
#include <iterator>

namespace platform::objectstore {

QUrl ObjectID::uriRepresentation() const
{
    return isNull() ? QUrl() : QUrl(uriString());
}

QString ObjectID::uriString() const
{
    // A null ID has primary key zero and gives an empty string rather than a URI.
    if (isNull())
        return {};
    // Every shown document has one: built in one allocation, without a
    // temporary for the number.
    char digits[24];
    // 24 chars hold any qint64 in decimal, which is at most 20 chars with its sign.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), primaryKey).ptr;
    const QLatin1StringView scheme("x-coredata://");
    const QLatin1StringView keyPrefix("/p");
    const QLatin1StringView number(digits, end);
    QString uri;
    uri.reserve(scheme.size() + storeIdentifier.size() + 1 + entity.size() + keyPrefix.size() + number.size());
    uri.append(scheme).append(storeIdentifier).append(u'/').append(entity).append(keyPrefix).append(number);
    return uri;
}

ObjectID ObjectID::fromURI(const QUrl &uri)
{
    // The store part must be letters, digits or hyphens, and the entity part an identifier.
    // Percent-encoded characters in the encoded form never match, so such URIs are refused.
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

#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// One usage event: where it happened, its category, action, label and value.
class GoogleEvent {
public:
    // Nothing when any of the four texts is empty.
    static std::optional<GoogleEvent> initWithParams(const QString &domainName, const QString &category,
        const QString &action, const QString &label, const QVariant &value);

    QString domainName;
    QString category;
    QString action;
    QString label;
    QVariant val; // invalid: the event has no value
};

// An event-tracking hit in the collection endpoint's query format.
class TrackingRequest {
public:
    // The collection endpoint the hit is addressed to (it is never sent).
    static const QString kCollectionEndpoint;

    QString pageTitle = QStringLiteral("");
    QString pageDomain = QStringLiteral("");
    QString pageUrl = QStringLiteral("/");
    QString requestedByIpAddress;
    QString referralSource = QStringLiteral("(direct)");
    QString medium = QStringLiteral("(none)");
    QString campaign = QStringLiteral("(direct)");
    QString visitCount = QStringLiteral("2");
    std::optional<GoogleEvent> trackingEvent;
    QString analyticsAccountCode;

    // The endpoint's "/__utm.gif" address with the hit's parameters.
    QString trackingGifURL() const;
    QString utmcCookieString() const;
    quint32 domainHash() const;
    // The current time in whole seconds since 1970, as text.
    QString timeStampCurrent() const;
};

// Makes tracking requests for events.
class RequestFactory {
public:
    TrackingRequest buildRequest(const GoogleEvent &event, const QString &analyticsAccountCode) const;
};

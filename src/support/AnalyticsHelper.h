#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QString>
#include <QVariant>

// Records the system's named usage events (launch, first run, theme, SafeBox
// created, crash) as analytics hits, prepared one at a time in the background.
class AnalyticsHelper {
public:
    // The account code when SupportSettings::analyticsAccountCode() is empty.
    static const QString kDefaultAccountCode;
    static const QString kDefaultDomainName;

    // Does nothing for an empty name; otherwise queues the event's hit.
    static void fireEventEventValue(const QString &name, qint64 value);
    // Builds and queues the hit of one event; true.
    bool fireEventEventValue(const QString &name, const QVariant &value);

    // A new UUID as its standard 36-character text.
    static QString UUIDString();
    // The queue the hits are prepared on, one at a time.
    static platform::OperationQueue &trackingQueue();

    QString domainName() const { return domainName_; }
    void setDomainName(const QString &domainName) { domainName_ = domainName; }
    QString analyticsAccountCode() const { return analyticsAccountCode_; }
    void setAnalyticsAccountCode(const QString &code) { analyticsAccountCode_ = code; }

private:
    QString domainName_;
    QString analyticsAccountCode_;
};

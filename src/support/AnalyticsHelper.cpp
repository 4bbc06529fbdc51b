/*
 * Turns a named usage event into an analytics hit. The static entry makes a throwaway helper with
 * the default domain and the configured or default account code. The instance method then builds
 * the event with a category carrying the bundle's short version and the installation's client id.
 * The built request is queued as an operation on one process-wide queue that runs one operation at
 * a time. The client id is made and saved on the first event and reused afterwards.
 */
#include "support/AnalyticsHelper.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "support/GoogleTracking.h"
#include "support/SupportSettings.h"
#include "support/TrackingRequest.h"

#include <QUuid>

const QString AnalyticsHelper::kDefaultAccountCode = QStringLiteral("UA-00000000-1");
const QString AnalyticsHelper::kDefaultDomainName = QStringLiteral("www.quenwick.com");

namespace {

QString accountCode()
{
    const QString setting = SupportSettings::analyticsAccountCode();
    // An empty setting falls back to the default account code.
    return setting.isEmpty() ? AnalyticsHelper::kDefaultAccountCode : setting;
}

// The installation's client id, made on the first event.
QString uniqueIdentifier()
{
    QString identifier = SupportSettings::uniqueIdentifier();
    if (identifier.isEmpty()) {
        identifier = AnalyticsHelper::UUIDString();
        SupportSettings::setUniqueIdentifier(identifier);
        // Written out at once, so the same client id is found on later events and later runs.
        platform::UserDefaults::standardUserDefaults().synchronize();
    }
    return identifier;
}

} // namespace

void AnalyticsHelper::fireEventEventValue(const QString &name, qint64 value)
{
    if (name.isEmpty())
        return;
    AnalyticsHelper helper;
    helper.setDomainName(kDefaultDomainName);
    helper.setAnalyticsAccountCode(accountCode());
    helper.fireEventEventValue(name, QVariant::fromValue(value));
}

bool AnalyticsHelper::fireEventEventValue(const QString &name, const QVariant &value)
{
    const QString category = QStringLiteral("Paperloft2 %1").arg(platform::Bundle::mainBundle().shortVersionString());
    const std::optional<GoogleEvent> event
        = GoogleEvent::initWithParams(domainName_, category, name, uniqueIdentifier(), value);
    // An event that cannot be built is dropped without a hit; the result is true either way.
    if (!event)
        return true;
    trackingQueue().addOperation(
        std::make_shared<GoogleTracking>(RequestFactory().buildRequest(*event, analyticsAccountCode_)));
    return true;
}

QString AnalyticsHelper::UUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

platform::OperationQueue &AnalyticsHelper::trackingQueue()
{
    static platform::OperationQueue queue(QStringLiteral("AnalyticsHelper"));
    // The static initialiser runs this comma expression once, so the queue is made serial only on
    // first use, with initialisation guarded by the language's static-local rules.
    static const bool serial = (queue.setMaxConcurrentOperationCount(1), true);
    Q_UNUSED(serial);
    return queue;
}

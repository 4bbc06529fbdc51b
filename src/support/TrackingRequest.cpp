/*
 * Builds the query address of a usage-tracking hit from a TrackingRequest's fields, the screen
 * size, the user's languages and random numbers. RequestFactory sets only the event and the
 * account code, so the page fields keep their defaults. trackingGifURL gathers the fixed
 * parameters, the cookie text from utmcCookieString (which uses domainHash and timeStampCurrent)
 * and, when an event is set, the event parameters.
 */
#include "support/TrackingRequest.h"

#include "platform/foundation/Clock.h"
#include "support/JFUrlUtil.h"
#include "support/SupportSettings.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <utility>
#include <vector>

const QString TrackingRequest::kCollectionEndpoint = QStringLiteral("https://stats.quenwick.com");

namespace {

QString randomBelowOneBillion()
{
    // The modulo keeps the number below 1,000,000,000, so it has at most nine digits. Each call
    // draws anew, so utmn, utmhid and the cookie's random field all differ.
    return QString::number(QRandomGenerator::global()->generate() % 1000000000u);
}

QString screenSize()
{
    // Without a QGuiApplication there is no screen to ask, and the size becomes "0x0".
    const QScreen *screen
        = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    const QSize size = screen ? screen->geometry().size() : QSize(0, 0);
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString userLanguage()
{
    const QStringList languages = SupportSettings::preferredLanguages();
    // "-" fills the parameter when no language is known, as the other empty parameters use it.
    return languages.isEmpty() ? QStringLiteral("-") : languages.first();
}

QString eventText(const GoogleEvent &event)
{
    // The value is cut to 32 bits: a QVariant holding 5000000000 prints as 705032704. An invalid
    // value leaves the last parentheses empty, as in "5(c*a*l)()".
    const QString value = event.val.isValid() ? QString::number(qint32(event.val.toLongLong())) : QString();
    return QStringLiteral("5(%1*%2*%3)(%4)").arg(event.category, event.action, event.label, value);
}

} // namespace

std::optional<GoogleEvent> GoogleEvent::initWithParams(const QString &domainName, const QString &category,
    const QString &action, const QString &label, const QVariant &value)
{
    if (domainName.isEmpty() || category.isEmpty() || action.isEmpty() || label.isEmpty())
        return std::nullopt;
    return GoogleEvent {domainName, category, action, label, value};
}

QString TrackingRequest::trackingGifURL() const
{
    std::vector<std::pair<QString, QString>> parameters = {
        {"utmwv", "5.2.2d"},
        {"utmn", randomBelowOneBillion()},
        {"utmhn", pageDomain},
        {"utmcs", "UTF-8"},
        {"utmsr", screenSize()},
        {"utmsc", "-"},
        {"utmul", userLanguage()},
        {"utmje", "0"},
        {"utmfl", "-"},
        {"utmni", "1"},
        {"utmdt", JFUrlUtil::encodeUrl(pageTitle)},
        {"utmhid", randomBelowOneBillion()},
        {"utmr", "-"},
        {"utmp", pageUrl},
        {"utmac", analyticsAccountCode},
        {"utmcc", utmcCookieString()},
    };
    // The three event parameters follow the fixed ones, and utme carries the encoded event text.
    if (trackingEvent) {
        parameters.push_back({"utme", JFUrlUtil::encodeUrl(eventText(*trackingEvent))});
        parameters.push_back({"gaq", "1"});
        parameters.push_back({"utmt", "event"});
    }
    // utmip is added only when a requesting address is known.
    if (!requestedByIpAddress.isEmpty())
        parameters.push_back({"utmip", requestedByIpAddress});

    QString query;
    // Only the title, the event text and the cookie are encoded. Every other value goes in as it
    // is, and the query keeps a trailing "&".
    for (const auto &[key, value] : parameters)
        query += key + u'=' + value + u'&';
    return kCollectionEndpoint + QStringLiteral("/__utm.gif?") + query;
}

QString TrackingRequest::utmcCookieString() const
{
    const QString time = timeStampCurrent();
    // domainHash never reaches 2^31: the sum is at most 0x0FFFFFFF + 0x3FFFC000 + 0xFFFF, and the
    // XOR touches only low bits. The qint32 cast therefore never prints a negative number.
    const QString hash = QString::number(qint32(domainHash()));
    // One timestamp fills three fields here and one in the second cookie, and the random field is
    // drawn per call, so two calls give different texts.
    const QString first
        = QStringLiteral("%1.%2.%3.%4.%5.%6").arg(hash, randomBelowOneBillion(), time, time, time, visitCount);
    const QString second
        = QStringLiteral("%1.%2.1.1.utmcsr=%3|utmccn=%4|utmcmd=%5").arg(hash, time, referralSource, campaign, medium);
    // Both cookies are joined into one text and encoded together as the single utmcc value.
    return JFUrlUtil::encodeUrl(QStringLiteral("__utma=%1;+__utmz=%2;").arg(first, second));
}

quint32 TrackingRequest::domainHash() const
{
    quint32 hash = 0;
    // Walks the domain from its last character to its first, and an empty domain gives 0. Example:
    // "a" (0x61) gives 0x61 + 0x184000 = 0x184061. That is below 0x200000, so high is 0 and the
    // result is 1589345.
    for (qsizetype index = pageDomain.size() - 1; index >= 0; --index) {
        const quint32 c = pageDomain.at(index).unicode();
        hash = ((hash << 6) & 0x0FFFFFFF) + c + (c << 14);
        const quint32 high = hash & 0x0FE00000;
        if (high != 0)
            hash ^= high >> 21;
    }
    return hash;
}

QString TrackingRequest::timeStampCurrent() const
{
    // %.0f rounds rather than truncates, so 1,600 ms past a whole second counts as the next
    // second.
    return QString::asprintf("%.0f", double(platform::clock::now().toMSecsSinceEpoch()) / 1000.0);
}

TrackingRequest RequestFactory::buildRequest(const GoogleEvent &event, const QString &analyticsAccountCode) const
{
    // pageDomain stays empty here, so domainHash gives 0 and utmhn is empty unless the caller sets
    // them.
    TrackingRequest request;
    request.trackingEvent = event;
    request.analyticsAccountCode = analyticsAccountCode;
    return request;
}

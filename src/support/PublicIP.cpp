/*
 * Finds the machine's public IPv4 address and keeps it in a process-wide cache guarded by a mutex.
 * getIPAddress reads the echo service URL from the settings and accepts it only when it is https,
 * or http to a loopback host. It fetches the page on the calling thread through a local event loop
 * and takes the word after "Address:". A dotted-quad answer is cached as it stands and any other
 * answer as an empty string; a missing setting or a failed fetch caches nothing.
 */
#include "support/PublicIP.h"

#include "logger/Logger.h"
#include "support/SupportSettings.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

#include <mutex>
#include <optional>

namespace {

const char *const kTag = "PublicIP";
constexpr int kTimeoutMilliseconds = 15000;
constexpr qint64 kMaxAnswerSize = 64 * 1024;

struct Cache {
    std::mutex mutex;
    // Stays unset until an answer is kept; an empty string records an answer that held no IPv4
    // address.
    std::optional<QString> address;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// Only an encrypted service, or one on this machine (for tests), may be asked.
std::optional<QUrl> echoServiceUrl()
{
    const QString setting = SupportSettings::publicAddressEchoURL();
    if (setting.isEmpty())
        return std::nullopt;
    const QUrl url(setting, QUrl::StrictMode);
    const bool secure = url.scheme() == QLatin1String("https");
    const bool local = url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || local)) {
        LogMessage(kTag, 0, "The address echo service %@ is neither https nor on this machine; not asked", setting);
        return std::nullopt;
    }
    return url;
}

std::optional<QString> fetchPage(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Going past the cap aborts the reply, which then finishes with an error, so the fetch gives
    // nothing rather than a cut-off answer.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAnswerSize)
            reply->abort();
    });
    // Blocks this thread until the reply finishes; the transfer timeout ends it after 15 seconds
    // without data.
    loop.exec();
    // Deletion waits for an event loop to run, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        LogMessage(kTag, 0, "Could not ask for the public address: %@", reply->errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(reply->read(kMaxAnswerSize));
}

bool isIPv4Address(const QString &text)
{
    static const QRegularExpression dottedQuad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dottedQuad.match(text);
    if (!match.hasMatch())
        return false;
    for (int part = 1; part <= 4; ++part) {
        if (match.captured(part).toInt() > 255)
            return false;
    }
    return true;
}

// The word after "Address:" in the page's text, its markup taken out.
QString addressInPage(QString page)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    page.replace(tag, QStringLiteral(" "));
    const QStringList words = page.split(whitespace, Qt::SkipEmptyParts);
    const qsizetype label = words.indexOf(QStringLiteral("Address:"));
    return label >= 0 && label + 1 < words.size() ? words.at(label + 1) : QString();
}

} // namespace

QString PublicIP::getIPAddress()
{
    Cache &cached = cache();
    // The lock is held across the network fetch, so concurrent callers wait for one look-up
    // instead of each asking.
    std::lock_guard lock(cached.mutex);
    if (cached.address)
        return *cached.address;
    const std::optional<QUrl> url = echoServiceUrl();
    if (!url)
        return QString();
    const std::optional<QString> page = fetchPage(*url);
    if (!page)
        return QString();
    const QString address = addressInPage(*page);
    if (isIPv4Address(address)) {
        cached.address = address;
    } else {
        LogMessage(kTag, 0, "Error getting public IP: %@ %@", "NoAddress", "the answer holds no IPv4 address");
        cached.address = QStringLiteral("");
    }
    return *cached.address;
}

void PublicIP::resetCachedAddress()
{
    Cache &cached = cache();
    std::lock_guard lock(cached.mutex);
    cached.address.reset();
}

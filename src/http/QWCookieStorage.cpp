#include "http/QWCookieStorage.h"

#include "platform/foundation/Clock.h"

#include <QLocale>

#include <arpa/inet.h>

namespace {

bool isAddress(const QString &host)
{
    QByteArray text = host.toLatin1();
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 || inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

QString defaultPath(const QUrl &url)
{
    const QString path = url.path();
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QDateTime parseCookieDate(const QString &text)
{
    // The common forms of Expires; anything else is taken as no expiry.
    for (const char *format : {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "dddd, dd-MMM-yy HH:mm:ss 'GMT'",
             "ddd, dd-MMM-yyyy HH:mm:ss 'GMT'", "ddd MMM d HH:mm:ss yyyy"}) {
        QDateTime date = QLocale::c().toDateTime(text.trimmed(), QLatin1String(format));
        if (date.isValid()) {
            date.setTimeSpec(Qt::UTC);
            if (date.date().year() < 1970)
                date = date.addYears(100);
            return date;
        }
    }
    return {};
}

// One Set-Cookie value; answers false for one that must be ignored.
bool parseSetCookie(const QString &text, const QUrl &url, QWCookie *cookie)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    const QString pair = parts.first();
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return false;
    cookie->name = pair.left(equals).trimmed();
    cookie->value = pair.mid(equals + 1).trimmed();
    const QString host = url.host().toLower();
    cookie->domain = host;
    cookie->path = defaultPath(url);
    std::optional<qint64> maxAge;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString attribute = parts[i].trimmed();
        const qsizetype sign = attribute.indexOf(QLatin1Char('='));
        const QString key = (sign < 0 ? attribute : attribute.left(sign)).trimmed().toLower();
        const QString value = sign < 0 ? QString() : attribute.mid(sign + 1).trimmed();
        if (key == QLatin1String("domain") && !value.isEmpty()) {
            QString domain = value.toLower();
            if (domain.startsWith(QLatin1Char('.')))
                domain.remove(0, 1);
            // A cookie for a domain the host is not in, or for an address, is refused.
            if (!QWCookieStorage::domainMatches(host, domain) || (isAddress(host) && domain != host))
                return false;
            if (!domain.contains(QLatin1Char('.')) && domain != host)
                return false; // a bare top-level name
            cookie->domain = domain;
            cookie->hostOnly = false;
        } else if (key == QLatin1String("path") && value.startsWith(QLatin1Char('/'))) {
            cookie->path = value;
        } else if (key == QLatin1String("expires")) {
            cookie->expires = parseCookieDate(value);
        } else if (key == QLatin1String("max-age")) {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            if (ok)
                maxAge = seconds;
        } else if (key == QLatin1String("secure")) {
            cookie->secure = true;
        } else if (key == QLatin1String("httponly")) {
            cookie->httpOnly = true;
        }
    }
    if (maxAge)
        cookie->expires = platform::clock::now().addSecs(std::max<qint64>(*maxAge, -1));
    return true;
}

bool isExpired(const QWCookie &cookie, const QDateTime &now)
{
    return cookie.expires.isValid() && cookie.expires <= now;
}

} // namespace

QWCookieStorage &QWCookieStorage::shared()
{
    static QWCookieStorage storage;
    return storage;
}

bool QWCookieStorage::domainMatches(const QString &host, const QString &domain)
{
    const QString lowerHost = host.toLower();
    if (lowerHost == domain)
        return true;
    return lowerHost.endsWith(QLatin1Char('.') + domain) && !isAddress(lowerHost);
}

bool QWCookieStorage::pathMatches(const QString &requestPath, const QString &cookiePath)
{
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    if (path == cookiePath)
        return true;
    return path.startsWith(cookiePath)
        && (cookiePath.endsWith(QLatin1Char('/')) || path.at(cookiePath.size()) == QLatin1Char('/'));
}

QList<QWCookie> QWCookieStorage::cookiesWithResponseHeaderFields(const QWHeaders &headers, const QUrl &url)
{
    QList<QWCookie> found;
    for (const QString &value : headers.values(QStringLiteral("Set-Cookie"))) {
        QWCookie cookie;
        if (parseSetCookie(value, url, &cookie))
            found.append(cookie);
    }
    return found;
}

QList<QWCookie> QWCookieStorage::cookiesForURL(const QUrl &url) const
{
    const QDateTime now = platform::clock::now();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString host = url.host().toLower();
    QList<QWCookie> matching;
    std::lock_guard lock(mutex_);
    for (const QWCookie &cookie : cookies_) {
        const bool domainOk = cookie.hostOnly ? host == cookie.domain : domainMatches(host, cookie.domain);
        if (domainOk && pathMatches(url.path(), cookie.path) && (!cookie.secure || secure) && !isExpired(cookie, now))
            matching.append(cookie);
    }
    // Longer paths first, as servers expect.
    std::stable_sort(matching.begin(), matching.end(),
        [](const QWCookie &a, const QWCookie &b) { return a.path.size() > b.path.size(); });
    return matching;
}

void QWCookieStorage::setCookies(const QList<QWCookie> &cookies, const QUrl &url)
{
    const QDateTime now = platform::clock::now();
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    std::lock_guard lock(mutex_);
    for (const QWCookie &cookie : cookies) {
        if (cookie.secure && !secure)
            continue; // only a secure origin may set a Secure cookie
        cookies_.removeIf([&](const QWCookie &held) { return held.sameIdentity(cookie); });
        if (!isExpired(cookie, now))
            cookies_.append(cookie);
    }
}

void QWCookieStorage::deleteCookie(const QWCookie &cookie)
{
    std::lock_guard lock(mutex_);
    cookies_.removeIf([&](const QWCookie &held) { return held.sameIdentity(cookie); });
}

QList<QWCookie> QWCookieStorage::cookies() const
{
    std::lock_guard lock(mutex_);
    return cookies_;
}

void QWCookieStorage::removeAll()
{
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

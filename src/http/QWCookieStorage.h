#pragma once

#include "http/QWHeaders.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>

// One cookie as a server set it.
struct QWCookie {
    QString name;
    QString value;
    QString domain; // lower case, no leading dot
    QString path;
    QDateTime expires; // invalid: ends with the session
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;

    bool sameIdentity(const QWCookie &other) const
    {
        return name == other.name && domain == other.domain && path == other.path;
    }
    bool operator==(const QWCookie &other) const = default;
};

// The shared cookie jar of all requests, kept in memory: cookies are matched
// to URLs by domain (host-only or the domain and its sub-domains), path,
// Secure and expiry; a cookie for a domain the setting host is not in is
// refused.
class QWCookieStorage {
public:
    static QWCookieStorage &shared();

    // The cookies of the Set-Cookie fields, checked against the URL that set them.
    static QList<QWCookie> cookiesWithResponseHeaderFields(const QWHeaders &headers, const QUrl &url);
    static bool domainMatches(const QString &host, const QString &domain);
    static bool pathMatches(const QString &requestPath, const QString &cookiePath);

    QList<QWCookie> cookiesForURL(const QUrl &url) const;
    void setCookies(const QList<QWCookie> &cookies, const QUrl &url);
    void deleteCookie(const QWCookie &cookie);
    QList<QWCookie> cookies() const;
    void removeAll();

private:
    mutable std::mutex mutex_;
    QList<QWCookie> cookies_;
};

#pragma once

#include "http/QWCredentials.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class HTTPAuthentication;

// Credentials that answered a challenge, as kept for the session: for a
// server by its URL, for a proxy by its host and port.
struct HTTPSessionCredentials {
    std::shared_ptr<HTTPAuthentication> authentication; // none for Basic stored from a response
    QWCredentialsPtr credentials;
    QUrl url;
    QString host;
    int port = 0;
    QString authenticationScheme;
    QString authenticationRealm;
};

// What one request knows of one side's challenge, the server's or the proxy's.
struct HTTPChallengeState {
    std::shared_ptr<HTTPAuthentication> authentication;
    QWCredentialsPtr credentials; // the ones last applied
    int retryCount = 0;
    QString scheme;
    QString realm;
};

// The credentials all requests share: the session stores of servers and of
// proxies, and the keychain of saved credentials, which is kept in memory
// only, so that no password ever reaches the disk.
class HTTPCredentialStore {
public:
    static QList<HTTPSessionCredentials> servers();
    static QList<HTTPSessionCredentials> proxies();
    // Replaces the record holding the same credentials object.
    static void storeServer(const HTTPSessionCredentials &record);
    static void storeProxy(const HTTPSessionCredentials &record);
    // Removes the record holding this very object (by identity).
    static void removeServer(const QWCredentialsPtr &credentials);
    static void removeProxy(const QWCredentialsPtr &credentials);
    static void clearServers();
    // The record for a URL: the first of the same URL, else the first of the
    // same scheme, host and port; `accepts` turns records down.
    static std::optional<HTTPSessionCredentials> serverRecordFor(
        const QUrl &url, const std::function<bool(const HTTPSessionCredentials &)> &accepts);
    static std::optional<HTTPSessionCredentials> proxyRecordFor(const QString &host, int port);

    static void save(
        const QWCredentials &credentials, const QString &host, int port, const QString &protocol, const QString &realm);
    static std::optional<QWCredentials> saved(
        const QString &host, int port, const QString &protocol, const QString &realm);
    static void remove(const QString &host, int port, const QString &protocol, const QString &realm);
    static void saveForProxy(const QWCredentials &credentials, const QString &host, int port, const QString &realm);
    static std::optional<QWCredentials> savedForProxy(const QString &host, int port, const QString &realm);
    static void removeForProxy(const QString &host, int port, const QString &realm);
};

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Where to send a request: directly, or through a proxy of a type.
struct ProxyEntry {
    QString type; // "HTTP", "HTTPS", "SOCKS", or empty for a direct connection
    QString host;
    int port = 0;
    QUrl autoConfigurationURL;
    // Given in the proxy's address ("http://user:pass@host:port").
    QString username;
    QString password;
};

// The system's proxy settings (the http_proxy, https_proxy, all_proxy and
// no_proxy variables) and proxy auto-configuration scripts, which run in an
// embedded interpreter in a child process with a time limit.
namespace proxyconfiguration {

// The proxies for a URL under the environment's settings; one direct entry
// when none applies.
QList<ProxyEntry> proxiesForURL(const QUrl &url);
// The proxies a script names for the URL; nullopt when the script cannot be
// run, fails, or runs past the time limit.
std::optional<QList<ProxyEntry>> proxiesForURLUsingScript(
    const QUrl &url, const QString &script, int timeLimitMilliseconds = 2000);
// Reads a "PROXY h:p; SOCKS h:p; DIRECT" answer.
QList<ProxyEntry> parseScriptAnswer(const QString &answer);

} // namespace proxyconfiguration

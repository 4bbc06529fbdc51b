#pragma once

#include "http/QWHTTPRequest.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// A server of the scripted test script, started for one test and stopped
// when the test ends: a scripted HTTP server, an HTTP proxy or a SOCKS proxy.
class TestServer {
public:
    explicit TestServer(const QString &kind = QStringLiteral("http"),
        const QString &address = QStringLiteral("127.0.0.1"), const QStringList &extra = {});
    ~TestServer();
    int port() const { return port_; }
    QString address() const { return address_; }
    QUrl url(const QString &pathAndQuery) const;
    // The lines the server logged: "METHOD path clientport", "PROXY ...", "SOCKS ...".
    QStringList logLines() const;

private:
    QProcess process_;
    QString address_;
    QString logPath_;
    int port_ = 0;
};

// Runs the main queue until `done` holds or ten seconds pass.
bool waitFor(const std::function<bool()> &done, int milliseconds = 10000);
// Runs a request for the URL synchronously, after `setUp` has adjusted it,
// with a time-out short enough for tests.
std::shared_ptr<QWHTTPRequest> runRequest(const QUrl &url, const std::function<void(QWHTTPRequest &)> &setUp = {});
// The JSON an echo route answered.
QJsonObject echoOf(QWHTTPRequest &request);

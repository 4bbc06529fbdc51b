/*
 * Runs a python3 test server script as a child process for each TestServer, reads the port it
 * bound from the first line of its standard output, and builds URLs from that address and port.
 * Each server writes its own log file under PAPERLOFT_TEST_ROOT, which logLines reads back. The
 * free helpers run a QWHTTPRequest synchronously and pump the Qt and platform main queues while a
 * test polls. A global gtest environment clears the proxy variables before the first test runs.
 */
#include "TestServers.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

// A fresh Id128 UUID in the log name keeps the logs of servers started in the same run apart.
TestServer::TestServer(const QString &kind, const QString &address, const QStringList &extra)
    : address_(address)
    , logPath_(QString::fromLocal8Bit(qgetenv("PAPERLOFT_TEST_ROOT"))
          + QStringLiteral("/server-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128)))
{
    // Only standard error is forwarded, so standard output stays readable for the port line below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
        QStringList {QStringLiteral(HTTP_TEST_SERVER), QStringLiteral("--kind"), kind, QStringLiteral("--bind"),
            address, QStringLiteral("--log"), logPath_}
            + extra);
    // Python can take many seconds to start on a loaded machine; the port line
    // is waited for until one deadline, however the output arrives.
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    // If the start fails or the deadline passes, no line is read, and port_ becomes 0 from toInt
    // of an empty string.
    if (process_.waitForStarted(int(deadline.remainingTime())))
        while (!process_.canReadLine() && process_.waitForReadyRead(int(deadline.remainingTime()))) { }
    // A first line of "43127\n" trims to "43127" and gives port 43127.
    port_ = process_.readLine().trimmed().toInt();
}

TestServer::~TestServer()
{
    process_.kill();
    // Waiting reaps the killed process before the QProcess member is destroyed.
    process_.waitForFinished(5000);
}

QUrl TestServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(address_).arg(port_).arg(pathAndQuery));
}

QStringList TestServer::logLines() const
{
    QFile file(logPath_);
    // A log that does not exist yet yields an empty list, so a contains check simply fails.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Returns true at once if done already holds. The time-out is checked only between polls, so a
    // slow done() can run past it.
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::dispatch::drainMainQueue();
        QThread::msleep(2);
    }
    return true;
}

std::shared_ptr<QWHTTPRequest> runRequest(const QUrl &url, const std::function<void(QWHTTPRequest &)> &setUp)
{
    auto request = QWHTTPRequest::requestWithURL(url);
    // This is set before setUp runs, so a test's setUp can still override the time-out.
    request->timeOutSeconds = 5;
    if (setUp)
        setUp(*request);
    request->startSynchronous();
    return request;
}

QJsonObject echoOf(QWHTTPRequest &request)
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(request.responseData()).object();
}

namespace {

// The machine's proxy settings must not send the tests' local requests elsewhere.
class NoProxyEnvironment : public testing::Environment {
    void SetUp() override
    {
        for (const char *name :
            {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
    }
};

// Registered during static initialisation, so gtest takes ownership and runs SetUp before any
// test.
const auto *noProxy = testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

} // namespace

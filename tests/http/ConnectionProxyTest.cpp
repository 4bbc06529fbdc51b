#include "TestServers.h"

#include "http/ProxyConfiguration.h"
#include "http/QWHTTPRequest.h"

#include "testsupport/TempHome.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class ConnectionProxyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer; }
    static void TearDownTestSuite() { delete server; }
    static inline TestServer *server = nullptr;
};

TEST_F(ConnectionProxyTest, RequestsOneAfterAnotherShareOneConnectionUnlessTheServerForbids)
{
    auto first = runRequest(server->url(QStringLiteral("/keepalive?ka=timeout%3D5%2C%20max%3D100")));
    auto second = runRequest(server->url(QStringLiteral("/keepalive")));
    EXPECT_EQ(first->responseString(), second->responseString()) << "the same client port";
    EXPECT_EQ(first->connectionID(), second->connectionID());

    auto few = runRequest(server->url(QStringLiteral("/keepalive?ka=timeout%3D5%2C%20max%3D5")));
    auto after = runRequest(server->url(QStringLiteral("/keepalive")));
    EXPECT_NE(few->responseString(), after->responseString()) << "max=5 forbids reuse";

    auto post = runRequest(server->url(QStringLiteral("/keepalive")), [](QWHTTPRequest &r) { r.appendPostData("a"); });
    auto next = runRequest(server->url(QStringLiteral("/keepalive")));
    EXPECT_NE(post->responseString(), next->responseString()) << "a POST never reuses a connection";
}

TEST_F(ConnectionProxyTest, AnIdleEntryPastItsExpiryIsClosedAndRemoved)
{
    auto request = runRequest(server->url(QStringLiteral("/keepalive?ka=timeout%3D0%2C%20max%3D100")));
    const int id = request->connectionID();
    QWHTTPRequest::expirePersistentConnections();
    for (const auto &entry : QWHTTPRequest::persistentConnections())
        EXPECT_NE(entry.id, id);
}

TEST_F(ConnectionProxyTest, AnHttpProxyGetsTheAbsoluteFormAndItsCredentials)
{
    TestServer proxy(QStringLiteral("proxy"), QStringLiteral("127.0.0.1"),
        {QStringLiteral("--proxy-credentials"), QStringLiteral("p:q")});
    const QUrl target = server->url(QStringLiteral("/echo"));
    auto refused = runRequest(target, [&](QWHTTPRequest &r) {
        r.proxyHost = QStringLiteral("127.0.0.1");
        r.proxyPort = proxy.port();
    });
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, QWAuthenticationErrorType);

    auto request = runRequest(target, [&](QWHTTPRequest &r) {
        r.proxyHost = QStringLiteral("127.0.0.1");
        r.proxyPort = proxy.port();
        r.proxyUsername = QStringLiteral("p");
        r.proxyPassword = QStringLiteral("q");
    });
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(echoOf(*request)[QStringLiteral("headers")].toObject()[QStringLiteral("x-proxied")].toString(),
        target.toString());
}

TEST_F(ConnectionProxyTest, CredentialsInTheEnvironmentsProxyAddressAreUsed)
{
    TestServer proxy(QStringLiteral("proxy"), QStringLiteral("127.0.0.1"),
        {QStringLiteral("--proxy-credentials"), QStringLiteral("p@corp:q:r")});
    qputenv("http_proxy", QStringLiteral("http://p%40corp:q%3Ar@127.0.0.1:%1").arg(proxy.port()).toLatin1());
    const auto entries = proxyconfiguration::proxiesForURL(server->url(QStringLiteral("/echo")));
    const QUrl target = server->url(QStringLiteral("/echo"));
    auto request = runRequest(target);
    qunsetenv("http_proxy");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().username, "p@corp");
    EXPECT_EQ(entries.first().password, "q:r");
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(echoOf(*request)[QStringLiteral("headers")].toObject()[QStringLiteral("x-proxied")].toString(),
        target.toString());
}

TEST_F(ConnectionProxyTest, ASocksProxyCarriesTheRequest)
{
    TestServer socks(QStringLiteral("socks"));
    auto request = runRequest(server->url(QStringLiteral("/hello")), [&](QWHTTPRequest &r) {
        r.proxyHost = QStringLiteral("127.0.0.1");
        r.proxyPort = socks.port();
        r.proxyType = QStringLiteral("SOCKS");
    });
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseString(), "hello");
    EXPECT_TRUE(socks.logLines().contains(QStringLiteral("SOCKS 127.0.0.1 %1").arg(server->port())));
}

TEST_F(ConnectionProxyTest, TheEnvironmentNamesTheProxyAndNoProxyExemptsHosts)
{
    qputenv("http_proxy", "http://proxy.example:3128");
    qputenv("no_proxy", "localhost,.internal.example");
    const auto viaProxy = proxyconfiguration::proxiesForURL(QUrl(QStringLiteral("http://www.example.org/")));
    EXPECT_EQ(viaProxy.first().host, "proxy.example");
    EXPECT_EQ(viaProxy.first().port, 3128);
    EXPECT_EQ(viaProxy.first().type, "HTTP");
    EXPECT_TRUE(
        proxyconfiguration::proxiesForURL(QUrl(QStringLiteral("http://a.internal.example/"))).first().host.isEmpty());
    qputenv("all_proxy", "socks5://127.0.0.1:1080");
    EXPECT_EQ(proxyconfiguration::proxiesForURL(QUrl(QStringLiteral("https://secure.example/"))).first().type, "SOCKS");
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    qunsetenv("all_proxy");
}

TEST_F(ConnectionProxyTest, AutoConfigurationScriptsChooseTheProxyAndABadOneGoesDirect)
{
    const QString script
        = QStringLiteral("function FindProxyForURL(url, host) {"
                         "  if (isPlainHostName(host) || shExpMatch(host, '*.local')) return 'DIRECT';"
                         "  if (isInNet(host, '127.0.0.0', '255.0.0.0')) return 'PROXY 127.0.0.1:%1; DIRECT';"
                         "  return 'SOCKS5 socks.example:1080'; }");
    const auto chosen
        = proxyconfiguration::proxiesForURLUsingScript(QUrl(QStringLiteral("http://127.0.0.1/x")), script.arg(3128));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->first().port, 3128);
    EXPECT_EQ(chosen->size(), 2);
    EXPECT_EQ(proxyconfiguration::proxiesForURLUsingScript(QUrl(QStringLiteral("http://a.example/")), script.arg(1))
                  ->first()
                  .type,
        "SOCKS");
    const auto endless = proxyconfiguration::proxiesForURLUsingScript(QUrl(QStringLiteral("http://a.example/")),
        QStringLiteral("function FindProxyForURL(u, h) { for (;;) {} }"), 300);
    EXPECT_FALSE(endless) << "a script past its time limit is not used";
    EXPECT_FALSE(proxyconfiguration::proxiesForURLUsingScript(
        QUrl(QStringLiteral("http://a.example/")), QStringLiteral("this is not a script")));

    TestServer proxy(QStringLiteral("proxy"));
    const QString path = testsupport::writeFile(QStringLiteral("proxy.pac"), script.arg(proxy.port()).toUtf8());
    auto request = runRequest(
        server->url(QStringLiteral("/echo")), [&](QWHTTPRequest &r) { r.PACurl = QUrl::fromLocalFile(path); });
    ASSERT_FALSE(request->error());
    EXPECT_TRUE(echoOf(*request)[QStringLiteral("headers")].toObject().contains(QStringLiteral("x-proxied")));

    auto unsupported = runRequest(server->url(QStringLiteral("/hello")),
        [](QWHTTPRequest &r) { r.PACurl = QUrl(QStringLiteral("ftp://127.0.0.1/proxy.pac")); });
    EXPECT_EQ(unsupported->responseString(), "hello");
}

} // namespace

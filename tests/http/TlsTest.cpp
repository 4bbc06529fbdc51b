#include "TestServers.h"

#include "http/QWHTTPRequest.h"
#include "testsupport/Capabilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A certificate for 127.0.0.1 made for this run, and an expired one.
class TlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QTemporaryDir fills in the XXXXXX, and the folder is removed when it is deleted in
        // TearDownTestSuite.
        folder
            = new QTemporaryDir(QString::fromLocal8Bit(qgetenv("PAPERLOFT_TEST_ROOT")) + QStringLiteral("/tls-XXXXXX"));
        const QString dir = folder->path();
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
            dir + "/cert.pem", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2"});
        openssl({"req", "-new", "-key", dir + "/key.pem", "-out", dir + "/request.csr", "-subj", "/CN=127.0.0.1"});
        // The second certificate is signed with the same key but given a negative validity, so it
        // is already expired.
        openssl({"x509", "-req", "-in", dir + "/request.csr", "-signkey", dir + "/key.pem", "-out",
            dir + "/expired.pem", "-days", "-1"});
        // The server starts only after the certificate and key files exist.
        server = new TestServer(QStringLiteral("http"), QStringLiteral("127.0.0.1"),
            {QStringLiteral("--tls"), dir + "/cert.pem", dir + "/key.pem"});
    }
    static void TearDownTestSuite()
    {
        // The server is deleted first, so its process is killed before the folder holding its
        // certificate goes away.
        delete server;
        delete folder;
    }
    static void openssl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        // Waits up to 60 seconds because generating an RSA key can be slow.
        process.waitForFinished(60000);
    }
    static QUrl secure(
        int port, const QString &host = QStringLiteral("127.0.0.1"), const QString &path = QStringLiteral("/hello"))
    {
        return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(port).arg(path));
    }
    // Trusts the test certificate as the only root, as the system's would be.
    void SetUp() override { qputenv("SSL_CERT_FILE", QFile::encodeName(folder->path() + "/cert.pem")); }
    // Unsetting keeps the trust root from leaking into later tests.
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    // Without reuse, each check meets a handshake of its own.
    static std::shared_ptr<QWHTTPRequest> run(const QUrl &url, bool validate = true, bool reuse = true)
    {
        // Captures reuse and validate by reference, which works because runRequest calls setUp
        // before it returns.
        return runRequest(url, [&](QWHTTPRequest &request) {
            request.shouldAttemptPersistentConnection = reuse;
            request.validatesSecureCertificate = validate;
        });
    }
    static void expectTlsFailure(const std::shared_ptr<QWHTTPRequest> &request)
    {
        // An ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, QWConnectionFailureErrorType);
        EXPECT_TRUE(request->error()->localizedDescription.startsWith(
            "A connection failure occurred: SSL problem (Possible causes may include a bad/expired/self-signed "
            "certificate, clock set to wrong date)"))
            << request->error()->localizedDescription.toStdString();
        ASSERT_TRUE(request->error()->underlyingError);
        EXPECT_LE(request->error()->underlyingError->code, -9800);
        EXPECT_GE(request->error()->underlyingError->code, -9818);
    }

    static inline QTemporaryDir *folder = nullptr;
    static inline TestServer *server = nullptr;
};

TEST_F(TlsTest, ATrustedCertificateForTheHostServesTheRequestAndItsConnectionIsReused)
{
    auto first = run(secure(server->port()));
    ASSERT_FALSE(first->error()) << first->error()->localizedDescription.toStdString();
    EXPECT_EQ(first->responseString(), "hello");
    // Both /keepalive answers must be equal, which the message ties to both requests using one
    // client port and so one connection.
    auto second = run(secure(server->port(), QStringLiteral("127.0.0.1"), QStringLiteral("/keepalive")));
    auto third = run(secure(server->port(), QStringLiteral("127.0.0.1"), QStringLiteral("/keepalive")));
    EXPECT_EQ(second->responseString(), third->responseString()) << "one client port for both";
}

TEST_F(TlsTest, AWrongHostAndAnUntrustedRootFailWithTheSslText)
{
    SKIP_UNLESS_CAPABLE(testsupport::missingHostName(QStringLiteral("localhost")));
    expectTlsFailure(run(secure(server->port(), QStringLiteral("localhost")), true, false));
    // With no trust file, the self-signed certificate has no trusted root.
    qunsetenv("SSL_CERT_FILE");
    expectTlsFailure(run(secure(server->port()), true, false));
}

TEST_F(TlsTest, ARequestThatDoesNotValidateAcceptsWhatOthersRefuse)
{
    qunsetenv("SSL_CERT_FILE");
    // Validation is off while reuse stays on, so the next request shows whether the relaxed
    // connection is wrongly shared.
    auto relaxed = run(secure(server->port()), false);
    ASSERT_FALSE(relaxed->error()) << relaxed->error()->localizedDescription.toStdString();
    EXPECT_EQ(relaxed->responseString(), "hello");
    // The relaxation belongs to that request alone, and so does its connection.
    expectTlsFailure(run(secure(server->port())));
}

TEST_F(TlsTest, AnExpiredCertificateFromTheSystemToolIsRefused)
{
    // The expired certificate is itself trusted, so the failure can come only from its expiry.
    qputenv("SSL_CERT_FILE", QFile::encodeName(folder->path() + "/expired.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Derives a port from the process id: pid 45123 gives 20000 + 5123 = 25123, always within
    // 20000 to 39999.
    const int port = 20000 + int(QCoreApplication::applicationPid() % 20000);
    openssl.start(QStringLiteral("openssl"),
        {"s_server", "-accept", QString::number(port), "-cert", folder->path() + "/expired.pem", "-key",
            folder->path() + "/key.pem", "-www", "-quiet"});
    ASSERT_TRUE(openssl.waitForStarted());
    // The bash probe exits 0 once a TCP connect to the port succeeds, and waitFor gives up after
    // ten seconds.
    ASSERT_TRUE(waitFor([&] {
        QProcess probe;
        probe.start(QStringLiteral("bash"), {"-c", QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(port)});
        probe.waitForFinished();
        return probe.exitCode() == 0;
    }));
    // A new port means a new connection, so the handshake meets the expired certificate.
    expectTlsFailure(run(secure(port)));
    openssl.kill();
    openssl.waitForFinished();
}

TEST_F(TlsTest, AnHttpsRequestGoesThroughAConnectTunnel)
{
    TestServer proxy(QStringLiteral("proxy"));
    // With proxyHost and proxyPort set, the HTTPS request must tunnel through the proxy, and the
    // CONNECT line in the proxy's log confirms it.
    auto request = QWHTTPRequest::requestWithURL(secure(server->port()));
    request->proxyHost = QStringLiteral("127.0.0.1");
    request->proxyPort = proxy.port();
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseString(), "hello");
    EXPECT_TRUE(proxy.logLines().contains(QStringLiteral("PROXY CONNECT 127.0.0.1:%1").arg(server->port())));
}

// The parameter is the scheme name handed to the proxy's --proxy-auth.
class TlsProxyTest : public TlsTest, public testing::WithParamInterface<const char *> { };

TEST_P(TlsProxyTest, AProxyThatAsksIsAnsweredOnTheConnectAndItsCredentialsNeverEnterTheTunnel)
{
    // Clearing the session means the second request can succeed only on credentials the first
    // request stored in this run.
    QWHTTPRequest::clearSession();
    const QString scheme = QString::fromLatin1(GetParam());
    // NTLM gets a domain-qualified user name; the other schemes use "p". All of them use password
    // "q".
    const QString user = scheme == QLatin1String("ntlm") ? QStringLiteral("CORP\\alice") : QStringLiteral("p");
    TestServer proxy(QStringLiteral("proxy"), QStringLiteral("127.0.0.1"),
        {QStringLiteral("--proxy-credentials"), user + QStringLiteral(":q"), QStringLiteral("--proxy-auth"), scheme});
    const auto through = [&](bool withCredentials) {
        return runRequest(
            secure(server->port(), QStringLiteral("127.0.0.1"), QStringLiteral("/echo")), [&](QWHTTPRequest &request) {
                request.proxyHost = QStringLiteral("127.0.0.1");
                request.proxyPort = proxy.port();
                if (withCredentials) {
                    request.proxyUsername = user;
                    request.proxyPassword = QStringLiteral("q");
                }
            });
    };
    // The second request finds them in the session, where the first left them.
    for (bool withCredentials : {true, false}) {
        // The first pass sends credentials and the second sends none.
        auto request = through(withCredentials);
        ASSERT_FALSE(request->error()) << scheme.toStdString() << withCredentials << ": "
                                       << request->error()->localizedDescription.toStdString();
        // The echo route answers with the headers the target server received, under lower-case
        // names.
        const QJsonObject headers = echoOf(*request)[QStringLiteral("headers")].toObject();
        // Proxy credentials may go only on the CONNECT to the proxy, never inside the tunnel to
        // the server.
        EXPECT_FALSE(headers.contains(QStringLiteral("proxy-authorization"))) << scheme.toStdString();
        if (scheme == QLatin1String("ntlm"))
            break; // NTLM answers each connection afresh, with what the request carries
    }
    EXPECT_TRUE(proxy.logLines().contains(QStringLiteral("PROXY CONNECT 127.0.0.1:%1").arg(server->port())));
}

// Runs the test once each for basic, digest and NTLM.
INSTANTIATE_TEST_SUITE_P(Schemes, TlsProxyTest, testing::Values("basic", "digest", "ntlm"));

} // namespace

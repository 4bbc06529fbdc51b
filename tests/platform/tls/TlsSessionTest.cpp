/*
 * Tests a TLS session against the openssl command over loopback TCP, and against itself over a
 * socket pair and in-memory queues. Sessions do not block: handshake, read and write answer
 * StatusWouldBlock until they can go on, and pump retries such an operation while polling its
 * socket, for up to waitMilliseconds. The TlsTest fixture writes an authority, a server
 * certificate and its key to a temporary directory, then starts one openssl s_server per handshake
 * and connects a client Session to it. TearDown kills every process and closes every descriptor
 * the fixture recorded. The tests outside the fixture check refused settings, reading settings
 * from a dictionary, and status texts.
 */
#include "platform/tls/TlsSession.h"
#include "platform/foundation/Log.h"

#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

using namespace platform::tls;

namespace {

// One bound for every wait: pump, server start-up, accepting a connection and reading the openssl
// output.
constexpr int waitMilliseconds = 20000;

int tcpSocket()
{
    // Non-blocking, so connect returns at once and the handshake waits for the connection through
    // pump.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return descriptor;
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Both fields are in network byte order. Port 0 lets bind choose a port.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Runs `operation` until it stops answering would-block, waiting for the
// descriptor between tries.
int pump(int descriptor, const std::function<int()> &operation)
{
    // Returns the last status, which is still StatusWouldBlock when the 20 second deadline passes
    // first.
    QDeadlineTimer deadline(waitMilliseconds);
    for (;;) {
        const int status = operation();
        if (status != StatusWouldBlock || deadline.hasExpired())
            return status;
        // Polls both directions, since a TLS step may be waiting to read or to write. The poll
        // result is not checked, so each round waits at most 50 ms before trying again.
        pollfd entry {descriptor, POLLIN | POLLOUT, 0};
        ::poll(&entry, 1, 50);
    }
}

// Reads until a line end arrived.
QByteArray readLine(Session &session, int descriptor)
{
    QByteArray line;
    pump(descriptor, [&] {
        char buffer[256];
        size_t got = 0;
        const int status = session.read(buffer, sizeof buffer, &got);
        line.append(buffer, static_cast<qsizetype>(got));
        // Data without a line end counts as would-block, so pump reads again. Any other status
        // ends the loop with whatever arrived so far.
        if (status == StatusSuccess && !line.endsWith('\n'))
            return int(StatusWouldBlock);
        return status;
    });
    return line;
}

int writeAll(Session &session, int descriptor, const QByteArray &bytes)
{
    size_t processed = 0;
    // Hands over the whole buffer at once. If that would block, write is called again with no new
    // bytes until it stops blocking. The one-byte transport test shows processed counting every
    // byte on the first call.
    const int status = session.write(bytes.constData(), static_cast<size_t>(bytes.size()), &processed);
    if (status != StatusWouldBlock)
        return status;
    return pump(descriptor, [&] { return session.write(nullptr, 0, &processed); });
}

// Gathers the platform log lines of one test.
class LogCapture {
public:
    LogCapture()
    {
        // Only one sink is set at a time, so a newer LogCapture takes the lines away from an older
        // one, and the destructor sets an empty sink. mutex_ guards lines_ between the sink and
        // warnings.
        platform::setLogSink([this](const QString &, int, const QString &text) {
            std::lock_guard lock(mutex_);
            lines_ << text;
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    QStringList warnings() const
    {
        std::lock_guard lock(mutex_);
        // Only lines containing "Warning:" count.
        return lines_.filter(QStringLiteral("Warning:"));
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// An authority, a server certificate it issued for localhost and 127.0.0.1,
// and the files the openssl command reads.
class TlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp skips the test body as well.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command is needed";
        authority_ = tlstest::makeAuthority(QStringLiteral("Test Authority"));
        server_ = tlstest::makeCertificate({}, &authority_);
        write(QStringLiteral("ca.pem"), authority_.certificate);
        write(QStringLiteral("server.pem"), server_.certificate);
        write(QStringLiteral("server.key"), server_.key);
    }

    void TearDown() override
    {
        for (auto &process : processes_) {
            process->kill();
            process->waitForFinished();
        }
        for (int descriptor : descriptors_)
            ::close(descriptor);
    }

    QString path(const QString &name) const { return dir_.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) { ASSERT_TRUE(tlstest::writeFile(path(name), bytes)); }

    // Starts `openssl s_server` reversing each line it gets; its port, or 0.
    quint16 startServer(const QString &certificate, const QString &key, const QStringList &extra = {})
    {
        QProcess *process = startOpenssl(
            QStringList {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                QStringLiteral("-naccept"), QStringLiteral("1"), QStringLiteral("-rev"), QStringLiteral("-cert"),
                path(certificate), QStringLiteral("-key"), path(key)}
            + extra);
        const QRegularExpression accept(QStringLiteral("ACCEPT .*:(\\d+)"));
        QByteArray output;
        QDeadlineTimer deadline(waitMilliseconds);
        // Output is gathered until the ACCEPT line appears. A pause over 500 ms or the 20 s
        // deadline ends the wait, and the method returns 0.
        while (!deadline.hasExpired() && process->waitForReadyRead(500)) {
            output += process->readAllStandardOutput();
            const QRegularExpressionMatch match = accept.match(QString::fromLatin1(output));
            if (match.hasMatch())
                return static_cast<quint16>(match.captured(1).toUInt());
        }
        return 0;
    }

    QProcess *startOpenssl(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral("openssl"), arguments);
        process->waitForStarted();
        // The fixture owns the process so TearDown can kill it, and the raw pointer stays valid
        // for the whole test.
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    int connectTo(quint16 port)
    {
        const int descriptor = tcpSocket();
        // Recorded for TearDown to close.
        descriptors_.push_back(descriptor);
        const sockaddr_in address = loopback(port);
        ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        return descriptor;
    }

    Settings clientSettings(const QString &peerName = QStringLiteral("localhost")) const
    {
        Settings settings;
        settings.peerName = peerName;
        // Trusting the test authority is what lets the default server certificate pass;
        // SystemRootsAloneDoNotTrustAPrivateAuthority shows the handshake fails without it.
        settings.anchorCertificates = {authority_.certificate};
        return settings;
    }

    // Connects to a fresh server and runs the handshake; the status, and
    // the session for more when it succeeded.
    int handshakeWith(quint16 port, const Settings &settings, std::unique_ptr<Session> *kept = nullptr)
    {
        QString error;
        std::unique_ptr<Session> session = Session::create(settings, &error);
        EXPECT_TRUE(session) << error.toStdString();
        // A session that cannot be made counts as StatusInternal.
        if (!session)
            return StatusInternal;
        // lastDescriptor_ keeps the socket so the test can read and write through it after the
        // handshake.
        lastDescriptor_ = connectTo(port);
        session->setDescriptor(lastDescriptor_);
        const int status = pump(lastDescriptor_, [&] { return session->handshake(); });
        // Without kept, the session is destroyed on return.
        if (kept)
            *kept = std::move(session);
        return status;
    }

    QTemporaryDir dir_;
    tlstest::KeyPair authority_;
    tlstest::KeyPair server_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::vector<int> descriptors_;
    int lastDescriptor_ = -1;
};

TEST_F(TlsTest, ClientVerifiesTheServerAndExchangesBytes)
{
    const quint16 port = startServer(QStringLiteral("server.pem"), QStringLiteral("server.key"));
    ASSERT_NE(port, 0);
    std::unique_ptr<Session> session;
    ASSERT_EQ(handshakeWith(port, clientSettings(), &session), StatusSuccess) << session->failureReason().toStdString();
    EXPECT_TRUE(session->isEstablished());
    ASSERT_EQ(writeAll(*session, lastDescriptor_, "hello\n"), StatusSuccess);
    // The server reverses each line, so hello comes back as olleh.
    EXPECT_EQ(readLine(*session, lastDescriptor_), QByteArray("olleh\n"));
    EXPECT_EQ(session->close(), StatusSuccess);
}

// Each certificate fault is refused with its own status unless the
// matching relaxation is set, and then it is accepted with a warning.
TEST_F(TlsTest, CertificateFaultsAreRefusedUnlessRelaxed)
{
    struct Case {
        const char *name;
        std::function<void(tlstest::KeyPair *served, Settings *settings)> prepare;
        int refusal;
        std::function<void(Settings *)> relax;
    };
    const tlstest::KeyPair unknownAuthority = tlstest::makeAuthority(QStringLiteral("Unknown Authority"));
    // Worked cases: wrong host and wrong address name a peer the certificate does not cover.
    // Unknown root is signed by an authority not among the anchors. Expired runs from 10 days to 1
    // day ago, at 86400 seconds a day, and not yet valid starts a day from now. Self-signed and
    // unchecked chain serve the same certificate but are relaxed by different settings.
    const Case cases[] = {
        {"wrong host", [](tlstest::KeyPair *, Settings *settings) { settings->peerName = "other.example"; },
            StatusCertChainInvalid, [](Settings *settings) { settings->allowsAnyHostName = true; }},
        {"wrong address", [](tlstest::KeyPair *, Settings *settings) { settings->peerName = "127.0.0.2"; },
            StatusCertChainInvalid, [](Settings *settings) { settings->allowsAnyHostName = true; }},
        {"unknown root",
            [&](tlstest::KeyPair *served, Settings *) { *served = tlstest::makeCertificate({}, &unknownAuthority); },
            StatusNoRootCert, [](Settings *settings) { settings->allowsAnyRoot = true; }},
        {"self-signed", [](tlstest::KeyPair *served, Settings *) { *served = tlstest::makeCertificate({}); },
            StatusUnknownRootCert, [](Settings *settings) { settings->allowsAnyRoot = true; }},
        {"expired",
            [&](tlstest::KeyPair *served, Settings *) {
                tlstest::CertificateRequest request;
                request.validFrom = -10 * 86400;
                request.validUntil = -86400;
                *served = tlstest::makeCertificate(request, &authority_);
            },
            StatusCertExpired, [](Settings *settings) { settings->allowsExpiredCertificates = true; }},
        {"not yet valid",
            [&](tlstest::KeyPair *served, Settings *) {
                tlstest::CertificateRequest request;
                request.validFrom = 86400;
                *served = tlstest::makeCertificate(request, &authority_);
            },
            StatusCertNotYetValid, [](Settings *settings) { settings->allowsExpiredCertificates = true; }},
        {"unchecked chain", [](tlstest::KeyPair *served, Settings *) { *served = tlstest::makeCertificate({}); },
            StatusUnknownRootCert, [](Settings *settings) { settings->validatesCertificateChain = false; }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Fresh copies each round, so one case's changes do not reach the next. The same case
        // files are overwritten each time.
        tlstest::KeyPair served = server_;
        Settings settings = clientSettings();
        testCase.prepare(&served, &settings);
        write(QStringLiteral("case.pem"), served.certificate);
        write(QStringLiteral("case.key"), served.key);

        // Collects the strict handshake's log, which must hold no warning.
        LogCapture strict;
        quint16 port = startServer(QStringLiteral("case.pem"), QStringLiteral("case.key"));
        ASSERT_NE(port, 0);
        EXPECT_EQ(handshakeWith(port, settings), testCase.refusal);
        EXPECT_TRUE(strict.warnings().isEmpty());

        // Replaces the strict capture's sink, so only the relaxed handshake's lines land here.
        // Exactly one warning must come.
        LogCapture relaxed;
        testCase.relax(&settings);
        // A new server, since the first one has served its one connection.
        port = startServer(QStringLiteral("case.pem"), QStringLiteral("case.key"));
        ASSERT_NE(port, 0);
        EXPECT_EQ(handshakeWith(port, settings), StatusSuccess);
        EXPECT_EQ(relaxed.warnings().size(), 1) << relaxed.warnings().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(TlsTest, SystemRootsAloneDoNotTrustAPrivateAuthority)
{
    const quint16 port = startServer(QStringLiteral("server.pem"), QStringLiteral("server.key"));
    ASSERT_NE(port, 0);
    Settings settings;
    settings.peerName = QStringLiteral("localhost");
    // With no anchors set, the private authority is not trusted.
    EXPECT_EQ(handshakeWith(port, settings), StatusNoRootCert);
}

TEST_F(TlsTest, ClientPresentsItsIdentityWhenTheServerAsksForOne)
{
    const tlstest::KeyPair client = tlstest::makeCertificate({QStringLiteral("client")}, &authority_);
    // -Verify 1 makes the server ask for a client certificate and check it against ca.pem.
    const QStringList demand {
        QStringLiteral("-Verify"), QStringLiteral("1"), QStringLiteral("-CAfile"), path("ca.pem")};
    for (const bool withIdentity : {true, false}) {
        SCOPED_TRACE(withIdentity ? "with identity" : "without identity");
        const quint16 port = startServer(QStringLiteral("server.pem"), QStringLiteral("server.key"), demand);
        ASSERT_NE(port, 0);
        Settings settings = clientSettings();
        if (withIdentity)
            settings.identity = Identity {client.certificate, client.key};
        std::unique_ptr<Session> session;
        const int handshake = handshakeWith(port, settings, &session);
        // Under TLS 1.3 the server judges the client's certificate after the
        // client has finished, so a refusal can come with the first read.
        const int exchange = handshake == StatusSuccess ? writeAll(*session, lastDescriptor_, "ping\n") : handshake;
        const QByteArray answer = exchange == StatusSuccess ? readLine(*session, lastDescriptor_) : QByteArray();
        // Only the client with its identity, signed by the authority, gets the reversed ping.
        // Without it, the handshake, the write or the read fails.
        EXPECT_EQ(answer == "gnip\n", withIdentity);
    }
}

TEST_F(TlsTest, ServerSideServesTheOpensslClient)
{
    QString error;
    Settings settings;
    settings.isServer = true;
    settings.identity = Identity {server_.certificate, server_.key};
    std::unique_ptr<Session> session = Session::create(settings, &error);
    ASSERT_TRUE(session) << error.toStdString();

    const int listener = tcpSocket();
    descriptors_.push_back(listener);
    // Port 0 here. getsockname then reads the port bind chose, for s_client to connect to.
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);

    // s_client checks the server against ca.pem and the name localhost. With -quiet, it passes
    // lines between its standard input and output and the connection.
    QProcess *client = startOpenssl({QStringLiteral("s_client"), QStringLiteral("-connect"),
        QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port)), QStringLiteral("-CAfile"), path("ca.pem"),
        QStringLiteral("-verify_return_error"), QStringLiteral("-verify_hostname"), QStringLiteral("localhost"),
        QStringLiteral("-servername"), QStringLiteral("localhost"), QStringLiteral("-quiet")});
    pollfd entry {listener, POLLIN, 0};
    // Waits for s_client to connect before accepting.
    ASSERT_EQ(::poll(&entry, 1, waitMilliseconds), 1);
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    descriptors_.push_back(connection);
    session->setDescriptor(connection);
    ASSERT_EQ(pump(connection, [&] { return session->handshake(); }), StatusSuccess)
        << session->failureReason().toStdString();

    // What the client writes on its input reaches the session as a read.
    client->write("ping\n");
    client->waitForBytesWritten(waitMilliseconds);
    EXPECT_EQ(readLine(*session, connection), QByteArray("ping\n"));
    ASSERT_EQ(writeAll(*session, connection, "pong\n"), StatusSuccess);
    QByteArray output;
    QDeadlineTimer deadline(waitMilliseconds);
    // Reads openssl's output until pong shows, the output pauses past 500 ms, or the deadline
    // passes.
    while (!output.contains("pong") && !deadline.hasExpired() && client->waitForReadyRead(500))
        output += client->readAllStandardOutput();
    EXPECT_TRUE(output.contains("pong\n"));
    EXPECT_EQ(session->close(), StatusSuccess);
}

TEST_F(TlsTest, ServerWithoutIdentityFailsItsHandshake)
{
    QString error;
    Settings settings;
    settings.isServer = true;
    std::unique_ptr<Session> session = Session::create(settings, &error);
    ASSERT_TRUE(session);
    std::unique_ptr<Session> client = Session::create(clientSettings(), &error);
    ASSERT_TRUE(client);
    int pair[2];
    // Both ends stay in this process, and each handshake needs the other's bytes, so pump calls
    // both in turn.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    descriptors_.insert(descriptors_.end(), {pair[0], pair[1]});
    session->setDescriptor(pair[0]);
    client->setDescriptor(pair[1]);
    int serverStatus = StatusWouldBlock;
    int clientStatus = StatusWouldBlock;
    pump(pair[0], [&] {
        if (serverStatus == StatusWouldBlock)
            serverStatus = session->handshake();
        if (clientStatus == StatusWouldBlock)
            clientStatus = client->handshake();
        // Keeps pumping while either side would block. Once neither does, 0 ends the loop.
        return serverStatus == StatusWouldBlock || clientStatus == StatusWouldBlock ? int(StatusWouldBlock) : 0;
    });
    EXPECT_NE(serverStatus, StatusSuccess);
    EXPECT_NE(clientStatus, StatusSuccess);
    // The server's failure must be one of the TLS statuses.
    EXPECT_TRUE(isTlsStatus(serverStatus));
}

TEST_F(TlsTest, OldProtocolServerIsRefused)
{
    // -tls1 with security level 0 asks openssl to serve TLS 1.0 only. An openssl that cannot do so
    // gives no port, and the test is skipped.
    const quint16 port = startServer(QStringLiteral("server.pem"), QStringLiteral("server.key"),
        {QStringLiteral("-tls1"), QStringLiteral("-cipher"), QStringLiteral("DEFAULT@SECLEVEL=0")});
    if (port == 0)
        GTEST_SKIP() << "this openssl cannot serve TLS 1.0";
    EXPECT_EQ(handshakeWith(port, clientSettings()), StatusNegotiation);
}

// A transport that moves one byte at a time between two in-memory sessions
// shows that partial reads and writes are carried through.
TEST(TlsSessionTest, HandshakeAndExchangeOverAOneByteTransport)
{
    const tlstest::KeyPair authority = tlstest::makeAuthority(QStringLiteral("Authority"));
    const tlstest::KeyPair server = tlstest::makeCertificate({}, &authority);
    Settings serverSettings;
    serverSettings.isServer = true;
    serverSettings.identity = Identity {server.certificate, server.key};
    Settings clientSettings;
    clientSettings.peerName = QStringLiteral("localhost");
    clientSettings.anchorCertificates = {authority.certificate};
    clientSettings.anchorsOnly = true;
    QString error;
    auto serverSession = Session::create(serverSettings, &error);
    auto clientSession = Session::create(clientSettings, &error);
    ASSERT_TRUE(serverSession && clientSession);

    std::deque<char> toServer;
    std::deque<char> toClient;
    // The callbacks keep references to the queues, which live until the end of the test. Each read
    // gives at most one byte and each write takes one, answering would-block whenever more was
    // asked, so the session must carry partial transfers through.
    const auto connect = [](Session &session, std::deque<char> &in, std::deque<char> &out) {
        session.setIoFunctions(
            [&in](char *buffer, size_t *length) {
                if (in.empty() || *length == 0) {
                    *length = 0;
                    return int(StatusWouldBlock);
                }
                buffer[0] = in.front();
                in.pop_front();
                // Whole only when exactly one byte was asked. With more asked, the single byte
                // comes back with StatusWouldBlock.
                const bool whole = *length == 1;
                *length = 1;
                return whole ? int(StatusSuccess) : int(StatusWouldBlock);
            },
            [&out](const char *data, size_t *length) {
                if (*length == 0)
                    return int(StatusSuccess);
                out.push_back(data[0]);
                const bool whole = *length == 1;
                *length = 1;
                return whole ? int(StatusSuccess) : int(StatusWouldBlock);
            });
    };
    connect(*serverSession, toServer, toClient);
    connect(*clientSession, toClient, toServer);

    int serverStatus = StatusWouldBlock;
    int clientStatus = StatusWouldBlock;
    // Alternates the two handshakes until both succeed, with 200000 rounds as a bound. Any status
    // other than success or would-block stops the test.
    for (int round = 0; round < 200000 && (serverStatus != StatusSuccess || clientStatus != StatusSuccess); ++round) {
        clientStatus = clientSession->handshake();
        serverStatus = serverSession->handshake();
        ASSERT_TRUE(clientStatus == StatusSuccess || clientStatus == StatusWouldBlock) << clientStatus;
        ASSERT_TRUE(serverStatus == StatusSuccess || serverStatus == StatusWouldBlock) << serverStatus;
    }
    ASSERT_EQ(clientStatus, StatusSuccess);
    ASSERT_EQ(serverStatus, StatusSuccess);

    const QByteArray message(5000, 'x');
    size_t processed = 0;
    int status = clientSession->write(message.constData(), static_cast<size_t>(message.size()), &processed);
    // All 5000 bytes count as processed at once, though the transport takes one byte per call. The
    // empty writes below push on what is not yet sent.
    EXPECT_EQ(processed, static_cast<size_t>(message.size()));
    QByteArray received;
    for (int round = 0; round < 200000 && received.size() < message.size(); ++round) {
        if (status == StatusWouldBlock)
            status = clientSession->write(nullptr, 0, &processed);
        char buffer[4096];
        size_t got = 0;
        // The read status is not checked; only the got bytes are appended.
        serverSession->read(buffer, sizeof buffer, &got);
        received.append(buffer, static_cast<qsizetype>(got));
    }
    EXPECT_EQ(received, message);
}

TEST(TlsSessionTest, OldLevelsAndBadSettingsAreRefusedWithTheirTexts)
{
    struct Case {
        std::function<void(Settings *)> set;
        const char *text;
    };
    // Each bad setting must be refused by create with exactly its text. The levels sslV2, sslV3
    // and tlsV1 are refused, while negotiated and an unknown level string are accepted below.
    const Case cases[] = {
        {[](Settings *s) { s->level = levels::sslV2; }, "Error in SSLSetProtocolVersionEnabled"},
        {[](Settings *s) { s->level = levels::sslV3; }, "Error in SSLSetProtocolVersionEnabled"},
        {[](Settings *s) { s->level = levels::tlsV1; }, "Error in SSLSetProtocolVersionEnabled"},
        {[](Settings *s) {
             s->identity = Identity {"not a certificate", "not a key"};
         },
            "Error in SSLSetCertificate"},
        {[](Settings *s) { s->certificatesMalformed = true; }, "Error in SSLSetCertificate"},
        {[](Settings *s) { s->cipherSuites = QList<quint16> {0xffff}; }, "Error in SSLSetEnabledCiphers"},
        {[](Settings *s) { s->diffieHellmanParameters = "junk"; }, "Error in SSLSetDiffieHellmanParams"},
        {[](Settings *s) { s->anchorCertificates = {"junk"}; }, "Error in SSLSetTrustedRoots"},
        {[](Settings *s) { s->peerName = QString(QChar(0)); }, "Error in SSLSetPeerDomainName"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.text);
        Settings settings;
        testCase.set(&settings);
        QString error;
        EXPECT_FALSE(Session::create(settings, &error));
        EXPECT_EQ(error, QLatin1String(testCase.text));
    }
    for (const char *accepted : {levels::negotiated, "anything else"}) {
        Settings settings;
        settings.level = QString::fromLatin1(accepted);
        QString error;
        EXPECT_TRUE(Session::create(settings, &error)) << accepted;
    }
}

TEST(TlsSessionTest, SettingsAreReadFromADictionary)
{
    const Identity identity {"certificate", "key"};
    const QVariantMap dictionary {
        {keys::isServer, true},
        {keys::peerName, QStringLiteral("host.example")},
        {keys::allowsAnyRoot, true},
        {keys::validatesCertificateChain, false},
        {keys::allowsExpiredCertificates, QStringLiteral("yes")}, // wrong type: ignored
        {keys::certificates, QVariantList {QVariant::fromValue(identity), QByteArray("chain")}},
        {keys::level, QString::fromLatin1(levels::tlsV1)},
        {keys::cipherSuites, QVariantList {0x1301, 0xc02b}},
    };
    // The Identity entry fills identity, and the byte array after it fills chainCertificates.
    const Settings settings = Settings::fromDictionary(dictionary);
    EXPECT_TRUE(settings.isServer);
    EXPECT_EQ(settings.peerName, QStringLiteral("host.example"));
    EXPECT_TRUE(settings.allowsAnyRoot);
    EXPECT_FALSE(settings.validatesCertificateChain);
    EXPECT_FALSE(settings.allowsExpiredCertificates);
    ASSERT_TRUE(settings.identity);
    EXPECT_EQ(settings.identity->privateKey, QByteArray("key"));
    EXPECT_EQ(settings.chainCertificates, QList<QByteArray> {"chain"});
    EXPECT_FALSE(settings.certificatesMalformed);
    EXPECT_EQ(settings.level, QString::fromLatin1(levels::tlsV1));
    EXPECT_EQ(settings.cipherSuites, (QList<quint16> {0x1301, 0xc02b}));

    const Settings malformed
        = Settings::fromDictionary({{keys::certificates, QVariantList {QByteArray("no identity")}}});
    EXPECT_TRUE(malformed.certificatesMalformed);
}

TEST(TlsSessionTest, EveryStatusOfTheRangeHasItsOwnText)
{
    QSet<QString> texts;
    // Every value in the range must be a TLS status, and together they give 19 different non-empty
    // texts.
    for (int status = StatusBadCipherSuite; status <= StatusProtocol; ++status) {
        EXPECT_TRUE(isTlsStatus(status));
        texts.insert(statusText(status));
    }
    EXPECT_EQ(texts.size(), 19);
    EXPECT_FALSE(texts.contains(QString()));
    // 0 and -9799 get no text.
    EXPECT_TRUE(statusText(0).isEmpty());
    EXPECT_TRUE(statusText(-9799).isEmpty());
}

} // namespace

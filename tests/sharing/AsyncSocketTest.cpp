#include "SocketRecorder.h"
#include "TestCertificates.h"

#include "platform/tls/TlsSettings.h"
#include "sharing/QWAsyncSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sharing;
using sharingtest::SocketRecorder;

namespace {

platform::dispatch::QueuePtr newQueue()
{
    return platform::dispatch::createSerialQueue(QStringLiteral("test delegate"));
}

// A listening socket and a client connected to it, each with its recorder.
class AsyncSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        listener_ = QWAsyncSocket::create(serverSide_, newQueue());
        SocketError error;
        ASSERT_TRUE(listener_->acceptOnPort(0, &error)) << error.description.toStdString();
        port_ = listener_->localPort();
        ASSERT_NE(port_, 0);
    }

    void TearDown() override
    {
        if (client_)
            client_->disconnect();
        if (server_)
            server_->disconnect();
        listener_->disconnect();
    }

    // Connects the client and waits for both ends.
    void connectClient(const QString &host = QStringLiteral("localhost"))
    {
        client_ = QWAsyncSocket::create(clientSide_, newQueue());
        SocketError error;
        ASSERT_TRUE(client_->connectToHost(host, port_, 10, &error)) << error.description.toStdString();
        ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.connected; }));
        ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return !r.accepted.empty(); }));
        server_ = serverSide_->accepted.front();
    }

    std::shared_ptr<SocketRecorder> serverSide_ = std::make_shared<SocketRecorder>();
    std::shared_ptr<SocketRecorder> clientSide_ = std::make_shared<SocketRecorder>();
    SocketPtr listener_;
    SocketPtr server_;
    SocketPtr client_;
    quint16 port_ = 0;
};

TEST_F(AsyncSocketTest, BothFamiliesListenOnOnePortAndASecondAcceptIsRefused)
{
    EXPECT_TRUE(listener_->isIPv4());
    EXPECT_TRUE(listener_->isIPv6());
    SocketError error;
    EXPECT_FALSE(listener_->acceptOnPort(0, &error));
    EXPECT_EQ(error.code, BadConfigError);
    EXPECT_EQ(error.description,
        QStringLiteral("Attempting to accept while connected or accepting connections. Disconnect first."));
    connectClient(QStringLiteral("::1"));
    EXPECT_EQ(clientSide_->connectedHost, QStringLiteral("::1"));
}

TEST_F(AsyncSocketTest, ReadsToLengthTakeExactlyTheirBytesAndLeaveTheRest)
{
    connectClient();
    server_->readDataToLength(4, -1, 1);
    client_->writeData("0123456789", -1, 7);
    ASSERT_TRUE(serverSide_->waitForReads(1));
    server_->readDataToLength(6, -1, 2);
    ASSERT_TRUE(serverSide_->waitForReads(2));
    EXPECT_EQ(serverSide_->reads[0].data, QByteArray("0123"));
    EXPECT_EQ(serverSide_->reads[0].tag, 1);
    EXPECT_EQ(serverSide_->reads[1].data, QByteArray("456789"));
    ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.writes.size() == 1; }));
    EXPECT_EQ(clientSide_->writes.front(), 7);
}

TEST_F(AsyncSocketTest, TerminatorReadsEndOnTheirTerminator)
{
    connectClient();
    server_->readDataToData(QWAsyncSocket::LFData(), -1, 1);
    server_->readDataToData(QWAsyncSocket::LFData(), -1, 2);
    server_->readDataWithTimeout(-1, 3);
    client_->writeData("a\nb\ncd", -1, 0);
    ASSERT_TRUE(serverSide_->waitForReads(3));
    EXPECT_EQ(serverSide_->reads[0].data, QByteArray("a\n"));
    EXPECT_EQ(serverSide_->reads[1].data, QByteArray("b\n"));
    EXPECT_EQ(serverSide_->reads[2].data, QByteArray("cd"));
}

TEST_F(AsyncSocketTest, TerminatorSplitOverTwoArrivalsIsFound)
{
    connectClient();
    server_->readDataToData(QWAsyncSocket::CRLFData(), -1, 1);
    client_->writeData("line\r", -1, 0);
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return r.partialBytes > 0; }));
    client_->writeData("\nrest", -1, 0);
    ASSERT_TRUE(serverSide_->waitForReads(1));
    EXPECT_EQ(serverSide_->reads[0].data, QByteArray("line\r\n"));
}

TEST_F(AsyncSocketTest, TerminatorBeyondTheMaximumClosesWithItsError)
{
    connectClient();
    server_->readDataToData(QWAsyncSocket::LFData(), -1, 1, 100);
    client_->writeData(QByteArray(100, 'x'), -1, 0);
    ASSERT_TRUE(serverSide_->waitForDisconnect());
    ASSERT_TRUE(serverSide_->error);
    EXPECT_EQ(serverSide_->error->code, ReadMaxedOutError);
    EXPECT_EQ(serverSide_->error->description, QStringLiteral("Read operation reached set maximum length"));
    EXPECT_TRUE(serverSide_->reads.empty());
}

TEST_F(AsyncSocketTest, PeerClosingDuringAReadClosesWithoutDeliveringIt)
{
    connectClient();
    server_->readDataToLength(10, -1, 1);
    client_->writeData("12345", -1, 0);
    client_->disconnectAfterWriting();
    ASSERT_TRUE(serverSide_->waitForDisconnect());
    ASSERT_TRUE(serverSide_->error);
    EXPECT_EQ(serverSide_->error->code, ClosedError);
    EXPECT_TRUE(serverSide_->reads.empty());
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    EXPECT_FALSE(clientSide_->error);
    EXPECT_EQ(clientSide_->disconnects, 1);
}

TEST_F(AsyncSocketTest, ReadTimeOutAsksTheDelegateAndClosesWhenNotExtended)
{
    connectClient();
    serverSide_->extensions = {0.1};
    server_->readDataToLength(1, 0.1, 1);
    ASSERT_TRUE(serverSide_->waitForDisconnect());
    ASSERT_TRUE(serverSide_->error);
    EXPECT_EQ(serverSide_->error->code, ReadTimeoutError);
    ASSERT_EQ(serverSide_->timeoutQuestions.size(), 2u);
    EXPECT_DOUBLE_EQ(serverSide_->timeoutQuestions[0], 0.1);
    EXPECT_DOUBLE_EQ(serverSide_->timeoutQuestions[1], 0.2);
}

TEST_F(AsyncSocketTest, DisconnectAfterWritingSendsEverythingQueuedFirst)
{
    connectClient();
    const QByteArray big(4 * 1024 * 1024, 'b');
    client_->writeData(big, -1, 1);
    client_->writeData("end", -1, 2);
    client_->disconnectAfterWriting();
    client_->writeData("ignored", -1, 3);
    server_->readDataToLength(static_cast<size_t>(big.size()) + 3, -1, 9);
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    EXPECT_EQ(clientSide_->writes, (std::vector<long> {1, 2}));
    EXPECT_FALSE(clientSide_->error);
    ASSERT_TRUE(serverSide_->waitForReads(1));
    EXPECT_EQ(serverSide_->reads[0].data.size(), big.size() + 3);
    EXPECT_TRUE(serverSide_->reads[0].data.endsWith("end"));
}

TEST_F(AsyncSocketTest, ConnectingToAClosedPortReportsTheFailure)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe); // bound but never listened: connections to it are refused
    client_ = QWAsyncSocket::create(clientSide_, newQueue());
    SocketError error;
    ASSERT_TRUE(client_->connectToHost(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), -1, &error));
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    ASSERT_TRUE(clientSide_->error);
    EXPECT_EQ(clientSide_->error->domain, posixErrorDomain);
    EXPECT_EQ(clientSide_->error->code, ECONNREFUSED);
    EXPECT_FALSE(clientSide_->connected);
}

TEST_F(AsyncSocketTest, MisuseIsAnsweredAtOnce)
{
    auto orphan = QWAsyncSocket::create(std::weak_ptr<QWAsyncSocketDelegate>(), newQueue());
    SocketError error;
    EXPECT_FALSE(orphan->acceptOnPort(0, &error));
    EXPECT_EQ(error.description, QStringLiteral("Attempting to accept without a delegate. Set a delegate first."));
    client_ = QWAsyncSocket::create(clientSide_, newQueue());
    EXPECT_FALSE(client_->connectToHost(QString(), 1, -1, &error));
    EXPECT_EQ(error.code, BadParamError);
    EXPECT_FALSE(client_->connectToAddress("short", -1, &error));
    EXPECT_EQ(error.description, QStringLiteral("A valid IPv4 or IPv6 address was not given"));
    client_->disconnect();
    EXPECT_FALSE(clientSide_->disconnected);
}

TEST_F(AsyncSocketTest, HalfDuplexKeepsWritingAfterThePeerStopsSending)
{
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return !r.accepted.empty(); }));
    server_ = serverSide_->accepted.front();
    server_->setAutoDisconnectOnClosedReadStream(false);
    server_->readDataWithTimeout(-1, 1);
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return r.readStreamClosed || r.disconnected; }));
    EXPECT_TRUE(serverSide_->readStreamClosed);
    server_->writeData("still here", -1, 2);
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer, buffer, 10, MSG_WAITALL), 10);
    EXPECT_STREQ(buffer, "still here");
    ::close(peer);
}

TEST_F(AsyncSocketTest, SwitchesToTlsAfterClearBytes)
{
    const tlstest::KeyPair authority = tlstest::makeAuthority(QStringLiteral("Authority"));
    const tlstest::KeyPair identity = tlstest::makeCertificate({}, &authority);
    connectClient();
    // A clear greeting first, then both sides switch.
    server_->writeData("HELLO\n", -1, 1);
    client_->readDataToData(QWAsyncSocket::LFData(), 5, 1);
    const QVariantMap serverSettings {{platform::tls::keys::isServer, true},
        {platform::tls::keys::certificates,
            QVariantList {QVariant::fromValue(platform::tls::Identity {identity.certificate, identity.key})}}};
    server_->startTLS(serverSettings);
    client_->startTLS({{platform::tls::keys::anchorCertificates, QVariantList {authority.certificate}}});
    const QByteArray secret(300000, 's');
    client_->writeData(secret, -1, 2);
    server_->readDataToLength(static_cast<size_t>(secret.size()), 10, 2);
    ASSERT_TRUE(serverSide_->waitForReads(1))
        << (serverSide_->error ? serverSide_->error->description.toStdString() : "");
    EXPECT_EQ(serverSide_->reads[0].data, secret);
    EXPECT_TRUE(server_->isSecure());
    EXPECT_TRUE(clientSide_->secured);
    EXPECT_EQ(clientSide_->reads.at(0).data, QByteArray("HELLO\n"));
}

TEST_F(AsyncSocketTest, TlsToAnUntrustedServerClosesWithItsStatus)
{
    const tlstest::KeyPair identity = tlstest::makeCertificate({});
    connectClient();
    server_->startTLS({{platform::tls::keys::isServer, true},
        {platform::tls::keys::certificates,
            QVariantList {QVariant::fromValue(platform::tls::Identity {identity.certificate, identity.key})}}});
    client_->startTLS({{platform::tls::keys::anchorsOnly, true}});
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    ASSERT_TRUE(clientSide_->error);
    EXPECT_EQ(clientSide_->error->domain, sslErrorDomain);
    EXPECT_EQ(clientSide_->error->code, -9812);
}

} // namespace

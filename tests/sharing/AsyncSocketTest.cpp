/*
 * Runs QWAsyncSocket end to end over loopback: the fixture listens on a port the system picks and,
 * when asked, connects a client, with SocketRecorder objects as delegates that capture every
 * callback. Tests queue reads, writes, TLS switches and disconnect requests, then block on
 * recorder predicates (waitFor, waitForReads, waitForDisconnect) until the expected callbacks have
 * arrived. Parameterised suites cover the disconnect-after requests, the address accessors of each
 * family and connecting through a local interface. Raw POSIX sockets stand in for peers and hold
 * ports where the socket under test must meet a plain descriptor.
 */
#include "SocketRecorder.h"
#include "TestCertificates.h"

#include "platform/tls/TlsSettings.h"
#include "sharing/QWAsyncSocket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sharing;
using sharingtest::SocketRecorder;

namespace {

// Returns a new serial queue on each call, so each socket created with it gets a queue of its own
// rather than one shared with another socket.
platform::dispatch::QueuePtr newQueue()
{
    return platform::dispatch::createSerialQueue(QStringLiteral("test delegate"));
}

// A listening socket and a client connected to it, each with its recorder.
class AsyncSocketTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port. localPort reads back the port actually bound, and
    // zero there means the listen did not take. A failed ASSERT here ends the test before its body
    // runs.
    void SetUp() override
    {
        listener_ = QWAsyncSocket::create(serverSide_, newQueue());
        SocketError error;
        ASSERT_TRUE(listener_->acceptOnPort(0, &error)) << error.description.toStdString();
        port_ = listener_->localPort();
        ASSERT_NE(port_, 0);
    }

    // client_ and server_ stay null in tests that never connect, so they are checked. The listener
    // was assigned in SetUp before its first assertion.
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
        // The 10 is the connect timeout. The client's connected flag is waited for first, then the
        // listener's accept. server_ is the first accepted socket, so a test calls this at most
        // once.
        client_ = QWAsyncSocket::create(clientSide_, newQueue());
        SocketError error;
        ASSERT_TRUE(client_->connectToHost(host, port_, 10, &error)) << error.description.toStdString();
        ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.connected; }));
        ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return !r.accepted.empty(); }));
        server_ = serverSide_->accepted.front();
    }

    // Held as shared_ptr because create takes its delegate as a weak_ptr (see
    // MisuseIsAnsweredAtOnce). The fixture must keep the recorders alive, or callbacks would have
    // nowhere to go.
    std::shared_ptr<SocketRecorder> serverSide_ = std::make_shared<SocketRecorder>();
    std::shared_ptr<SocketRecorder> clientSide_ = std::make_shared<SocketRecorder>();
    SocketPtr listener_;
    SocketPtr server_;
    SocketPtr client_;
    quint16 port_ = 0;
};

// SetUp's single acceptOnPort already covers both families. A second accept on the same socket is
// refused with BadConfigError, and the IPv6 loopback connect proves the IPv6 side shares the port.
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
    // The read is queued before any data arrives, with -1 for no timeout and tag 1. The 10 bytes
    // then arrive at once: this read takes "0123" and the other six wait in the socket until the
    // next read is queued.
    server_->readDataToLength(4, -1, 1);
    client_->writeData("0123456789", -1, 7);
    ASSERT_TRUE(serverSide_->waitForReads(1));
    server_->readDataToLength(6, -1, 2);
    ASSERT_TRUE(serverSide_->waitForReads(2));
    EXPECT_EQ(serverSide_->reads[0].data, QByteArray("0123"));
    EXPECT_EQ(serverSide_->reads[0].tag, 1);
    EXPECT_EQ(serverSide_->reads[1].data, QByteArray("456789"));
    // The write's completion reports the tag given to writeData, here 7.
    ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.writes.size() == 1; }));
    EXPECT_EQ(clientSide_->writes.front(), 7);
}

TEST_F(AsyncSocketTest, TerminatorReadsEndOnTheirTerminator)
{
    connectClient();
    // Three reads are queued before any data. "a\nb\ncd" yields "a\n" and "b\n", each ending on
    // its terminator, and the timeout read takes what remains, "cd".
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
    // Waiting for partial progress shows "line\r" has been taken in before "\nrest" is sent. The
    // CR and LF thus arrive apart, and the read must match the terminator across the two arrivals.
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return r.partialBytes > 0; }));
    client_->writeData("\nrest", -1, 0);
    ASSERT_TRUE(serverSide_->waitForReads(1));
    // The delivered data includes the terminator; "rest" stays unread.
    EXPECT_EQ(serverSide_->reads[0].data, QByteArray("line\r\n"));
}

TEST_F(AsyncSocketTest, TerminatorBeyondTheMaximumClosesWithItsError)
{
    connectClient();
    // The last argument caps the read at 100 bytes. Sending 100 bytes with no LF reaches the cap,
    // so the socket closes with ReadMaxedOutError and delivers nothing.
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
    // Only 5 of the 10 requested bytes ever come before the peer closes. The read never completes:
    // the server sees ClosedError, while the client, which closed on purpose, disconnects once
    // without an error.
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
    // The recorder answers the first timeout question with an extension of 0.1. The second
    // question reports 0.2 elapsed (the 0.1 timeout plus the 0.1 extension), and with no extension
    // left the read closes with ReadTimeoutError.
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
    // A 4 MiB write cannot complete at once, so disconnectAfterWriting has real queued work to
    // wait for.
    const QByteArray big(4 * 1024 * 1024, 'b');
    client_->writeData(big, -1, 1);
    client_->writeData("end", -1, 2);
    client_->disconnectAfterWriting();
    // Queued after the disconnect request, so tag 3 never completes and its bytes never reach the
    // server.
    client_->writeData("ignored", -1, 3);
    // Exactly the big write plus "end": one read of this length gets every byte sent before the
    // close.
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
    // A throwaway socket is bound to port 0 on loopback to learn a port with nothing listening on
    // it.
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
    // connectToHost returns true because the connect proceeds asynchronously. The refusal arrives
    // later as a disconnect carrying ECONNREFUSED in the POSIX error domain.
    ASSERT_TRUE(client_->connectToHost(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), -1, &error));
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    ASSERT_TRUE(clientSide_->error);
    EXPECT_EQ(clientSide_->error->domain, posixErrorDomain);
    EXPECT_EQ(clientSide_->error->code, ECONNREFUSED);
    EXPECT_FALSE(clientSide_->connected);
}

TEST_F(AsyncSocketTest, MisuseIsAnsweredAtOnce)
{
    // An empty weak_ptr gives this socket no delegate, so accepting is refused on the spot.
    auto orphan = QWAsyncSocket::create(std::weak_ptr<QWAsyncSocketDelegate>(), newQueue());
    SocketError error;
    EXPECT_FALSE(orphan->acceptOnPort(0, &error));
    EXPECT_EQ(error.description, QStringLiteral("Attempting to accept without a delegate. Set a delegate first."));
    client_ = QWAsyncSocket::create(clientSide_, newQueue());
    // An empty host is a bad parameter.
    EXPECT_FALSE(client_->connectToHost(QString(), 1, -1, &error));
    EXPECT_EQ(error.code, BadParamError);
    // Five bytes are not a sockaddr of either family, so the address is rejected before any
    // connect.
    EXPECT_FALSE(client_->connectToAddress("short", -1, &error));
    EXPECT_EQ(error.description, QStringLiteral("A valid IPv4 or IPv6 address was not given"));
    // Disconnecting a socket that never connected does not call the delegate's disconnect.
    client_->disconnect();
    EXPECT_FALSE(clientSide_->disconnected);
}

TEST_F(AsyncSocketTest, HalfDuplexKeepsWritingAfterThePeerStopsSending)
{
    // A raw peer connects straight to the listener, so its half-close can be done with shutdown.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return !r.accepted.empty(); }));
    server_ = serverSide_->accepted.front();
    // With auto-disconnect off, the server stays open when the peer stops sending. The pending
    // read lets the server see that end of stream.
    server_->setAutoDisconnectOnClosedReadStream(false);
    server_->readDataWithTimeout(-1, 1);
    ::shutdown(peer, SHUT_WR);
    // Waiting for either flag makes an unwanted disconnect fail the next check instead of hanging.
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return r.readStreamClosed || r.disconnected; }));
    EXPECT_TRUE(serverSide_->readStreamClosed);
    server_->writeData("still here", -1, 2);
    char buffer[16] = {};
    // MSG_WAITALL blocks until all 10 bytes are in. The zeroed 16-byte buffer keeps the result
    // NUL-terminated for EXPECT_STREQ.
    EXPECT_EQ(::recv(peer, buffer, 10, MSG_WAITALL), 10);
    EXPECT_STREQ(buffer, "still here");
    ::close(peer);
}

TEST_F(AsyncSocketTest, ProgressOfReadsAndWritesFollowsTheCurrentPacket)
{
    connectClient();
    long tag = -1;
    size_t done = 99;
    size_t total = 99;
    // With no current read, progress is NaN and every out value is overwritten, from 99 to zero,
    // tag included.
    EXPECT_TRUE(std::isnan(server_->progressOfReadReturningTag(&tag, &done, &total)));
    EXPECT_EQ(std::tuple(tag, done, total), std::tuple(0L, size_t(0), size_t(0)));
    EXPECT_TRUE(std::isnan(client_->progressOfWriteReturningTag()));

    server_->readDataToLength(10, -1, 5);
    client_->writeData("1234", -1, 0);
    ASSERT_TRUE(serverSide_->waitFor([](SocketRecorder &r) { return r.partialBytes == 4; }));
    // 4 of 10 bytes have arrived for the read tagged 5: 4 / 10 = 0.4.
    EXPECT_FLOAT_EQ(server_->progressOfReadReturningTag(&tag, &done, &total), 0.4f);
    EXPECT_EQ(std::tuple(tag, done, total), std::tuple(5L, size_t(4), size_t(10)));
    client_->writeData("567890", -1, 0);
    ASSERT_TRUE(serverSide_->waitForReads(1));

    // A read of what is there has no total: it counts as done.
    server_->readDataWithTimeout(-1, 6);
    // A null pointer for the done count is accepted. The total is 0 because this read has no set
    // length.
    EXPECT_FLOAT_EQ(server_->progressOfReadReturningTag(&tag, nullptr, &total), 1.0f);
    EXPECT_EQ(std::tuple(tag, total), std::tuple(6L, size_t(0)));

    // Far more than the connection buffers while the peer queues no read.
    const QByteArray big(64 * 1024 * 1024, 'w');
    // 64 MiB against a peer that queues no read fills the connection buffers, so the write stays
    // part done when progress is taken.
    server_->writeData(big, -1, 8);
    const float written = server_->progressOfWriteReturningTag(&tag, &done, &total);
    EXPECT_EQ(tag, 8);
    EXPECT_EQ(total, size_t(big.size()));
    EXPECT_LT(done, total);
    // The returned fraction is done over total for the current write.
    EXPECT_FLOAT_EQ(written, float(double(done) / double(total)));
}

TEST_F(AsyncSocketTest, ConfigurationIsReadAndSetOnTheSocketQueue)
{
    auto socket = QWAsyncSocket::create(clientSide_, newQueue());
    // Defaults of a new socket: both families enabled, IPv4 preferred, auto-disconnect on.
    EXPECT_TRUE(socket->isIPv4Enabled());
    EXPECT_TRUE(socket->isIPv6Enabled());
    EXPECT_TRUE(socket->isIPv4PreferredOverIPv6());
    EXPECT_TRUE(socket->autoDisconnectOnClosedReadStream());
    // Setters are posted; a getter queued after them sees their values.
    socket->setIPv4Enabled(false);
    socket->setIPv6Enabled(false);
    socket->setPreferIPv4OverIPv6(false);
    socket->setAutoDisconnectOnClosedReadStream(false);
    socket->setUserData(QStringLiteral("owner's note"));
    EXPECT_FALSE(socket->isIPv4Enabled());
    EXPECT_FALSE(socket->isIPv6Enabled());
    EXPECT_FALSE(socket->isIPv4PreferredOverIPv6());
    EXPECT_FALSE(socket->autoDisconnectOnClosedReadStream());
    EXPECT_EQ(socket->userData(), QVariant(QStringLiteral("owner's note")));

    const auto other = std::make_shared<SocketRecorder>();
    const platform::dispatch::QueuePtr otherQueue = newQueue();
    // The one-part setters are posted too.
    socket->setDelegate(other);
    socket->setDelegateQueue(otherQueue);
    EXPECT_EQ(socket->delegate().lock(), other);
    EXPECT_EQ(socket->delegateQueue(), otherQueue);
    // The two-argument form sets the delegate and the queue together, here clearing the queue. The
    // one-argument form after it changes only the delegate.
    socket->synchronouslySetDelegate(clientSide_, nullptr);
    socket->synchronouslySetDelegate(other);
    EXPECT_EQ(socket->delegate().lock(), other);
    socket->synchronouslySetDelegateQueue(otherQueue);
    EXPECT_EQ(socket->delegateQueue(), otherQueue);
    // The queue is cleared again. queue is preset to otherQueue below so the check shows
    // getDelegate overwrites it with null.
    socket->setDelegate(clientSide_, nullptr);
    std::weak_ptr<QWAsyncSocketDelegate> delegate;
    platform::dispatch::QueuePtr queue = otherQueue;
    socket->getDelegate(&delegate, &queue);
    EXPECT_EQ(delegate.lock(), clientSide_);
    EXPECT_EQ(queue, nullptr);
    socket->synchronouslySetDelegate(other, otherQueue);
    socket->getDelegate(&delegate, &queue);
    // The cast makes both pairs hold shared_ptr<QWAsyncSocketDelegate>, as delegate.lock() returns
    // that type.
    EXPECT_EQ(std::pair(delegate.lock(), queue),
        std::pair(std::static_pointer_cast<QWAsyncSocketDelegate>(other), otherQueue));
}

TEST_F(AsyncSocketTest, CallbacksGoToTheDelegateAndQueueSetLast)
{
    connectClient();
    const auto other = std::make_shared<SocketRecorder>();
    // Replacing delegate and queue after connecting: the next read completion reaches only the new
    // recorder.
    server_->setDelegate(other, newQueue());
    server_->readDataToLength(3, -1, 1);
    client_->writeData("abc", -1, 0);
    ASSERT_TRUE(other->waitForReads(1));
    EXPECT_EQ(other->reads[0].data, QByteArray("abc"));
    EXPECT_TRUE(serverSide_->reads.empty());
}

// While a block holds the socket queue, code on a marked queue still reaches
// the socket's state directly; unmarked, it would wait for the socket queue
// and never run.
TEST_F(AsyncSocketTest, MarkedQueuesCountAsTheSocketQueue)
{
    auto socket = QWAsyncSocket::create(clientSide_, newQueue());
    socket->setUserData(42);
    const platform::dispatch::QueuePtr target = platform::dispatch::createSerialQueue(QStringLiteral("target"));
    // performBlock returns only after its block has run, as ranInside is checked right after it.
    // Inside, sync to target reads userData while the socket queue is held; the marking lets that
    // call count as being on the socket queue.
    socket->markSocketQueueTargetQueue(target);
    QVariant seen;
    bool ranInside = false;
    socket->performBlock([&] {
        ranInside = true;
        platform::dispatch::sync(target, [&] { seen = socket->userData(); });
    });
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(seen, QVariant(42));
    socket->unmarkSocketQueueTargetQueue(target);
    // Unmarked, the getter goes through the socket queue, which is free here, so it still returns.
    // isDisconnected is true for a socket that never connected.
    platform::dispatch::sync(target, [&] { seen = socket->isDisconnected(); });
    EXPECT_EQ(seen, QVariant(true));
    // performBlock on the socket queue itself runs at once.
    int depth = 0;
    // The inner performBlock runs inline on the socket queue rather than waiting for it.
    socket->performBlock([&] { socket->performBlock([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
}

TEST_F(AsyncSocketTest, SwitchesToTlsAfterClearBytes)
{
    // The identity is signed by the authority, which the client trusts as an anchor.
    const tlstest::KeyPair authority = tlstest::makeAuthority(QStringLiteral("Authority"));
    const tlstest::KeyPair identity = tlstest::makeCertificate({}, &authority);
    connectClient();
    // A clear greeting first, then both sides switch.
    server_->writeData("HELLO\n", -1, 1);
    // The clear greeting is written and its read (timeout 5) queued before either side starts TLS.
    // The greeting must come through in the clear, ahead of the handshake.
    client_->readDataToData(QWAsyncSocket::LFData(), 5, 1);
    const QVariantMap serverSettings {{platform::tls::keys::isServer, true},
        {platform::tls::keys::certificates,
            QVariantList {QVariant::fromValue(platform::tls::Identity {identity.certificate, identity.key})}}};
    server_->startTLS(serverSettings);
    client_->startTLS({{platform::tls::keys::anchorCertificates, QVariantList {authority.certificate}}});
    const QByteArray secret(300000, 's');
    client_->writeData(secret, -1, 2);
    // 300000 bytes of secret, read with a 10-second timeout, all after the switch.
    server_->readDataToLength(static_cast<size_t>(secret.size()), 10, 2);
    // On failure the message carries the server's error description, if there is one.
    ASSERT_TRUE(serverSide_->waitForReads(1))
        << (serverSide_->error ? serverSide_->error->description.toStdString() : "");
    EXPECT_EQ(serverSide_->reads[0].data, secret);
    EXPECT_TRUE(server_->isSecure());
    EXPECT_TRUE(clientSide_->secured);
    EXPECT_EQ(clientSide_->reads.at(0).data, QByteArray("HELLO\n"));
}

TEST_F(AsyncSocketTest, TlsToAnUntrustedServerClosesWithItsStatus)
{
    // No authority is given, so nothing the client trusts vouches for this certificate.
    const tlstest::KeyPair identity = tlstest::makeCertificate({});
    connectClient();
    server_->startTLS({{platform::tls::keys::isServer, true},
        {platform::tls::keys::certificates,
            QVariantList {QVariant::fromValue(platform::tls::Identity {identity.certificate, identity.key})}}});
    // anchorsOnly with no anchors given leaves the client nothing to trust the server by. The
    // handshake fails and the client closes with a status in sslErrorDomain.
    client_->startTLS({{platform::tls::keys::anchorsOnly, true}});
    ASSERT_TRUE(clientSide_->waitForDisconnect());
    ASSERT_TRUE(clientSide_->error);
    EXPECT_EQ(clientSide_->error->domain, sslErrorDomain);
    EXPECT_EQ(clientSide_->error->code, -9812);
}

// What each disconnect-after request waits for: a read of 3 bytes and a
// write far larger than the connection buffers are queued before it, and
// the operations queued after it are ignored.
struct DisconnectAfterCase {
    const char *name;
    // Pointer to the disconnect-after member under test, called on server_.
    void (QWAsyncSocket::*request)();
    // Whether the client sends "abcd", so the 3-byte read completes.
    bool peerSends;
    // Whether the client reads the whole big write, letting it finish.
    bool peerDrains;
    // Whether the server should still be connected just after the 3-byte read is delivered.
    bool openAfterTheRead;
    // Tags of the writes expected to complete before the close.
    std::vector<long> writes;
};

class DisconnectAfterTest : public AsyncSocketTest, public testing::WithParamInterface<DisconnectAfterCase> { };

TEST_P(DisconnectAfterTest, ClosesOnceWhatItWaitsForIsDone)
{
    const DisconnectAfterCase &testCase = GetParam();
    connectClient();
    EXPECT_TRUE(server_->isConnected());
    const QByteArray big(64 * 1024 * 1024, 'w');
    // Order matters: the read and big write come before the request, and the tag 3 read and tag 4
    // write after it. Only the first two may complete.
    server_->readDataToLength(3, -1, 1);
    server_->writeData(big, -1, 2);
    (server_.get()->*testCase.request)();
    server_->readDataToLength(1, -1, 3);
    server_->writeData("ignored", -1, 4);
    if (testCase.peerSends) {
        client_->writeData("abcd", -1, 0);
        ASSERT_TRUE(serverSide_->waitForReads(1));
        EXPECT_EQ(serverSide_->reads[0].data, QByteArray("abc"));
        EXPECT_EQ(server_->isConnected(), testCase.openAfterTheRead);
    }
    if (testCase.peerDrains)
        client_->readDataToLength(static_cast<size_t>(big.size()), -1, 9);
    ASSERT_TRUE(serverSide_->waitForDisconnect());
    EXPECT_FALSE(serverSide_->error);
    EXPECT_FALSE(server_->isConnected());
    // The client sent 4 bytes, yet only one read is delivered: the tag 3 read for "d" comes after
    // the request and is ignored.
    EXPECT_EQ(serverSide_->reads.size(), testCase.peerSends ? 1u : 0u);
    EXPECT_EQ(serverSide_->writes, testCase.writes);
}

// Reading closes right after the read, leaving the big write unfinished and unrecorded. Writing
// waits for the drained big write (tag 2) and ends without error although the read never
// completed. ReadingAndWriting needs both. The name field gives each instance its suffix.
INSTANTIATE_TEST_SUITE_P(Requests, DisconnectAfterTest,
    testing::Values(DisconnectAfterCase {"Reading", &QWAsyncSocket::disconnectAfterReading, true, false, false, {}},
        DisconnectAfterCase {"Writing", &QWAsyncSocket::disconnectAfterWriting, false, true, true, {2}},
        DisconnectAfterCase {
            "ReadingAndWriting", &QWAsyncSocket::disconnectAfterReadingAndWriting, true, true, true, {2}}),
    [](const testing::TestParamInfo<DisconnectAfterCase> &info) { return std::string(info.param.name); });

// Reads into a caller's buffer: the bytes land at the offset, the buffer
// grows only as far as they need, and the completion hands over just them.
TEST_F(AsyncSocketTest, ReadsIntoACallersBufferFillItFromTheOffset)
{
    connectClient();
    using Buffer = std::shared_ptr<QByteArray>;
    struct Case {
        const char *name;
        QByteArray before;
        size_t offset;
        // Each case calls a different read overload with the same buffer, offset and tag.
        std::function<void(QWAsyncSocket &, const Buffer &, size_t, long)> read;
        QByteArray sent;
        QByteArray result;
        QByteArray after;
    };
    const QByteArray lf = QWAsyncSocket::LFData();
    // Worked cases: "XY" at offset 2 plus 4 bytes grows to "XYabcd". "0123456789" at offset 2 with
    // 3 bytes overwrites positions 2 to 4, giving "01abc56789" with its size kept.
    const std::vector<Case> cases {
        {"to length, growing", "XY", 2,
            [](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataToLength(4, -1, b, o, t); }, "abcd",
            "abcd", "XYabcd"},
        {"to length, inside", "0123456789", 2,
            [](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataToLength(3, -1, b, o, t); }, "abc",
            "abc", "01abc56789"},
        {"to a terminator", "head:", 5,
            [lf](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataToData(lf, -1, b, o, t); }, "line\n",
            "line\n", "head:line\n"},
        {"to a terminator within a maximum", "", 0,
            [lf](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataToData(lf, -1, b, o, 10, t); },
            "ab\n", "ab\n", "ab\n"},
        {"of what is there", "==", 2,
            [](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataWithTimeout(-1, b, o, t); }, "xyz",
            "xyz", "==xyz"},
        {"of what is there within a maximum", "", 0,
            [](QWAsyncSocket &s, const Buffer &b, size_t o, long t) { s.readDataWithTimeout(-1, b, o, 2, t); }, "pq",
            "pq", "pq"},
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        const Case &testCase = cases[index];
        SCOPED_TRACE(testCase.name);
        const auto buffer = std::make_shared<QByteArray>(testCase.before);
        // The loop index doubles as the tag, so reads[index] belongs to this case.
        testCase.read(*server_, buffer, testCase.offset, long(index));
        client_->writeData(testCase.sent, -1, 0);
        // Completions accumulate across cases, so the wait is for index + 1 reads in all.
        ASSERT_TRUE(serverSide_->waitForReads(index + 1));
        EXPECT_EQ(serverSide_->reads[index].tag, long(index));
        EXPECT_EQ(serverSide_->reads[index].data, testCase.result);
        EXPECT_EQ(*buffer, testCase.after);
    }

    // An offset past the buffer's end is ignored: the next read gets the bytes.
    const auto buffer = std::make_shared<QByteArray>("ab");
    // Offset 3 lies past the end of the 2-byte buffer. These three reads are dropped, the plain
    // read tagged 103 gets "zz", and the buffer is left unchanged.
    server_->readDataToLength(2, -1, buffer, 3, 100);
    server_->readDataWithTimeout(-1, buffer, 3, 101);
    server_->readDataToData(lf, -1, buffer, 3, 102);
    server_->readDataToLength(2, -1, 103);
    client_->writeData("zz", -1, 0);
    // The six cases plus the tag 103 read make cases.size() + 1.
    ASSERT_TRUE(serverSide_->waitForReads(cases.size() + 1));
    EXPECT_EQ(serverSide_->reads.back().tag, 103);
    EXPECT_EQ(serverSide_->reads.back().data, QByteArray("zz"));
    EXPECT_EQ(*buffer, QByteArray("ab"));
}

// Where a connected socket is, over either family: the accessors answer
// from its one descriptor, the per-family forms only for that family, and
// the raw descriptors only on the socket queue.
class SocketAddressTest : public AsyncSocketTest, public testing::WithParamInterface<QString> { };

TEST_P(SocketAddressTest, AccessorsFollowTheConnectedFamily)
{
    const QString host = GetParam();
    // A colon in the host marks it as IPv6.
    const bool six = host.contains(QLatin1Char(':'));
    connectClient(host);
    EXPECT_TRUE(client_->isConnected());
    EXPECT_EQ(client_->localHost(), host);
    EXPECT_EQ(client_->connectedHost(), host);
    EXPECT_EQ(client_->connectedPort(), port_);
    const quint16 localPort = client_->localPort();
    EXPECT_NE(localPort, 0);
    const QByteArray peer = client_->connectedAddress();
    const QByteArray own = client_->localAddress();
    // connectedAddress holds a sockaddr of the connected family.
    EXPECT_EQ(peer.size(), six ? qsizetype(sizeof(sockaddr_in6)) : qsizetype(sizeof(sockaddr_in)));
    EXPECT_EQ(QWAsyncSocket::hostFromAddress(peer), host);
    EXPECT_EQ(QWAsyncSocket::portFromAddress(peer), port_);
    EXPECT_EQ(QWAsyncSocket::portFromAddress(own), localPort);
    // The server's peer port is the client's local port.
    EXPECT_EQ(server_->connectedPort(), localPort);

    // Off the socket queue the descriptors are not handed out.
    EXPECT_EQ(client_->socketFD(), -1);
    EXPECT_EQ(client_->socket4FD(), -1);
    EXPECT_EQ(client_->socket6FD(), -1);
    EXPECT_EQ(client_->sslContext(), nullptr);
    // Inside performBlock the code is on the socket queue, where the descriptors are handed out.
    client_->performBlock([&] {
        // Bound as a const reference so the const accessors are the ones exercised.
        const QWAsyncSocket &socket = *client_;
        const int descriptor = socket.socketFD();
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(six ? socket.socket6FD() : socket.socket4FD(), descriptor);
        // Only the connected family has a descriptor; the other reports -1.
        EXPECT_EQ(six ? socket.socket4FD() : socket.socket6FD(), -1);
        EXPECT_EQ(socket.sslContext(), nullptr);
        const std::tuple<QString, QString, quint16, quint16> ofFamily {six ? socket.localHost6() : socket.localHost4(),
            six ? socket.connectedHost6() : socket.connectedHost4(), six ? socket.localPort6() : socket.localPort4(),
            six ? socket.connectedPort6() : socket.connectedPort4()};
        EXPECT_EQ(ofFamily, std::tuple(host, host, localPort, port_));
        const std::tuple<QString, QString, quint16, quint16> ofOther {six ? socket.localHost4() : socket.localHost6(),
            six ? socket.connectedHost4() : socket.connectedHost6(), six ? socket.localPort4() : socket.localPort6(),
            six ? socket.connectedPort4() : socket.connectedPort6()};
        EXPECT_EQ(ofOther, std::tuple(QString(), QString(), quint16(0), quint16(0)));
        // The descriptor-level forms answer only for their own family.
        EXPECT_EQ(
            six ? QWAsyncSocket::localHostFromSocket6(descriptor) : QWAsyncSocket::localHostFromSocket4(descriptor),
            host);
        EXPECT_EQ(
            six ? QWAsyncSocket::localHostFromSocket4(descriptor) : QWAsyncSocket::localHostFromSocket6(descriptor),
            QString());
        EXPECT_EQ(six ? QWAsyncSocket::connectedPortFromSocket6(descriptor)
                      : QWAsyncSocket::connectedPortFromSocket4(descriptor),
            port_);
    });
    // After disconnect the accessors report an empty host and address.
    client_->disconnect();
    EXPECT_FALSE(client_->isConnected());
    EXPECT_EQ(client_->localHost(), QString());
    EXPECT_TRUE(client_->localAddress().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Families, SocketAddressTest,
    testing::Values(QStringLiteral("127.0.0.1"), QStringLiteral("::1")),
    [](const testing::TestParamInfo<QString> &info) { return info.index == 0 ? "IPv4" : "IPv6"; });

TEST_F(AsyncSocketTest, AListenerOnBothFamiliesNamesItsIPv4AddressAndItsIPv6SocketAddress)
{
    EXPECT_FALSE(listener_->isConnected());
    // A listener on both families reports the IPv4 any address as its host, while localAddress
    // holds the IPv6 any address "::".
    EXPECT_EQ(listener_->localHost(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(listener_->localPort(), port_);
    const QByteArray address = listener_->localAddress();
    ASSERT_EQ(address.size(), qsizetype(sizeof(sockaddr_in6)));
    EXPECT_EQ(QWAsyncSocket::hostFromAddress(address), QStringLiteral("::"));
    EXPECT_EQ(QWAsyncSocket::portFromAddress(address), port_);
    EXPECT_TRUE(listener_->connectedAddress().isEmpty());

    // A socket that has done nothing reports empty hosts, port 0 and not connected.
    const auto idle = QWAsyncSocket::create(clientSide_, newQueue());
    EXPECT_EQ(std::tuple(idle->localHost(), idle->localPort(), idle->connectedHost(), idle->isConnected()),
        std::tuple(QString(), quint16(0), QString(), false));
    // Each descriptor-level form answers -1 with an empty host or port 0.
    for (const auto form : {&QWAsyncSocket::connectedHostFromSocket4, &QWAsyncSocket::connectedHostFromSocket6,
             &QWAsyncSocket::localHostFromSocket4, &QWAsyncSocket::localHostFromSocket6})
        EXPECT_EQ(form(-1), QString());
    for (const auto form : {&QWAsyncSocket::connectedPortFromSocket4, &QWAsyncSocket::connectedPortFromSocket6,
             &QWAsyncSocket::localPortFromSocket4, &QWAsyncSocket::localPortFromSocket6})
        EXPECT_EQ(form(-1), 0);
    EXPECT_TRUE(QWAsyncSocket::usingSecureTransportForTLS());
    EXPECT_FALSE(QWAsyncSocket::usingCFStreamForTLS());
}

// A port on 127.0.0.1 that no other program can take while the holder is
// open: the holder is bound with address reuse but never listens, so only
// a socket that also sets address reuse binds to that port beside it.
class HeldPort {
public:
    // Return values of setsockopt, bind and getsockname are not checked.
    HeldPort()
        : descriptor_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Address reuse is set before bind, so a later socket that also sets it may bind to the
        // same port.
        const int on = 1;
        ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback4(0);
        socklen_t length = sizeof address;
        ::bind(descriptor_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(descriptor_, reinterpret_cast<sockaddr *>(&address), &length);
        // Binding to port 0 picked a free port; getsockname reads it back.
        port_ = ntohs(address.sin_port);
    }
    // Closing releases the port at the end of the holder's scope.
    ~HeldPort() { ::close(descriptor_); }
    // Not copyable, so no two holders close the same descriptor.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
    quint16 port() const { return port_; }

    static sockaddr_in loopback4(quint16 port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    int descriptor_;
    quint16 port_ = 0;
};

// The raw bytes of an IPv6 sockaddr, in the form connectToAddress takes.
QByteArray addressData(const sockaddr_in6 &six)
{
    return QByteArray(reinterpret_cast<const char *>(&six), sizeof six);
}

QByteArray addressData(const sockaddr_in &four)
{
    return QByteArray(reinterpret_cast<const char *>(&four), sizeof four);
}

// "::1" yields the IPv6 loopback; any other host, the IPv4 loopback.
QByteArray loopbackAddress(const QString &host, quint16 port)
{
    if (host == QLatin1String("::1")) {
        sockaddr_in6 six {};
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(port);
        six.sin6_addr = in6addr_loopback;
        return addressData(six);
    }
    return addressData(HeldPort::loopback4(port));
}

// Whether the client connects with connectToHost or connectToAddress.
enum class ConnectForm { ByHost, ByAddress };

// A connect through a local interface, by host and by address: where the
// connection comes from, or the reason it is refused at once.
struct InterfaceCase {
    const char *name;
    std::optional<QString> interface; // none: the forms without one
    QString host;
    // Whether ":<port>" of a HeldPort is appended to the interface.
    bool withHeldPort;
    // Families are switched off on the client before it connects.
    bool ipv4Disabled;
    bool ipv6Disabled;
    // Empty means the connect should succeed; otherwise it is the exact description of the
    // immediate refusal.
    QString refusal;
};

// Lets gtest print a case by its name when a parameter is reported.
void PrintTo(const InterfaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConnectViaInterfaceTest : public AsyncSocketTest,
                                public testing::WithParamInterface<std::tuple<InterfaceCase, ConnectForm>> {
protected:
    // With an interface (possibly carrying a port) the interface overloads are used, otherwise the
    // plain ones; both use a 10-second timeout.
    bool connectVia(const InterfaceCase &c, ConnectForm form, const QString &interface, SocketError *error)
    {
        if (form == ConnectForm::ByHost)
            return c.interface ? client_->connectToHost(c.host, port_, interface, 10, error)
                               : client_->connectToHost(c.host, port_, 10, error);
        const QByteArray address = loopbackAddress(c.host, port_);
        return c.interface ? client_->connectToAddress(address, interface, 10, error)
                           : client_->connectToAddress(address, 10, error);
    }
};

TEST_P(ConnectViaInterfaceTest, BindsToTheInterfaceBeforeConnecting)
{
    const auto &[c, form] = GetParam();
    // Made for every case, but only used when withHeldPort is set.
    const HeldPort held;
    QString interface = c.interface.value_or(QString());
    if (c.withHeldPort)
        interface += QStringLiteral(":%1").arg(held.port());
    client_ = QWAsyncSocket::create(clientSide_, newQueue());
    client_->setIPv4Enabled(!c.ipv4Disabled);
    client_->setIPv6Enabled(!c.ipv6Disabled);
    SocketError error;
    const bool started = connectVia(c, form, interface, &error);
    // A refused case must fail at once with BadParamError, and the socket must stay disconnected.
    if (!c.refusal.isEmpty()) {
        EXPECT_FALSE(started);
        EXPECT_EQ(error.domain, asyncSocketErrorDomain);
        EXPECT_EQ(error.code, BadParamError);
        EXPECT_EQ(error.description, c.refusal);
        EXPECT_TRUE(client_->isDisconnected());
        return;
    }
    ASSERT_TRUE(started) << error.description.toStdString();
    ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.connected || r.disconnected; }));
    ASSERT_TRUE(clientSide_->connected) << clientSide_->error->description.toStdString();
    // The connection comes from the interface's address, which here equals the host.
    EXPECT_EQ(client_->localHost(), c.host);
    if (c.withHeldPort) {
        // Binding beside the held descriptor succeeds only if the socket binds with address reuse,
        // as HeldPort's comment explains.
        EXPECT_EQ(client_->localPort(), held.port());
    }
}

// Each case runs with both connect forms, giving 14 tests. The last case binds to an IPv4-only
// interface with IPv4 disabled while aiming at ::1, so it is refused.
const InterfaceCase interfaceCases[] = {
    {"NoInterface", std::nullopt, QStringLiteral("127.0.0.1"), false, false, false, {}},
    {"IPv4Address", QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false, false, {}},
    {"InterfaceName", QStringLiteral("lo"), QStringLiteral("::1"), false, false, false, {}},
    {"LoopbackWordToIPv6", QStringLiteral("localhost"), QStringLiteral("::1"), false, false, false, {}},
    {"PortInTheDescription", QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), true, false, false, {}},
    {"UnknownInterface", QStringLiteral("no-such-interface0"), QStringLiteral("127.0.0.1"), false, false, false,
        QStringLiteral("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.")},
    {"IPv4OnlyInterfaceWithIPv4Disabled", QStringLiteral("127.0.0.1"), QStringLiteral("::1"), false, true, false,
        QStringLiteral("IPv4 has been disabled and specified interface doesn't support IPv6.")},
};

INSTANTIATE_TEST_SUITE_P(Interfaces, ConnectViaInterfaceTest,
    testing::Combine(testing::ValuesIn(interfaceCases), testing::Values(ConnectForm::ByHost, ConnectForm::ByAddress)),
    [](const testing::TestParamInfo<std::tuple<InterfaceCase, ConnectForm>> &info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == ConnectForm::ByHost ? "ByHost" : "ByAddress");
    });

// An interface whose port is taken cannot be bound: the attempt fails and
// leaves nothing behind, so the socket connects at its next try.
TEST_F(AsyncSocketTest, AFailedBindLeavesTheSocketReadyForTheNextConnect)
{
    client_ = QWAsyncSocket::create(clientSide_, newQueue());
    // Points at the listener on 127.0.0.1.
    const QByteArray address = addressData(HeldPort::loopback4(port_));
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(port_); // the listener's own port
    SocketError error;
    // The bind to the listener's own port fails at once with EADDRINUSE, and the reason names
    // bind.
    EXPECT_FALSE(client_->connectToAddress(address, taken, 10, &error));
    EXPECT_EQ(error.domain, posixErrorDomain);
    EXPECT_EQ(error.code, EADDRINUSE);
    EXPECT_EQ(error.reason, QStringLiteral("Error in bind() function"));
    int descriptor = 0;
    // A descriptor of -1 on the socket queue shows the failed attempt left nothing open.
    client_->performBlock([&] { descriptor = client_->socketFD(); });
    EXPECT_EQ(descriptor, -1);
    EXPECT_TRUE(client_->isDisconnected());
    // A start that fails never reports a disconnect to the delegate.
    EXPECT_FALSE(clientSide_->disconnected);

    // Without the interface the same address connects, proving the failed bind left no state
    // behind.
    ASSERT_TRUE(client_->connectToAddress(address, 10, &error)) << error.description.toStdString();
    ASSERT_TRUE(clientSide_->waitFor([](SocketRecorder &r) { return r.connected || r.disconnected; }));
    EXPECT_TRUE(clientSide_->connected);
}

} // namespace

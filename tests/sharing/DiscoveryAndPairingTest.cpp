#include "RawPeer.h"

#include "platform/foundation/KeyedArchiver.h"
#include "sharing/TWDiscovery.h"
#include "sharing/TWPairing.h"
#include "sharing/TWRequests.h"
#include "sharing/TWServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sharing;
namespace bonjour = platform::bonjour;

namespace {

// Waits for events recorded from other queues.
class Events {
public:
    void add(const QString &event)
    {
        {
            std::lock_guard lock(mutex_);
            events_ << event;
        }
        changed_.notify_all();
    }
    bool waitFor(const QString &event, int milliseconds = 20000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [&] { return events_.contains(event); });
    }
    QStringList all()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList events_;
};

class Finder : public TWClientDelegate {
public:
    void onTWClientFindServer(const ServerInfo &server) override
    {
        {
            std::lock_guard lock(mutex);
            found.push_back(server);
        }
        events.add(QStringLiteral("found ") + server.GUID());
    }
    void onTWClientRemoveServer(const ServerInfo &server) override
    {
        events.add(QStringLiteral("removed ") + server.GUID());
    }
    std::mutex mutex;
    std::vector<ServerInfo> found;
    Events events;
};

class Uploads : public TWServerDelegate {
public:
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &) override
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        events.add(QStringLiteral("uploaded ") + QString::fromLatin1(file.readAll()));
    }
    Events events;
};

// The pairing service's owner: expects one code, may hold its decision.
class ServiceOwner : public TWMatchServiceDelegate {
public:
    std::optional<qint32> onTWMatchServiceReceiveMatchInfo(const QVariantMap &message, const SocketPtr &) override
    {
        events.add(QStringLiteral("asked ") + message.value(QStringLiteral("Name")).toString());
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(20), [&] { return !hold; });
        return expected;
    }
    void onTWMatchServiceMatchDone(int result) override { events.add(QStringLiteral("done %1").arg(result)); }
    void onTWMatchServiceMatchCancel() override { events.add(QStringLiteral("cancel")); }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        released.notify_all();
    }

    qint32 expected = 1234;
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    Events events;
};

class ClientOwner : public TWMatchClientDelegate {
public:
    void onTWMatchClientWillBeginMatch(const ServerInfo &) override { events.add(QStringLiteral("begin")); }
    void onTWMatchClientMatchDone(const ServerInfo &, bool success, const MaybeError &error) override
    {
        events.add(QStringLiteral("done %1 %2").arg(success).arg(error ? error->code : 0));
    }
    Events events;
};

ServerInfo localServer(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bonjour::ResolvedService resolved;
    resolved.service.name = QStringLiteral("peer");
    resolved.addresses = {QByteArray(reinterpret_cast<const char *>(&address), sizeof address)};
    return *ServerInfo::fromResolvedService(resolved);
}

class SharingDiscoveryTest : public testing::Test {
protected:
    void SetUp() override { bonjour::setSharedRegistry(bonjour::makeLoopbackRegistry()); }
    void TearDown() override { bonjour::setSharedRegistry(nullptr); }
    platform::dispatch::QueuePtr queue_ = platform::dispatch::createSerialQueue(QStringLiteral("owner"));
};

TEST_F(SharingDiscoveryTest, PublishedServerIsFoundResolvedAndUploadedTo)
{
    auto uploads = std::make_shared<Uploads>();
    auto server = TWServer::create();
    server->setDelegate(uploads);
    SocketError error;
    ASSERT_TRUE(server->startServer(&error));
    TWService service(QStringLiteral("GUID-1"), server->serverPort());
    ASSERT_TRUE(service.startService());

    auto finder = std::make_shared<Finder>();
    TWClient client(queue_);
    client.setDelegate(finder);
    ASSERT_TRUE(client.startSearch());
    ASSERT_TRUE(finder->events.waitFor(QStringLiteral("found GUID-1")));
    const ServerInfo found = client.bonjourServers().value(0);
    EXPECT_EQ(found.port(), server->serverPort());
    EXPECT_EQ(found.dataPort(), found.port());
    EXPECT_EQ(found.address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(found.serverName(), loginUserName());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello peer");
    file.close();
    auto upload = TWFileUploadRequest::create(TWServerInfo(found.address(), found.port()),
        {{QStringLiteral("Size"), 10}, {QStringLiteral("Name"), QStringLiteral("note.txt")}}, path);
    upload->requestWithCompltedBlock([](const auto &, const MaybeError &) {});
    EXPECT_TRUE(uploads->events.waitFor(QStringLiteral("uploaded hello peer")));

    service.stopService();
    EXPECT_TRUE(finder->events.waitFor(QStringLiteral("removed GUID-1")));
    EXPECT_TRUE(client.bonjourServers().isEmpty());
}

TEST(SharingDiscoveryWithoutDaemon, DiscoveryIsUnavailableWithAClearError)
{
    QString probe;
    if (bonjour::makeAvahiRegistry(&probe))
        GTEST_SKIP() << "an Avahi daemon is running here";
    bonjour::setSharedRegistry(nullptr);
    QString error;
    TWClient client(platform::dispatch::createSerialQueue(QStringLiteral("owner")));
    EXPECT_FALSE(client.startSearch(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Discovery is unavailable"))) << error.toStdString();
    TWService service(QStringLiteral("G"), 1);
    EXPECT_FALSE(service.startService(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Discovery is unavailable")));
}

class PairingTest : public SharingDiscoveryTest {
protected:
    void SetUp() override
    {
        SharingDiscoveryTest::SetUp();
        service_ = TWMobileService::create(QStringLiteral("SERVICE"), 4242, queue_);
        service_->setMatchDelegate(serviceOwner_);
        SocketError error;
        ASSERT_TRUE(service_->startService(&error));
    }

    std::shared_ptr<TWMobileClient> pair(qint32 code, const std::shared_ptr<ClientOwner> &owner)
    {
        auto client = TWMobileClient::create(queue_);
        client->setMatchDelegate(owner);
        client->startMatchByServerInfo(
            localServer(service_->listeningPort()), QStringLiteral("phone"), QStringLiteral("PHONE"), code);
        return client;
    }

    void restartWith(const std::shared_ptr<PairingAttempts> &attempts)
    {
        service_->stopService();
        service_ = TWMobileService::create(QStringLiteral("SERVICE"), 4242, queue_, attempts);
        service_->setMatchDelegate(serviceOwner_);
        SocketError error;
        ASSERT_TRUE(service_->startService(&error));
    }

    std::shared_ptr<ServiceOwner> serviceOwner_ = std::make_shared<ServiceOwner>();
    std::shared_ptr<TWMobileService> service_;
};

TEST_F(PairingTest, MatchingCodesPairOnBothSides)
{
    auto owner = std::make_shared<ClientOwner>();
    auto client = pair(1234, owner);
    EXPECT_TRUE(owner->events.waitFor(QStringLiteral("begin")));
    EXPECT_TRUE(owner->events.waitFor(QStringLiteral("done 1 0")));
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("done 1")));
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("asked phone")));
    EXPECT_FALSE(client->isMatching());
}

TEST_F(PairingTest, AWrongCodeIsRefusedWithoutRevealingTheExpectedOne)
{
    auto owner = std::make_shared<ClientOwner>();
    auto client = pair(1111, owner);
    EXPECT_TRUE(owner->events.waitFor(QStringLiteral("done 0 2")));
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("done 0")));
}

TEST_F(PairingTest, ASecondDeviceDuringAPairingIsToldTheServiceIsBusy)
{
    serviceOwner_->hold = true;
    auto first = std::make_shared<ClientOwner>();
    auto firstClient = pair(1234, first);
    ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("asked phone")));
    auto second = std::make_shared<ClientOwner>();
    auto secondClient = pair(1234, second);
    EXPECT_TRUE(second->events.waitFor(QStringLiteral("done 0 1")));
    serviceOwner_->release();
    EXPECT_TRUE(first->events.waitFor(QStringLiteral("done 1 0")));
}

// A scripted pairing peer from one loopback address: its greeting, then the
// service's verdict on `code` (empty when there is none).
struct ScriptedPairing {
    QByteArray greeting;
    QByteArray verdict;
};

ScriptedPairing pairScripted(quint16 port, sharingtest::RawPeer::Family family, qint32 code)
{
    const QByteArray message = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap {{QStringLiteral("Name"), QStringLiteral("scripted")},
            {QStringLiteral("GUID"), QStringLiteral("S")}, {QStringLiteral("Code"), QString::number(code)}});
    sharingtest::RawPeer peer(port, family);
    ScriptedPairing result {peer.receive(4), {}};
    if (result.greeting != sharingtest::int32(1))
        return result;
    peer.send(sharingtest::int32(message.size()) + message);
    result.verdict = peer.receive(4);
    if (result.verdict == sharingtest::int32(code))
        peer.send(sharingtest::int32(1));
    peer.waitForClose();
    return result;
}

// Wrong codes slow down the address they came from, for longer each time
// and across a restart of the service; another address still pairs.
TEST_F(PairingTest, WrongCodesHoldBackOnlyTheirAddressAndOutlastARestart)
{
    auto attempts = std::make_shared<PairingAttempts>(std::chrono::minutes(10));
    restartWith(attempts);
    SocketError error;
    using sharingtest::int32;
    using sharingtest::RawPeer;

    const ScriptedPairing wrong = pairScripted(service_->listeningPort(), RawPeer::IPv4, 1111);
    EXPECT_EQ(wrong.verdict, int32(-1));
    EXPECT_EQ(pairScripted(service_->listeningPort(), RawPeer::IPv4, 1234).greeting, int32(3));
    service_->stopService();
    ASSERT_TRUE(service_->startService(&error));
    EXPECT_EQ(pairScripted(service_->listeningPort(), RawPeer::IPv4, 1234).greeting, int32(3));
    EXPECT_EQ(attempts->wrongCodes(QStringLiteral("127.0.0.1")), 1);

    if (!RawPeer(service_->listeningPort(), RawPeer::IPv6).isConnected())
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel")));
    const ScriptedPairing other = pairScripted(service_->listeningPort(), RawPeer::IPv6, 1234);
    EXPECT_EQ(other.greeting, int32(1));
    EXPECT_EQ(other.verdict, int32(1234));

    // Each further wrong code waits twice as long as the one before.
    const auto now = PairingAttempts::Clock::now();
    PairingAttempts growing(std::chrono::seconds(1));
    for (int wrongCode = 1; wrongCode <= 4; ++wrongCode) {
        growing.recordWrongCode(QStringLiteral("a"), now);
        const auto wait = std::chrono::seconds(1 << (wrongCode - 1));
        EXPECT_FALSE(growing.mayTry(QStringLiteral("a"), now + wait - std::chrono::milliseconds(1)));
        EXPECT_TRUE(growing.mayTry(QStringLiteral("a"), now + wait));
    }
    EXPECT_TRUE(growing.mayTry(QStringLiteral("b"), now));
}

// A guesser with a new address for every guess is bounded in all: after
// the wrong codes allowed at once no address is greeted until the pause
// has passed, then the owner's device pairs; the addresses remembered stay
// bounded.
TEST_F(PairingTest, WrongCodesFromManyAddressesAreBoundedInAll)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    using sharingtest::RawPeer;
    if (!RawPeer(service_->listeningPort(), RawPeer::IPv6).isConnected())
        GTEST_SKIP() << "no IPv6 loopback here";
    restartWith(std::make_shared<PairingAttempts>(1ms, 1ms, 1, 500ms));
    EXPECT_EQ(pairScripted(service_->listeningPort(), RawPeer::IPv4, 1111).verdict, int32(-1));
    EXPECT_EQ(pairScripted(service_->listeningPort(), RawPeer::IPv6, 2222).greeting, int32(3));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pairScripted(service_->listeningPort(), RawPeer::IPv6, 1234).verdict, int32(1234));

    const auto now = PairingAttempts::Clock::now();
    PairingAttempts bounded(1ms, 1h, 3, 1min, 4);
    for (int guess = 0; guess < 3; ++guess) {
        ASSERT_TRUE(bounded.mayTry(QString::number(guess), now));
        bounded.recordWrongCode(QString::number(guess), now);
    }
    EXPECT_FALSE(bounded.mayTry(QStringLiteral("fresh"), now + 59s));
    EXPECT_TRUE(bounded.mayTry(QStringLiteral("fresh"), now + 1min));
    bounded.recordWrongCode(QStringLiteral("fresh"), now + 1min);
    EXPECT_FALSE(bounded.mayTry(QStringLiteral("another"), now + 1min));
    for (int guess = 0; guess < 100; ++guess)
        bounded.recordWrongCode(QString::number(guess), now + 1min * guess);
    EXPECT_EQ(bounded.addressCount(), 4);
    EXPECT_EQ(bounded.wrongCodes(QStringLiteral("99")), 1);
}

// However slowly a peer trickles its message, the pairing ends at its limit
// and the next device is greeted.
TEST_F(PairingTest, ATricklingPairingEndsAtItsLimit)
{
    service_->setPairingLimit(0.3);
    sharingtest::RawPeer slow(service_->listeningPort());
    ASSERT_EQ(slow.receive(4), sharingtest::int32(1));
    ASSERT_TRUE(slow.send(sharingtest::int32(1000)));
    bool closed = false;
    for (int byte = 0; byte < 250 && !closed; ++byte)
        closed = slow.waitForClose(20) || !slow.send(QByteArray(1, '\0'));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel")));
    auto owner = std::make_shared<ClientOwner>();
    auto client = pair(1234, owner);
    EXPECT_TRUE(owner->events.waitFor(QStringLiteral("done 1 0")));
}

TEST_F(PairingTest, AMessageSplitOverManyReadsIsDecidedOnce)
{
    const QByteArray message = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap {{QStringLiteral("Name"), QStringLiteral("slow")}, {QStringLiteral("GUID"), QStringLiteral("G")},
            {QStringLiteral("Code"), QStringLiteral("1234")}});
    sharingtest::RawPeer peer(service_->listeningPort());
    ASSERT_EQ(peer.receive(4), sharingtest::int32(1));
    ASSERT_TRUE(peer.send(sharingtest::int32(message.size()).left(1)));
    ASSERT_TRUE(peer.send(sharingtest::int32(message.size()).mid(1)));
    ASSERT_TRUE(peer.sendSlowly(message));
    EXPECT_EQ(peer.receive(4), sharingtest::int32(1234));
    ASSERT_TRUE(peer.send(sharingtest::int32(1)));
    EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("done 1")));
    EXPECT_TRUE(peer.waitForClose());
    EXPECT_EQ(serviceOwner_->events.all().filter(QStringLiteral("asked")).size(), 1);
}

TEST_F(PairingTest, CancellingReportsNothing)
{
    // A service that never greets, so only the cancel itself could report.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(silent, 4);
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);
    auto owner = std::make_shared<ClientOwner>();
    auto client = TWMobileClient::create(queue_);
    client->setMatchDelegate(owner);
    client->startMatchByServerInfo(
        localServer(ntohs(address.sin_port)), QStringLiteral("phone"), QStringLiteral("PHONE"), 1234);
    EXPECT_TRUE(client->isMatching());
    client->canceMatching();
    EXPECT_FALSE(client->isMatching());
    // A pairing reported after it on the same owner queue shows that the
    // cancel reported nothing before.
    auto other = std::make_shared<ClientOwner>();
    auto second = pair(1234, other);
    EXPECT_TRUE(other->events.waitFor(QStringLiteral("done 1 0")));
    EXPECT_TRUE(owner->events.all().isEmpty()) << owner->events.all().join(QLatin1Char(',')).toStdString();
    ::close(silent);
}

} // namespace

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
#include <future>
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
    // Waits until `event` happened `count` times, for up to `limit`.
    bool waitFor(const QString &event, qsizetype count = 1, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return events_.count(event) >= count; });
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

// The pairing service's owner: expects one code, may hold its decision
// (for longer than a test waits for anything while it holds).
class ServiceOwner : public TWMatchServiceDelegate {
public:
    std::optional<qint32> onTWMatchServiceReceiveMatchInfo(const QVariantMap &message, const SocketPtr &) override
    {
        events.add(QStringLiteral("asked ") + message.value(QStringLiteral("Name")).toString());
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(60), [&] { return !hold; });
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
    // Publishes a data server named `name` under `guid` on the loopback
    // registry, for as long as the handle lives.
    static auto publish(const QString &name, const QString &guid)
    {
        QString error;
        const auto registry = bonjour::sharedRegistry(&error);
        return registry->publish(
            {name, dataServiceType, serviceDomain, 1111, {{QStringLiteral("GUID"), guid.toUtf8()}}}, &error);
    }
    platform::dispatch::QueuePtr queue_ = platform::dispatch::createSerialQueue(QStringLiteral("owner"));
};

TEST_F(SharingDiscoveryTest, PublishedServerIsFoundResolvedAndUploadedTo)
{
    auto uploads = std::make_shared<Uploads>();
    auto server = TWServer::create();
    server->setDelegate(uploads);
    SocketError error;
    ASSERT_TRUE(server->startServer(&error));
    EXPECT_TRUE(server->isServerStarted());
    EXPECT_EQ(server->serverAddress(), QStringLiteral("0.0.0.0"));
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
    server->stopServer();
    EXPECT_FALSE(server->isServerStarted());
    EXPECT_EQ(server->serverAddress(), QString());
}

// A stopped search reports nothing more, keeps the peers it found, and a
// new search finds what is published then. Both browsers, the data
// servers' and the pairing services', end their searches alike.
TEST_F(SharingDiscoveryTest, AStoppedSearchReportsNothingMoreAndKeepsWhatItFound)
{
    ASSERT_TRUE(bonjour::sharedRegistry(nullptr));
    auto first = publish(QStringLiteral("first"), QStringLiteral("GUID-A"));
    auto finder = std::make_shared<Finder>();
    TWClient client(queue_);
    client.setDelegate(finder);
    ASSERT_TRUE(client.startSearch());
    ASSERT_TRUE(finder->events.waitFor(QStringLiteral("found GUID-A")));
    client.stopSearch();

    // A second browser on the same queue sees what the stopped one no longer does.
    auto second = publish(QStringLiteral("second"), QStringLiteral("GUID-B"));
    auto witness = std::make_shared<Finder>();
    TWClient other(queue_);
    other.setDelegate(witness);
    ASSERT_TRUE(other.startSearch());
    ASSERT_TRUE(witness->events.waitFor(QStringLiteral("found GUID-B")));
    first.reset();
    ASSERT_TRUE(witness->events.waitFor(QStringLiteral("removed GUID-A")));
    platform::dispatch::sync(queue_, [] {});
    EXPECT_EQ(finder->events.all(), QStringList {QStringLiteral("found GUID-A")});
    ASSERT_EQ(client.bonjourServers().size(), 1);
    EXPECT_EQ(client.bonjourServers().front().GUID(), QStringLiteral("GUID-A"));

    ASSERT_TRUE(client.startSearch());
    EXPECT_TRUE(finder->events.waitFor(QStringLiteral("found GUID-B")));
    client.stopSearch();
    client.stopSearch();

    // The pairing browser: a search stopped before anything could resolve
    // finds nothing, and it searches again afterwards.
    auto mobile = TWMobileClient::create(queue_);
    ASSERT_TRUE(mobile->startSearch());
    mobile->stopSearch();
    platform::dispatch::sync(queue_, [] {});
    EXPECT_TRUE(mobile->bonjourServers().isEmpty());
    EXPECT_TRUE(mobile->startSearch());
    mobile->stopSearch();
}

// A find and a removal already on their way to the browser's queue when
// its search stops are neither reported nor change the peers it keeps.
TEST_F(SharingDiscoveryTest, ReportsOnTheirWayWhenTheSearchStopsAreDropped)
{
    ASSERT_TRUE(bonjour::sharedRegistry(nullptr));
    auto first = publish(QStringLiteral("first"), QStringLiteral("GUID-A"));
    auto finder = std::make_shared<Finder>();
    TWClient client(queue_);
    client.setDelegate(finder);
    ASSERT_TRUE(client.startSearch());
    ASSERT_TRUE(finder->events.waitFor(QStringLiteral("found GUID-A")));

    // The browser's queue is held while a service comes and one goes.
    std::promise<void> held;
    std::promise<void> release;
    queue_->async([&held, done = release.get_future().share()] {
        held.set_value();
        done.wait();
    });
    held.get_future().wait();
    auto late = publish(QStringLiteral("late"), QStringLiteral("GUID-L"));
    first.reset();
    client.stopSearch();
    release.set_value();
    for (int round = 0; round < 3; ++round)
        platform::dispatch::sync(queue_, [] {});

    EXPECT_EQ(finder->events.all(), QStringList {QStringLiteral("found GUID-A")});
    ASSERT_EQ(client.bonjourServers().size(), 1);
    EXPECT_EQ(client.bonjourServers().front().GUID(), QStringLiteral("GUID-A"));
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

// A clock the test moves by hand.
class ManualClock {
public:
    PairingAttempts::Clock::time_point now() const
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(PairingAttempts::Clock::duration by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    static PairingAttempts::Now of(const std::shared_ptr<ManualClock> &clock)
    {
        return [clock] { return clock->now(); };
    }

private:
    mutable std::mutex mutex_;
    PairingAttempts::Clock::time_point now_ = PairingAttempts::Clock::now();
};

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

    // Restarts the service with pauses of 1 s to an hour on a clock the
    // test moves, which it answers; `attempts_` counts the wrong codes.
    std::shared_ptr<ManualClock> restartOnAHandDrivenClock()
    {
        auto clock = std::make_shared<ManualClock>();
        attempts_
            = std::make_shared<PairingAttempts>(std::chrono::seconds(1), std::chrono::hours(1), ManualClock::of(clock));
        restartWith(attempts_);
        return clock;
    }

    std::shared_ptr<ServiceOwner> serviceOwner_ = std::make_shared<ServiceOwner>();
    std::shared_ptr<TWMobileService> service_;
    std::shared_ptr<PairingAttempts> attempts_;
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

// A scripted pairing peer: its greeting, then the service's verdict on
// `code` (empty when there is none).
struct ScriptedPairing {
    QByteArray greeting;
    QByteArray verdict;
};

// A scripted peer's pairing message with its length before it.
QByteArray pairingMessage(qint32 code)
{
    const QByteArray message = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap {{QStringLiteral("Name"), QStringLiteral("scripted")},
            {QStringLiteral("GUID"), QStringLiteral("S")}, {QStringLiteral("Code"), QString::number(code)}});
    return sharingtest::int32(message.size()) + message;
}

// From one of the loopback addresses, which stand for devices of their own.
ScriptedPairing pairFrom(quint16 port, const char *address, qint32 code)
{
    sharingtest::RawPeer peer(port, address);
    ScriptedPairing result {peer.receive(4), {}};
    if (result.greeting != sharingtest::int32(1))
        return result;
    peer.send(pairingMessage(code));
    result.verdict = peer.receive(4);
    if (result.verdict == sharingtest::int32(code))
        peer.send(sharingtest::int32(1));
    peer.waitForClose();
    return result;
}

// Wrong codes in a row pause every device, twice as long each time up to
// an hour; a quiet day ends the row.
TEST(PairingAttemptsTest, WrongCodesInARowPauseLongerEachTimeUntilAQuietDay)
{
    using namespace std::chrono_literals;
    const auto clock = std::make_shared<ManualClock>();
    PairingAttempts attempts(1s, 1h, ManualClock::of(clock), 24h);
    const std::vector<std::chrono::seconds> expected {
        1s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 512s, 1024s, 2048s, 3600s, 3600s, 3600s};
    std::vector<std::chrono::seconds> pauses;
    for (size_t wrong = 0; wrong < expected.size(); ++wrong) {
        EXPECT_TRUE(attempts.mayTry());
        attempts.recordWrongCode();
        PairingAttempts::Clock::duration wait {};
        EXPECT_FALSE(attempts.mayTry(&wait));
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait));
        clock->advance(wait - 1ms);
        EXPECT_FALSE(attempts.mayTry());
        clock->advance(1ms);
    }
    EXPECT_EQ(pauses, expected);
    EXPECT_EQ(attempts.wrongCodesInARow(), int(expected.size()));

    // A day after the last wrong code, whose pause has passed already.
    clock->advance(24h - expected.back() - 1ms);
    EXPECT_EQ(attempts.wrongCodesInARow(), int(expected.size()));
    clock->advance(1ms);
    EXPECT_EQ(attempts.wrongCodesInARow(), 0);
    EXPECT_TRUE(attempts.mayTry());
    attempts.recordWrongCode();
    PairingAttempts::Clock::duration wait {};
    EXPECT_FALSE(attempts.mayTry(&wait));
    EXPECT_EQ(wait, 1s);
}

// However many addresses a guesser has, the wrong codes count together: a
// guesser who tries each of the 10,000 codes as soon as it may needs, on
// average over where the code lies, more than half a year.
TEST(PairingAttemptsTest, APatientGuesserNeedsMonthsToFindTheCode)
{
    const auto clock = std::make_shared<ManualClock>();
    PairingAttempts attempts(std::chrono::seconds(1), std::chrono::hours(1), ManualClock::of(clock));
    const auto start = clock->now();
    double totalHours = 0;
    double lastHours = 0;
    constexpr int codes = 10000;
    for (int guess = 0; guess < codes; ++guess) {
        PairingAttempts::Clock::duration wait {};
        if (!attempts.mayTry(&wait))
            clock->advance(wait);
        lastHours = std::chrono::duration<double, std::ratio<3600>>(clock->now() - start).count();
        totalHours += lastHours;
        attempts.recordWrongCode();
    }
    const double expectedDays = totalHours / codes / 24;
    RecordProperty("expectedDaysToFindTheCode", QString::number(expectedDays, 'f', 1).toStdString());
    RecordProperty("daysToTryEveryCode", QString::number(lastHours / 24, 'f', 1).toStdString());
    EXPECT_GT(expectedDays, 200.0);
    EXPECT_GT(lastHours / 24, 400.0);
}

// After a wrong code from one device every device, the owner's own
// included, is told the service is busy until the pause has passed, also
// across a restart of the service; then the owner's device pairs.
TEST_F(PairingTest, AfterAWrongCodeEveryDeviceIsToldToWaitUntilThePauseHasPassed)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();

    EXPECT_EQ(pairFrom(service_->listeningPort(), "127.0.0.2", 1111).verdict, int32(-1));
    EXPECT_EQ(pairFrom(service_->listeningPort(), "127.0.0.3", 1234).greeting, int32(2));
    auto waiting = std::make_shared<ClientOwner>();
    auto waitingClient = pair(1234, waiting);
    EXPECT_TRUE(waiting->events.waitFor(QStringLiteral("done 0 %1").arg(MatchServiceBusy)));
    SocketError error;
    service_->stopService();
    ASSERT_TRUE(service_->startService(&error));
    EXPECT_EQ(pairFrom(service_->listeningPort(), "127.0.0.1", 1234).greeting, int32(2));

    clock->advance(1s);
    auto owner = std::make_shared<ClientOwner>();
    auto client = pair(1234, owner);
    EXPECT_TRUE(owner->events.waitFor(QStringLiteral("done 1 0")));
    EXPECT_EQ(attempts_->wrongCodesInARow(), 1);
}

// A device that connects and says nothing loses the pairing slot after the
// message limit, and its address takes no place for a while: asking again
// does not let it take the slot from a silent connection, as a device that
// waited does.
TEST_F(PairingTest, ASilentPairingIsDroppedAndItsAddressTakesNoPlaceForAWhile)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    using sharingtest::RawPeer;
    const auto clock = restartOnAHandDrivenClock();
    const quint16 port = service_->listeningPort();
    service_->setMessageLimit(0.3);
    {
        RawPeer silent(port, "127.0.0.2");
        EXPECT_EQ(silent.receive(4), int32(1));
        EXPECT_TRUE(silent.waitForClose());
        EXPECT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel")));
    }

    // From here silent connections hold the slot until they are displaced.
    service_->setMessageLimit(60);
    service_->setTurnRest(60);
    const auto takeOverFromASilentHolder = [&](const char *holder, const char *waiting) {
        RawPeer silent(port, holder);
        EXPECT_EQ(silent.receive(4), int32(1));
        EXPECT_EQ(pairFrom(port, waiting, 1234).greeting, int32(2));
        EXPECT_EQ(pairFrom(port, waiting, 1234).greeting, int32(2));
        clock->advance(1s);
        const ScriptedPairing taken = pairFrom(port, waiting, 1234);
        EXPECT_EQ(taken.greeting, int32(1));
        EXPECT_EQ(taken.verdict, int32(1234));
        EXPECT_TRUE(silent.waitForClose());
    };
    {
        RawPeer silent(port, "127.0.0.3");
        EXPECT_EQ(silent.receive(4), int32(1));
        for (int ask = 0; ask < 3; ++ask) {
            EXPECT_EQ(pairFrom(port, "127.0.0.2", 1234).greeting, int32(2));
            clock->advance(1s);
        }
        EXPECT_FALSE(silent.waitForClose(0));
    }
    ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel"), 2));
    takeOverFromASilentHolder("127.0.0.4", "127.0.0.1");
    // Its rest over, the address earns a place as any other.
    clock->advance(60s);
    takeOverFromASilentHolder("127.0.0.5", "127.0.0.2");
}

// Connections to a pairing service from addresses that never come back.
class OneShotPeers {
public:
    explicit OneShotPeers(quint16 port)
        : port_(port)
    {
    }
    // The greeting of the next one.
    QByteArray ask() { return connect()->receive(4); }
    // The next one, connected.
    std::unique_ptr<sharingtest::RawPeer> connect()
    {
        const QByteArray address = QStringLiteral("127.1.%1.%2").arg(next_ / 250).arg(next_ % 250 + 1).toLatin1();
        ++next_;
        return std::make_unique<sharingtest::RawPeer>(port_, address.constData());
    }

private:
    quint16 port_;
    int next_ = 0;
};

// A flood of silent connections from addresses that never come back, more
// of them than the service keeps addresses: the owner's device, asking every
// 15 s, takes the slot from a silent one on its second try. A free slot goes
// to whoever asks; a taken one to a device turned away before it came, and
// never from a pairing whose message is in.
TEST_F(PairingTest, TheOwnerTakesTheSlotFromAFloodOfSilentPeersThatNeverComeBack)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    using sharingtest::RawPeer;
    const auto clock = restartOnAHandDrivenClock();
    service_->setMessageLimit(60);
    const quint16 port = service_->listeningPort();
    OneShotPeers flood(port);
    auto silent = std::make_unique<RawPeer>(port, "127.0.0.10");
    ASSERT_EQ(silent->receive(4), int32(1));
    EXPECT_EQ(pairFrom(port, "127.0.0.1", 1234).greeting, int32(2));
    for (int second = 0; second < 15; ++second) {
        for (int peer = 0; peer < 20; ++peer)
            ASSERT_EQ(flood.ask(), int32(2));
        clock->advance(1s);
    }
    const ScriptedPairing owner = pairFrom(port, "127.0.0.1", 1234);
    EXPECT_EQ(owner.greeting, int32(1));
    EXPECT_EQ(owner.verdict, int32(1234));
    EXPECT_TRUE(silent->waitForClose());

    // The free slot goes to a newcomer; another, past the grace, cannot take it.
    silent = std::make_unique<RawPeer>(port, "127.0.0.11");
    ASSERT_EQ(silent->receive(4), int32(1));
    for (const char *device : {"127.0.0.20", "127.0.0.21", "127.0.0.21", "127.0.0.20"})
        EXPECT_EQ(pairFrom(port, device, 1234).greeting, int32(2)) << device;
    clock->advance(1s);
    EXPECT_EQ(flood.ask(), int32(2));
    // Either device takes it, whichever comes back first; the other does
    // not keep it waiting.
    EXPECT_EQ(pairFrom(port, "127.0.0.21", 1234).verdict, int32(1234));
    EXPECT_TRUE(silent->waitForClose());

    // A pairing whose message is in keeps the slot, even from a device
    // first turned away before it (a flood's address that came back).
    serviceOwner_->hold = true;
    auto held = std::async(std::launch::async, [port] { return pairFrom(port, "127.0.0.20", 1234); });
    ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("asked scripted"), 3));
    clock->advance(1s);
    EXPECT_EQ(pairFrom(port, "127.1.0.1", 1234).greeting, int32(2));
    serviceOwner_->release();
    EXPECT_EQ(held.get().verdict, int32(1234));
    EXPECT_EQ(pairFrom(port, "127.1.0.1", 1234).verdict, int32(1234));
}

// One-shot connections from addresses that never come back, each closing
// just before a device that waited longer could take the slot from one that
// took it in its turn: the owner's device, asking every 15 s while one of
// them holds the slot, holds its place once it has asked twice, and then
// takes the slot at once from whichever took it ahead of it.
TEST_F(PairingTest, OneShotsClosingJustUnderTheGraceDoNotKeepTheOwnerFromPairing)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();
    service_->setSlotGrace(0.5);
    const quint16 port = service_->listeningPort();
    OneShotPeers flood(port);
    qsizetype closedHolders = 0;
    int ownerAsks = 0;
    bool paired = false;
    while (!paired && ownerAsks < 5) {
        for (int shot = 0; shot < 37; ++shot) {
            auto oneShot = flood.connect();
            const bool holds = oneShot->receive(4) == int32(1);
            if (shot == 0) {
                const ScriptedPairing owner = pairFrom(port, "127.0.0.1", 1234);
                ++ownerAsks;
                paired = owner.verdict == int32(1234);
            }
            clock->advance(400ms);
            oneShot.reset();
            closedHolders += holds;
            ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel"), closedHolders));
        }
    }
    EXPECT_TRUE(paired);
    EXPECT_EQ(ownerAsks, 3);
}

// Devices told the slot is busy, and holding their places ahead of the
// owner's device, do not keep the freed slot while they stay away: the
// owner's device pairs as soon as it asks, and so may a newcomer. A
// newcomer that goes ahead of them and stays silent loses the slot to the
// first of them that comes back.
TEST_F(PairingTest, AFreedSlotGoesToWhoeverAsksNotToDevicesAwayWithAPlace)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();
    const quint16 port = service_->listeningPort();
    serviceOwner_->hold = true;
    auto held = std::async(std::launch::async, [port] { return pairFrom(port, "127.0.0.10", 1234); });
    ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("asked scripted")));
    for (int ask = 0; ask < 3; ++ask) {
        for (const char *device : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"})
            EXPECT_EQ(pairFrom(port, device, 1234).greeting, int32(2)) << device;
        clock->advance(15s);
    }
    serviceOwner_->release();
    EXPECT_EQ(held.get().verdict, int32(1234));

    EXPECT_EQ(pairFrom(port, "127.0.0.1", 1234).verdict, int32(1234));
    OneShotPeers newcomers(port);
    const auto silent = newcomers.connect();
    ASSERT_EQ(silent->receive(4), int32(1));
    EXPECT_EQ(pairFrom(port, "127.0.0.3", 1234).verdict, int32(1234));
    EXPECT_TRUE(silent->waitForClose());
}

// While a stranger guesses, the owner's device asking during a pause pairs
// once the pause has passed: the guesser's address rests for a while after
// its wrong code, however often it asks, and the freed slot goes to anyone
// else first.
TEST_F(PairingTest, APassedPauseLetsTheOwnerPairBeforeTheGuesser)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();
    const quint16 port = service_->listeningPort();
    EXPECT_EQ(pairFrom(port, "127.0.0.2", 1111).verdict, int32(-1));
    for (const char *device : {"127.0.0.2", "127.0.0.2", "127.0.0.1", "127.0.0.2", "127.0.0.1"})
        EXPECT_EQ(pairFrom(port, device, 1234).greeting, int32(2)) << device;
    clock->advance(1s);
    OneShotPeers newcomers(port);
    EXPECT_EQ(newcomers.ask(), int32(1));
    EXPECT_EQ(pairFrom(port, "127.0.0.2", 1111).greeting, int32(2));
    EXPECT_EQ(pairFrom(port, "127.0.0.1", 1234).verdict, int32(1234));
    EXPECT_EQ(pairFrom(port, "127.0.0.2", 1111).verdict, int32(-1));
}

// The owner's right code says nothing of the stranger guessing beside it:
// the stranger's pauses keep doubling.
TEST_F(PairingTest, TheOwnersPairingLeavesTheGuessersPauseGrowing)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();
    const quint16 port = service_->listeningPort();
    std::vector<std::chrono::seconds> pauses;
    for (int round = 0; round < 4; ++round) {
        const QByteArray guesser = QStringLiteral("127.2.0.%1").arg(round + 1).toLatin1();
        EXPECT_EQ(pairFrom(port, guesser.constData(), 1111).verdict, int32(-1));
        PairingAttempts::Clock::duration pause {};
        EXPECT_FALSE(attempts_->mayTry(&pause));
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(pause));
        EXPECT_EQ(pairFrom(port, "127.0.0.1", 1234).greeting, int32(2));
        clock->advance(pause);
        EXPECT_EQ(pairFrom(port, "127.0.0.1", 1234).verdict, int32(1234));
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::seconds> {1s, 2s, 4s, 8s}));
    EXPECT_EQ(attempts_->wrongCodesInARow(), 4);
}

// A device that goes while its code is checked leaves the pairing of the
// device after it alone: its wrong code counts, and ends nothing else. Its
// address rests as any guesser's does, from the end of its pause.
TEST_F(PairingTest, AVerdictOnAConnectionGoneEndsNoLaterPairing)
{
    using namespace std::chrono_literals;
    using sharingtest::int32;
    const auto clock = restartOnAHandDrivenClock();
    const quint16 port = service_->listeningPort();
    service_->setTurnRest(10);
    serviceOwner_->hold = true;
    {
        sharingtest::RawPeer gone(port, "127.0.0.2");
        ASSERT_EQ(gone.receive(4), int32(1));
        gone.send(pairingMessage(1111));
        ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("asked scripted")));
    }
    // Seen while the check is held, however busy the machine.
    ASSERT_TRUE(serviceOwner_->events.waitFor(QStringLiteral("cancel")));
    sharingtest::RawPeer next(port, "127.0.0.3");
    ASSERT_EQ(next.receive(4), int32(1));
    serviceOwner_->release();
    ASSERT_TRUE(sharingtest::waitUntil([&] { return attempts_->wrongCodesInARow() == 1; }));
    next.send(pairingMessage(1234));
    EXPECT_EQ(next.receive(4), int32(1234));

    // A device told the slot is taken meanwhile holds a place; the guesser,
    // while it rests, lets it go first.
    for (int ask = 0; ask < 2; ++ask)
        EXPECT_EQ(pairFrom(port, "127.0.0.4", 1234).greeting, int32(2));
    next.send(int32(1));
    ASSERT_TRUE(next.waitForClose());
    clock->advance(10s);
    EXPECT_EQ(pairFrom(port, "127.0.0.2", 1234).greeting, int32(2)) << "its rest counted from the hang-up";
    clock->advance(1s);
    EXPECT_EQ(pairFrom(port, "127.0.0.2", 1234).verdict, int32(1234));
}

// However slowly a peer trickles its message, the pairing ends at its limit
// and the next device is greeted.
TEST_F(PairingTest, ATricklingPairingEndsAtItsLimit)
{
    service_->setPairingLimit(0.3);
    sharingtest::RawPeer slow(service_->listeningPort());
    ASSERT_EQ(slow.receive(4), sharingtest::int32(1));
    // On a busy machine the limit may have passed before the peer sends.
    bool closed = !slow.send(sharingtest::int32(1000));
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

// Peers that try to hold the data server's descriptors, slots, memory and
// disk: each is a scripted peer against a real server on loopback.
#include "RawPeer.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Paths.h"
#include "sharing/TWRequests.h"
#include "sharing/TWServer.h"
#include "sharing/UploadedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sharing;
using sharingtest::int32;
using sharingtest::int64;
using sharingtest::RawPeer;
using sharingtest::waitUntil;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// Serves a file of zeros of any length and counts the ranges read from it.
class CountingReader : public TWDataReader {
public:
    explicit CountingReader(quint64 length)
        : length_(length)
    {
    }
    quint64 length() override { return length_; }
    QByteArray readDataOfRange(quint64, quint64 length) override
    {
        ++reads;
        return QByteArray(static_cast<qsizetype>(length), '\0');
    }
    std::atomic<int> reads {0};

private:
    quint64 length_;
};

// The server's owner: serves what the test set, keeps uploads under the
// name they came with, and counts paused accepts.
class Owner : public TWServerDelegate {
public:
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &) override { return "pong"; }
    std::shared_ptr<TWDataReader> onClientRequestFileByParameter(
        TWSocketReader *, const QVariantMap &parameter) override
    {
        if (reader)
            return reader;
        return std::make_shared<TWFileDataReader>(
            servedFolder, QDir(servedFolder).filePath(parameter.value(QStringLiteral("Path")).toString()));
    }
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &parameter) override
    {
        if (onUploaded)
            onUploaded();
        QString error;
        const QString kept = keepUploadedFile(path, parameter, &error);
        std::lock_guard lock(mutex);
        kepts.push_back(kept.isEmpty() ? error : QFileInfo(kept).fileName());
    }
    void onServerPausedAccepting(const SocketError &) override { ++pauses; }

    std::mutex mutex;
    std::vector<QString> kepts;
    std::shared_ptr<TWDataReader> reader;
    QString servedFolder;
    std::atomic<int> pauses {0};
    // Runs once an upload is in, before its last acknowledgement goes out.
    std::function<void()> onUploaded;
};

QByteArray framed(const QVariantMap &parameter)
{
    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(parameter);
    return int32(archive.size()) + archive;
}

QByteArray uploadGreeting(qint64 size, const QString &name)
{
    return int32(3) + framed({{QStringLiteral("Size"), size}, {QStringLiteral("Name"), name}});
}

QStringList receivedFiles()
{
    return QDir(platform::paths::temporaryFolder()).entryList(QDir::Files);
}

bool hasIPv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Sends one byte every 20 ms until the server closes the connection or
// `bytes` run out; whether the server closed it.
bool trickleUntilClosed(RawPeer &peer, const QByteArray &bytes)
{
    for (const char byte : bytes) {
        if (peer.waitForClose(20) || !peer.send(QByteArray(1, byte)))
            return true;
    }
    return peer.waitForClose(20);
}

// Lowers this process's descriptor limit so that no descriptor is left,
// and restores it when it goes.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (int fd = 0; fd < 65536; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                highest = fd;
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(highest + 1);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // Fill the gaps below the limit.
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            fillers_.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_ {};
    std::vector<int> fillers_;
};

class HostilePeerTest : public testing::Test {
protected:
    void start(const TWServerLimits &limits = {})
    {
        server_ = TWServer::create();
        server_->setDelegate(owner_);
        server_->setLimits(limits);
        SocketError error;
        ASSERT_TRUE(server_->startServer(&error)) << error.description.toStdString();
    }
    void TearDown() override
    {
        if (server_)
            server_->stopServer();
        for (const QString &name : receivedFiles())
            QFile::remove(QDir(platform::paths::temporaryFolder()).filePath(name));
    }
    // Starts a server whose greetings never time out and whose clock moves
    // only by the milliseconds added to the returned counter.
    std::shared_ptr<std::atomic<qint64>> startOnAHandDrivenClock()
    {
        TWServerLimits limits;
        limits.greetingSeconds = 3600;
        start(limits);
        const auto base = TWServer::Clock::now();
        auto elapsed = std::make_shared<std::atomic<qint64>>(0);
        server_->setClock([base, elapsed] { return base + std::chrono::milliseconds(elapsed->load()); });
        return elapsed;
    }
    quint16 port() const { return server_->serverPort(); }
    TWServerInfo peer() const { return TWServerInfo(QStringLiteral("127.0.0.1"), port()); }
    int liveReaders() const
    {
        return server_->liveReaderCount(QStringLiteral("DataInfoReader"))
            + server_->liveReaderCount(QStringLiteral("FileReader"))
            + server_->liveReaderCount(QStringLiteral("FileUploader"));
    }

    QByteArray dataRequest()
    {
        std::promise<QByteArray> done;
        auto future = done.get_future();
        auto request = TWDataRequest::create(peer(), {{QStringLiteral("Query"), 1}});
        request->requestWithCompltedBlock(
            [&](const auto &, const QByteArray &data, const MaybeError &) { done.set_value(data); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    }

    // Uploads `size` bytes in one package; the bytes the server replied.
    QByteArray upload(qint64 size, const QString &name)
    {
        RawPeer peer(port());
        peer.send(uploadGreeting(size, name));
        QByteArray reply = peer.receive(12);
        if (reply == int32(0) + int64(-2)) {
            peer.send(int32(static_cast<qint32>(size)));
            reply += peer.receive(1);
            peer.send(QByteArray(size, 'u'));
            reply += peer.receive(1);
        }
        peer.waitForClose();
        return reply;
    }

    std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
    std::shared_ptr<TWServer> server_;
};

// While a few addresses hold every slot of a kind, a peer from another
// address is still served: it takes the slot of a connection idle in its
// greeting past the grace, or one of an address holding two more than it.
TEST_F(HostilePeerTest, AGoodPeerIsServedWhileAFewAddressesHoldEverySlot)
{
    const auto elapsed = startOnAHandDrivenClock();
    const auto passTheGrace = [&] { *elapsed += qint64(server_->limits().slotGraceSeconds * 1000); };
    const auto request = [&](const char *address, const QByteArray &greeting) {
        auto peer = std::make_unique<RawPeer>(port(), address);
        peer->send(greeting);
        return peer;
    };

    // Data requests whose parameters never come, from three addresses.
    const std::vector<const char *> flooders {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::vector<std::unique_ptr<RawPeer>> held(flooders.size());
    const auto holdEverySlot = [&] {
        for (size_t index = 0; index < held.size(); ++index) {
            if (held[index] && !held[index]->waitForClose(0))
                continue;
            // The slot a served peer held frees once its close is in.
            ASSERT_TRUE(waitUntil([&] {
                held[index] = request(flooders[index], int32(1));
                return held[index]->receive(4) == int32(0);
            }));
        }
    };
    holdEverySlot();
    EXPECT_EQ(request("127.0.0.5", int32(1))->receive(4), int32(1));
    int served = 0;
    for (int round = 0; round < 10; ++round) {
        passTheGrace();
        served += dataRequest() == QByteArray("pong");
        // Its slot frees once its close is in; the flooder it displaced then takes it.
        ASSERT_TRUE(waitUntil([&] { return server_->liveReaderCount(QStringLiteral("DataInfoReader")) < 3; }));
        holdEverySlot();
        ASSERT_EQ(server_->liveReaderCount(QStringLiteral("DataInfoReader")), 3);
    }
    EXPECT_EQ(served, 10);

    // Downloads under way: the addresses holding two give one each to
    // newcomers, the newest first; once every address holds one, the next
    // newcomer is refused.
    constexpr qint64 length = 4 * mebibyte;
    owner_->reader = std::make_shared<CountingReader>(length);
    const QByteArray download = int32(2) + framed({{QStringLiteral("Path"), QStringLiteral("any")}});
    std::vector<std::unique_ptr<RawPeer>> downloads;
    for (const char *address : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.4"}) {
        downloads.push_back(request(address, download));
        ASSERT_EQ(downloads.back()->receive(12), int32(0) + int64(length));
    }
    for (const char *newcomer : {"127.0.0.6", "127.0.0.7"}) {
        downloads.push_back(request(newcomer, download));
        EXPECT_EQ(downloads.back()->receive(12), int32(0) + int64(length));
    }
    EXPECT_EQ(request("127.0.0.8", download)->receive(4), int32(1));
    EXPECT_TRUE(downloads[3]->waitForClose());
    EXPECT_TRUE(downloads[1]->waitForClose());
    for (const int kept : {0, 2, 4, 5, 6})
        EXPECT_FALSE(downloads[size_t(kept)]->waitForClose(0)) << kept;
    EXPECT_EQ(server_->liveReaderCount(QStringLiteral("FileReader")), 5);
}

// Six addresses that hold every data slot in turn, each asking again every
// second once it was cut or turned away, and a good peer asking every 6 s:
// the good peer keeps its place between its tries, and gets its turn.
TEST_F(HostilePeerTest, AGoodPeerAskingEverySixSecondsGetsItsTurnAgainstSixHoldingAddresses)
{
    const auto elapsed = startOnAHandDrivenClock();
    const std::vector<const char *> flooders {
        "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"};
    std::vector<std::unique_ptr<RawPeer>> held(flooders.size());
    const auto holders
        = [&] { return std::count_if(held.cbegin(), held.cend(), [](const auto &peer) { return bool(peer); }); };
    // A slot given up shows as its holder's close; wait for it, so that every
    // flooder knows where it stands before it asks again.
    const auto forgetTheClosed = [&] {
        for (auto &peer : held)
            if (peer && peer->waitForClose(0))
                peer.reset();
    };
    const auto settle = [&](qsizetype most) {
        ASSERT_TRUE(waitUntil([&] {
            forgetTheClosed();
            return holders() <= most;
        }));
    };
    const QByteArray goodRequest = int32(1) + framed({{QStringLiteral("Query"), 1}});
    std::vector<bool> served;
    for (int second = 0; second < 60; ++second) {
        forgetTheClosed();
        for (size_t index = 0; index < held.size(); ++index) {
            if (held[index])
                continue;
            auto peer = std::make_unique<RawPeer>(port(), flooders[index]);
            peer->send(int32(1));
            if (peer->receive(4) == int32(0))
                held[index] = std::move(peer);
            settle(3);
        }
        if (second % 6 == 5) {
            RawPeer good(port(), "127.0.0.1");
            good.send(goodRequest);
            served.push_back(good.receive(4) == int32(0) && good.receive(8) == int32(4) + "pong");
            settle(served.back() ? 2 : 3);
        }
        *elapsed += 1000;
    }
    // Turned away at most twice in a row: first without a place, then while
    // the holders are still in their grace.
    const auto servedCount = std::count(served.cbegin(), served.cend(), true);
    int refusedInARow = 0;
    int mostRefusedInARow = 0;
    for (const bool wasServed : served) {
        refusedInARow = wasServed ? 0 : refusedInARow + 1;
        mostRefusedInARow = std::max(mostRefusedInARow, refusedInARow);
    }
    RecordProperty("servedOf10", int(servedCount));
    EXPECT_LE(mostRefusedInARow, 2);
    EXPECT_GE(servedCount, 3);
}

// With no descriptor left, a waiting connection keeps the listener readable:
// the server pauses rather than retrying at once, and accepts it later.
TEST_F(HostilePeerTest, AcceptingPausesWhileDescriptorsLack)
{
    TWServerLimits limits;
    limits.acceptBackoffSeconds = 1;
    start(limits);
    // The threads that serve and log exist before the descriptors run out.
    EXPECT_EQ(dataRequest(), QByteArray("pong"));
    RawPeer unknown(port());
    ASSERT_TRUE(unknown.send(int32(4)));
    RawPeer waiting(RawPeer::IPv4);
    {
        DescriptorsExhausted exhausted;
        ASSERT_TRUE(waiting.connectTo(port()));
        ASSERT_TRUE(waitUntil([&] { return owner_->pauses > 0; }));
        const auto firstPause = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // One pause for each back-off at most, however late this thread
        // wakes on a busy machine; a server trying again at once would
        // have paused many times.
        const auto backOffs
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - firstPause).count();
        EXPECT_LE(owner_->pauses.load(), 1 + backOffs);
    }
    ASSERT_TRUE(waiting.send(int32(1)));
    EXPECT_EQ(waiting.receive(4), int32(0));
}

// A flood of idle connections from another process under a tight descriptor
// limit: the server closes the oldest and still answers a real request.
TEST_F(HostilePeerTest, FloodOfIdleConnectionsLeavesTheServerServing)
{
    TWServerLimits limits;
    limits.greetingConnections = 16;
    start(limits);
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t flood = ::fork();
    ASSERT_NE(flood, -1);
    if (flood == 0) {
        // Only calls that are safe after fork in a threaded process: no lock
        // another thread may have held.
        ::close(finish[1]);
        ::close(ready[0]);
        for (int index = 0; index < 600; ++index) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        ::write(ready[1], "r", 1);
        char byte;
        ::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    int highest = 0;
    for (int fd = 0; fd < 65536; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    tight.rlim_cur = rlim_t(highest + 200);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // On a busy machine the request may meet the flood still being let in
    // and closed, and time out; the server serves it once it has caught up.
    bool served = false;
    for (int attempt = 0; attempt < 5 && !served; ++attempt)
        served = dataRequest() == QByteArray("pong");
    EXPECT_TRUE(served);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(finish[1]);
    ::close(ready[0]);
    ::waitpid(flood, nullptr, 0);
}

// Connections that never finish their greeting: a new one closes the oldest
// beyond the server's limit, or the oldest of its own address beyond that
// address's limit, leaving the other address alone; a connection that never
// sent a byte goes before older ones that did.
TEST_F(HostilePeerTest, OldestConnectionInItsGreetingIsClosedFirst)
{
    struct Earlier {
        RawPeer::Family family;
        bool speaks;
    };
    const Earlier speaking6 {RawPeer::IPv6, true};
    const Earlier speaking4 {RawPeer::IPv4, true};
    const Earlier silent4 {RawPeer::IPv4, false};
    struct Case {
        const char *name;
        int perServer;
        int perPeer;
        std::vector<Earlier> earlier;
        size_t closed;
    };
    const Case cases[] = {
        {"per server", 4, 16, {speaking6, speaking4, speaking4, speaking4}, 0},
        {"per peer", 64, 3, {speaking6, speaking4, speaking4, speaking4}, 1},
        {"silent first", 4, 16, {speaking4, speaking4, silent4, speaking4}, 2},
    };
    if (!hasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TWServerLimits limits;
        limits.greetingConnections = testCase.perServer;
        limits.greetingConnectionsPerPeer = testCase.perPeer;
        limits.downloadsPerPeer = 5;
        start(limits);
        // Downloads announced without their parameters; the server's reply
        // shows each speaking one was taken in, in this order.
        std::vector<std::unique_ptr<RawPeer>> earlier;
        for (const Earlier &peer : testCase.earlier) {
            earlier.push_back(std::make_unique<RawPeer>(port(), peer.family));
            ASSERT_TRUE(earlier.back()->isConnected());
            if (peer.speaks) {
                ASSERT_TRUE(earlier.back()->send(int32(2)));
                ASSERT_EQ(earlier.back()->receive(4), int32(0));
            }
        }
        RawPeer newest(port());
        ASSERT_TRUE(newest.send(int32(2)));
        EXPECT_EQ(newest.receive(4), int32(0));
        EXPECT_TRUE(earlier[testCase.closed]->waitForClose());
        for (size_t index = 0; index < earlier.size(); ++index) {
            if (index != testCase.closed) {
                EXPECT_FALSE(earlier[index]->waitForClose(100)) << index;
            }
        }
        server_->stopServer();
    }
}

// Trickling peers: a greeting has one deadline, and a transfer below the
// minimum rate is closed, however often a byte restarts the step's time-out.
// Each is held to a short limit of its own: the upload's greeting, sent at
// once, must pass however late a busy machine reads it.
TEST_F(HostilePeerTest, TricklingPeersAreClosed)
{
    {
        SCOPED_TRACE("greeting");
        TWServerLimits limits;
        limits.greetingSeconds = 0.5;
        start(limits);
        RawPeer peer(port());
        // 250 bytes at one each 20 ms take 5 s, well inside the read's own
        // time-out of 15 s.
        const QByteArray greeting = int32(2) + framed({{QStringLiteral("Path"), QString(200, QLatin1Char('p'))}});
        EXPECT_TRUE(trickleUntilClosed(peer, greeting.left(250)));
        server_->stopServer();
    }
    {
        SCOPED_TRACE("upload");
        TWServerLimits limits;
        limits.minimumBytesPerSecond = 1000;
        limits.rateWindowSeconds = 0.3;
        start(limits);
        RawPeer peer(port());
        ASSERT_TRUE(peer.send(uploadGreeting(mebibyte, QStringLiteral("slow"))));
        ASSERT_EQ(peer.receive(12), int32(0) + int64(-2));
        // One-byte packages, each with its own step and time-out, until the
        // server closes the transfer.
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            closed = !peer.send(int32(1)) || peer.receive(1) != "\n" || trickleUntilClosed(peer, "x")
                || peer.receive(1) != "\n";
        }
        EXPECT_TRUE(closed);
    }
    // The upload's file goes once its handler has ended, after its slot.
    EXPECT_TRUE(waitUntil([&] { return liveReaders() == 0 && receivedFiles().isEmpty(); }))
        << receivedFiles().join(QLatin1Char(' ')).toStdString();
}

// A peer that acknowledges every package ahead and never reads: the server
// reads the file only as the socket drains, so it holds a few packages at
// most, and closes the stalled transfer once what its buffer took in would
// have been read at the minimum rate.
TEST_F(HostilePeerTest, DownloadAcknowledgedAheadIsReadOnlyAsItDrains)
{
    TWServerLimits limits;
    limits.minimumBytesPerSecond = 64 * 1024;
    limits.rateWindowSeconds = 1;
    start(limits);
    auto reader = std::make_shared<CountingReader>(64 * mebibyte);
    owner_->reader = reader;
    RawPeer peer(RawPeer::IPv4, 64 * 1024);
    ASSERT_TRUE(peer.connectTo(port()));
    ASSERT_TRUE(peer.send(int32(2) + framed({{QStringLiteral("Path"), QStringLiteral("big")}})));
    ASSERT_EQ(peer.receive(12), int32(0) + int64(64 * mebibyte));
    ASSERT_TRUE(peer.send(QByteArray(64, '\n')));
    EXPECT_TRUE(waitUntil([&] { return server_->liveReaderCount(QStringLiteral("FileReader")) == 0; }));
    // What the two sockets' buffers hold, and one package on its way.
    EXPECT_LE(reader->reads.load(), 12);
}

// A peer that reads a download slowly, above the minimum rate, gets it
// whole however long one package takes it to read.
TEST_F(HostilePeerTest, SlowDownloadAboveTheMinimumRateCompletes)
{
    constexpr qint32 package = 96 * 1024;
    constexpr qint64 length = package + 4096;
    TWServerLimits limits;
    limits.downloadPackageSize = package;
    start(limits);
    owner_->reader = std::make_shared<CountingReader>(length);
    RawPeer peer(RawPeer::IPv4, 4096);
    ASSERT_TRUE(peer.connectTo(port()));
    ASSERT_TRUE(peer.send(int32(2) + framed({{QStringLiteral("Path"), QStringLiteral("slow")}})));
    ASSERT_EQ(peer.receive(12), int32(0) + int64(length));
    qint64 received = 0;
    while (received < length) {
        ASSERT_TRUE(peer.send("\n"));
        const QByteArray header = peer.receive(4);
        ASSERT_EQ(header.size(), 4) << "closed after " << received << " bytes";
        const qint32 size = qFromLittleEndian<qint32>(header.constData());
        // 1 KiB every quarter second: 4 KiB a second.
        for (qint32 read = 0; read < size; read += 1024) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            ASSERT_EQ(peer.receive(std::min(1024, size - read)).size(), std::min(1024, size - read));
        }
        received += size;
    }
    EXPECT_EQ(received, length);
}

// What a download read at a steady rate got: its bytes, whether the server
// cut it, and how long after its reader stopped.
struct PacedRead {
    qint64 received = 0;
    // The server closed the connection before the whole file was read.
    bool cut = false;
    std::chrono::steady_clock::duration stalledFor {};
};

// Downloads `length` bytes reading `bytesPerSecond`, paced by the clock so
// that the rate holds whatever a read costs, and stops reading for good
// after `stopAfter` bytes.
PacedRead readPaced(quint16 port, int receiveBuffer, qint64 length, int bytesPerSecond, qint64 stopAfter)
{
    using Clock = std::chrono::steady_clock;
    constexpr int stepsPerSecond = 8;
    PacedRead result;
    RawPeer peer(RawPeer::IPv4, receiveBuffer);
    if (!peer.connectTo(port) || !peer.send(int32(2) + framed({{QStringLiteral("Path"), QStringLiteral("paced")}}))
        || peer.receive(12) != int32(0) + int64(length))
        return result;
    const Clock::time_point begin = Clock::now();
    int steps = 0;
    while (result.received < length) {
        const QByteArray header = peer.send("\n") ? peer.receive(4, 30000) : QByteArray();
        if (header.size() != 4) {
            result.cut = true;
            return result;
        }
        const qint32 package = qFromLittleEndian<qint32>(header.constData());
        for (qint64 read = 0; read < package;) {
            if (result.received >= stopAfter) {
                const Clock::time_point stopped = Clock::now();
                result.cut = peer.waitForClose(60000);
                result.stalledFor = Clock::now() - stopped;
                return result;
            }
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(1000 * ++steps / stepsPerSecond));
            const qint64 step
                = std::min<qint64>({bytesPerSecond / stepsPerSecond, package - read, stopAfter - result.received});
            const QByteArray bytes = peer.receive(step, 30000);
            read += bytes.size();
            result.received += bytes.size();
            if (bytes.size() != step) {
                result.cut = true;
                return result;
            }
        }
    }
    return result;
}

// A download read at the minimum rate or above completes whatever the
// buffers on the way swallow at once, while one whose reader stops is cut
// soon after the bytes it had in hand would have taken at that rate.
TEST_F(HostilePeerTest, DownloadsAtTheMinimumRateCompleteAndStalledOnesAreCut)
{
    constexpr qint32 package = 12 * 1024;
    constexpr qint64 length = 3 * package;
    TWServerLimits limits;
    limits.downloadPackageSize = package;
    limits.rateWindowSeconds = 2;
    limits.downloadsPerPeer = 4;
    start(limits);
    owner_->reader = std::make_shared<CountingReader>(length);
    struct Case {
        const char *name;
        int receiveBuffer;
        int bytesPerSecond;
        qint64 stopAfter;
    };
    const Case cases[] = {
        {"2 KB/s, default buffers", 0, 2048, length},
        {"3 KB/s, default buffers", 0, 3072, length},
        {"2 KB/s, large buffer", 4 * 1024 * 1024, 2048, length},
        {"stops reading", 0, 2048, package + package / 2},
    };
    std::vector<std::future<PacedRead>> reads;
    for (const Case &testCase : cases) {
        reads.push_back(std::async(std::launch::async, readPaced, port(), testCase.receiveBuffer, length,
            testCase.bytesPerSecond, testCase.stopAfter));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case &testCase = cases[index];
        SCOPED_TRACE(testCase.name);
        const PacedRead read = reads[index].get();
        EXPECT_EQ(read.received, testCase.stopAfter);
        EXPECT_EQ(read.cut, testCase.stopAfter < length);
        if (read.cut) {
            // The half package in hand takes 3 s at 2 KB/s, then one window
            // behind: well before the acknowledgement's own time-out.
            EXPECT_LT(read.stalledFor, std::chrono::seconds(12));
        }
    }
}

// Uploads are held to the receiving folder's quota and to the free space
// the system keeps; a refused upload leaves no file.
TEST_F(HostilePeerTest, UploadsStayWithinTheQuotaAndTheMargin)
{
    {
        SCOPED_TRACE("quota");
        TWServerLimits limits;
        limits.receivingQuota = 10000;
        limits.freeSpaceMargin = 0;
        start(limits);
        EXPECT_EQ(upload(8000, QStringLiteral("first")), int32(0) + int64(-2) + "\n\n");
        EXPECT_EQ(upload(4000, QStringLiteral("second")), int32(0));
        EXPECT_EQ(receivedFiles(), QStringList {QStringLiteral("first")});
        server_->stopServer();
    }
    {
        SCOPED_TRACE("margin");
        TWServerLimits limits;
        limits.freeSpaceMargin = std::numeric_limits<qint64>::max() / 2;
        start(limits);
        EXPECT_EQ(upload(10, QStringLiteral("third")), int32(0));
        EXPECT_EQ(receivedFiles(), QStringList {QStringLiteral("first")});
    }
    EXPECT_TRUE(waitUntil([&] { return liveReaders() == 0; }));
}

// Names are kept without what could break a line, steer a terminal or
// reverse the text; a name with nothing usable is refused before any file
// is made.
TEST_F(HostilePeerTest, UploadNamesAreKeptSafe)
{
    start();
    struct Case {
        QString sent;
        QString kept;
    };
    const Case cases[] = {
        {QStringLiteral("two\nlines.pdf"), QStringLiteral("two_lines.pdf")},
        {QStringLiteral("\x1b[31mred.txt"), QStringLiteral("_[31mred.txt")},
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoice_fdp.exe")},
        {QStringLiteral("../../zero\u200Bwidth"), QStringLiteral("zero_width")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.kept.toStdString());
        EXPECT_EQ(upload(4, testCase.sent), int32(0) + int64(-2) + "\n\n");
        EXPECT_TRUE(receivedFiles().contains(testCase.kept)) << receivedFiles().join(QLatin1Char(' ')).toStdString();
    }
    for (const QString &unusable : {QStringLiteral(".."), QStringLiteral("folder/"), QString()}) {
        SCOPED_TRACE(unusable.toStdString());
        EXPECT_EQ(upload(4, unusable), int32(0));
    }
    EXPECT_EQ(receivedFiles().size(), std::size(cases));
}

// A peer's upload has ended for it once its last acknowledgement is on the
// way: its next upload, started at once, finds the slot free.
TEST_F(HostilePeerTest, NextUploadStartedAtOnceIsAccepted)
{
    start();
    QByteArray handshake;
    owner_->onUploaded = [&] {
        RawPeer next(port());
        next.send(int32(3));
        handshake = next.receive(4);
    };
    EXPECT_EQ(upload(4, QStringLiteral("first.txt")), int32(0) + int64(-2) + "\n\n");
    EXPECT_EQ(handshake, int32(0));
}

// The owner hands the reader paths inside the folder it serves: a link as
// the last part, a linked folder on the way or a climb out serve nothing.
TEST_F(HostilePeerTest, ServedFilesStayInsideTheServedFolder)
{
    start();
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("served")));
    const QString served = dir.filePath(QStringLiteral("served"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(QDir(served).filePath(QStringLiteral("inside")), "inside"));
    ASSERT_TRUE(write(dir.filePath(QStringLiteral("secret")), "secret"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret")), QDir(served).filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(root.path(), QDir(served).filePath(QStringLiteral("up"))));
    owner_->servedFolder = served;
    struct Case {
        QString path;
        QByteArray content;
    };
    const Case cases[] = {
        {QStringLiteral("inside"), "inside"},
        {QStringLiteral("link"), {}},
        {QStringLiteral("up/secret"), {}},
        {QStringLiteral("../secret"), {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.path.toStdString());
        std::promise<QString> done;
        auto future = done.get_future();
        auto request = TWFileRequest::create(peer(), {{QStringLiteral("Path"), testCase.path}});
        request->requestWithCompltedBlock(
            [&](const auto &, const QString &path, const MaybeError &) { done.set_value(path); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const QString received = future.get();
        QFile file(received);
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), testCase.content);
        if (!received.isEmpty())
            QFile::remove(received);
    }
}

} // namespace

// Transfer speed of the sharing service over loopback, beside socat moving
// the same bytes over plain TCP in the same run; small exchanges on one
// connection beside a plain blocking socket; many one-connection data
// requests; and the server against hostile peers: the memory five clients
// that never read a download make it hold, and a download's time under a
// flood of idle connections at the usual limit of 1,024 descriptors.
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "../../tests/platform/tls/certificates/TestCertificates.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/tls/TlsSettings.h"
#include "sharing/SharingWire.h"
#include "sharing/TWRequests.h"
#include "sharing/TWServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sharing;

namespace {

// The unit for the test file's size, the write and read block size, and every reported rate.
constexpr qint64 mebibyte = 1024 * 1024;

double throughput(qint64 bytes, double milliseconds)
{
    // Converts to MiB per second, for example 1,073,741,824 bytes in 2,000 ms gives 1024 MiB over
    // 2 s, which is 512 MiB/s.
    return double(bytes) / mebibyte / (milliseconds / 1000.0);
}

// Serves the same file for every file request whatever its parameters, answers every data request
// with "pong", and deletes each uploaded file as soon as its arrival is reported, so repeated
// upload runs leave nothing behind.
class FileOwner : public TWServerDelegate {
public:
    QString served;
    QString lastUpload;
    std::shared_ptr<TWDataReader> onClientRequestFileByParameter(TWSocketReader *, const QVariantMap &) override
    {
        // The reader gets the served file's directory and its path, so `served` must be set before
        // the server takes its first request, as main does.
        return std::make_shared<TWFileDataReader>(QFileInfo(served).absolutePath(), served);
    }
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &) override { return "pong"; }
    void onClientUploadedFile(TWSocketReader *, const QString &path, const QVariantMap &) override
    {
        QFile::remove(path);
    }
};

// Writes whole 1 MiB blocks until at least `size` bytes are out, so a size that is not a multiple
// rounds up: 1.5 MiB becomes 2 MiB. Returns false only when the file cannot be opened.
bool makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(static_cast<qsizetype>(mebibyte), '\0');
    // Each byte is derived from its index, so the block is not uniform, and the same block is
    // repeated for the whole file.
    for (qsizetype index = 0; index < block.size(); ++index)
        block[index] = char(index * 131);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block);
    return true;
}

// Binding port 0 lets the kernel pick an unused loopback port, and getsockname reads it back. The
// port is only known to be free at the moment the probe closes.
quint16 freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// socat receiving into a file and socat sending the file, over plain TCP.
double socatMilliseconds(const QString &source, const QString &destination)
{
    // The receiver listens on the probed port and writes what arrives into `destination`,
    // truncating any earlier copy. The -u option makes the transfer one way, and -b131072 sets the
    // buffer size.
    const quint16 port = freePort();
    QProcess receiver;
    receiver.start(QStringLiteral("socat"),
        {QStringLiteral("-u"), QStringLiteral("-b131072"),
            QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
            QStringLiteral("OPEN:%1,creat,trunc").arg(destination)});
    receiver.waitForStarted();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let it listen before timing starts
    // The timed span runs from starting the sender until both processes exit. The receiver exits
    // only after the sender closes, so its exit marks the last byte written to the destination.
    const double elapsed = millisecondsOf([&] {
        QProcess sender;
        sender.start(QStringLiteral("socat"),
            {QStringLiteral("-u"), QStringLiteral("-b131072"), QStringLiteral("-t0"),
                QStringLiteral("FILE:%1").arg(source), QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        sender.waitForFinished(-1);
        receiver.waitForFinished(-1);
    });
    return elapsed;
}

// Collects what one connection receives.
class Sink : public QWAsyncSocketDelegate {
public:
    // Fulfilled exactly once, when `received` reaches `wanted`. Tag 1 reads belong to the bulk
    // transfer and tag 2 reads to the echo.
    std::promise<void> done;
    std::vector<SocketPtr> accepted;
    qint64 wanted = 0;
    qint64 received = 0;
    // Runs on the sink's queue. connectPair polls this vector from its own thread until the first
    // socket appears.
    void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket) override { accepted.push_back(socket); }
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override
    {
        // Echo mode writes the four bytes back and queues the next four-byte read, so the server
        // echoes for as long as the client keeps sending.
        if (tag == 2) { // echo
            socket->writeData(data, -1, 2);
            socket->readDataToLength(4, -1, 2);
            return;
        }
        // Each read asks for at most 1 MiB or what is still missing. With `wanted` at 2.5 MiB the
        // reads are 1 MiB, 1 MiB and then 0.5 MiB, after which done is set.
        received += data.size();
        if (received >= wanted)
            done.set_value();
        else
            socket->readDataToLength(static_cast<size_t>(std::min<qint64>(mebibyte, wanted - received)), -1, 1);
    }
};

// The client side of the small exchanges. Each reply counts down `remaining`, and the next ping
// goes out only after the reply to the previous one.
class Pinger : public QWAsyncSocketDelegate {
public:
    std::promise<void> connected;
    std::promise<void> done;
    int remaining = 0;
    void socketDidConnectToHost(const SocketPtr &, const QString &, quint16) override { connected.set_value(); }
    void socketDidReadData(const SocketPtr &socket, const QByteArray &, long) override
    {
        // With `remaining` at 1,000, the 1,000th reply fulfils `done` and sends nothing more.
        if (--remaining == 0) {
            done.set_value();
            return;
        }
        // The next read is queued before the next ping is written, the same order used by
        // smallExchangesMilliseconds.
        socket->readDataToLength(4, -1, 2);
        socket->writeData("ping", -1, 2);
    }
};

// `listener` accepts the connection and `socket` is the client end, while `server` is the accepted
// end on which Sink reads and echoes.
struct Pair {
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<Pinger> client = std::make_shared<Pinger>();
    SocketPtr listener;
    SocketPtr socket;
    SocketPtr server;
};

// Listens on any free port, connects the client and waits with no time limit for the connect
// callback. It then polls up to 1,000 × 2 ms, about 2 s, for the accept, and returns false when
// listening fails or nothing is accepted.
bool connectPair(Pair &pair)
{
    pair.listener = QWAsyncSocket::create(pair.sink, platform::dispatch::createSerialQueue(QStringLiteral("sink")));
    SocketError error;
    if (!pair.listener->acceptOnPort(0, &error))
        return false;
    pair.socket = QWAsyncSocket::create(pair.client, platform::dispatch::createSerialQueue(QStringLiteral("client")));
    pair.socket->connectToHost(QStringLiteral("127.0.0.1"), pair.listener->localPort(), -1, &error);
    pair.client->connected.get_future().wait();
    for (int round = 0; round < 1000 && pair.sink->accepted.empty(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (pair.sink->accepted.empty())
        return false;
    pair.server = pair.sink->accepted.front();
    return true;
}

// Moves `size` bytes in 1 MiB writes from one socket to another, in clear
// or after both switched to TLS.
double socketMilliseconds(qint64 size, bool secure)
{
    // Returns -1 when no pair can be made, and main prints that value as milliseconds.
    Pair pair;
    if (!connectPair(pair))
        return -1;
    if (secure) {
        // A fresh authority and certificate are made for every call. The server presents the
        // identity, while the client trusts only that authority and expects the peer name
        // 127.0.0.1.
        const tlstest::KeyPair authority = tlstest::makeAuthority(QStringLiteral("Bench Authority"));
        const tlstest::KeyPair identity = tlstest::makeCertificate({}, &authority);
        pair.server->startTLS({{platform::tls::keys::isServer, true},
            {platform::tls::keys::certificates,
                QVariantList {QVariant::fromValue(platform::tls::Identity {identity.certificate, identity.key})}}});
        pair.socket->startTLS({{platform::tls::keys::anchorCertificates, QVariantList {authority.certificate}},
            {platform::tls::keys::peerName, QStringLiteral("127.0.0.1")}});
    }
    // `wanted` is set before the first read is queued, so Sink's first comparison already sees the
    // target.
    pair.sink->wanted = size;
    auto done = pair.sink->done.get_future();
    QByteArray block(static_cast<qsizetype>(mebibyte), 't');
    return millisecondsOf([&] {
        pair.server->readDataToLength(static_cast<size_t>(mebibyte), -1, 1);
        // Sends ceil(size / 1 MiB) whole blocks, so a size of 1.5 MiB sends 2 MiB while the sink
        // stops counting at 1.5 MiB.
        for (qint64 sent = 0; sent < size; sent += mebibyte)
            pair.socket->writeData(block, -1, 1);
        done.wait();
    });
}

// Times `count` ping and echo round trips on one asynchronous connection, and returns -1 when the
// pair cannot be made.
double smallExchangesMilliseconds(int count)
{
    Pair pair;
    if (!connectPair(pair))
        return -1;
    pair.client->remaining = count;
    auto done = pair.client->done.get_future();
    return millisecondsOf([&] {
        // The server's echo read is queued before the first ping, so the ping always has a reader.
        pair.server->readDataToLength(4, -1, 2);
        pair.socket->readDataToLength(4, -1, 2);
        pair.socket->writeData("ping", -1, 2);
        done.wait();
    });
}

// The same round trips over plain blocking sockets, with a thread echoing. Port 0 and getsockname
// pick the port, and the backlog of one is enough for the single client.
double blockingExchangesMilliseconds(int count)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::thread echo([listener, count] {
        // Accepts exactly one connection and echoes `count` four-byte messages on it.
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[4];
        for (int index = 0; index < count; ++index) {
            ::recv(connection, buffer, 4, MSG_WAITALL);
            ::send(connection, buffer, 4, 0);
        }
        ::close(connection);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // TCP_NODELAY lets each four-byte send leave without waiting to be merged with later data.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const double elapsed = millisecondsOf([&] {
        char buffer[4];
        for (int index = 0; index < count; ++index) {
            ::send(client, "ping", 4, 0);
            ::recv(client, buffer, 4, MSG_WAITALL);
        }
    });
    // The echo thread is joined after the timed span, so its exit is not counted.
    echo.join();
    ::close(client);
    ::close(listener);
    return elapsed;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three space-separated fields, the 1, 5 and 15 minute load averages, and
    // gives "?" when the file cannot be read.
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A download that has every package acknowledged at once and is never read:
// the descriptor of the peer, which stays silent until closed.
int stalledDownload(quint16 port, int acknowledgements)
{
    // Connects, sends the download code followed by an archive holding ID 1, and reads a 12-byte
    // reply in full. It then sends `acknowledgements` newline bytes in one go and never reads
    // again.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    QString error;
    const QByteArray request
        = wire::int32Data(wire::FileDownload) + wire::framedArchive({{QStringLiteral("ID"), 1}}, &error);
    ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
    char reply[12];
    ::recv(fd, reply, sizeof reply, MSG_WAITALL);
    // With 256 acknowledgements this is 256 '\n' bytes.
    const QByteArray ahead(acknowledgements, '\n');
    ::send(fd, ahead.constData(), ahead.size(), MSG_NOSIGNAL);
    return fd;
}

// How much the server's resident memory grows while five peers that never
// read each have 256 packages acknowledged: the most over three seconds.
qint64 stalledReadersGrowthMebibytes(quint16 port)
{
    // The server runs in this process, so its resident size is this process's, and it is sampled
    // before any stalled peer connects.
    const qint64 before = residentKilobytes();
    std::vector<int> peers;
    for (int index = 0; index < 5; ++index)
        peers.push_back(stalledDownload(port, 256));
    qint64 most = before;
    // Thirty samples, one every 100 ms, span the three seconds, and `most` keeps the highest of
    // them.
    for (int sample = 0; sample < 30; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        most = std::max(most, residentKilobytes());
    }
    for (int fd : peers)
        ::close(fd);
    // Whole MiB with integer division, so a growth of 3,000 KiB reports as 2.
    return (most - before) / 1024;
}

// One download over the sharing protocol; -1 when it does not finish
// within two minutes.
double downloadMilliseconds(const TWServerInfo &peer)
{
    // The completion block holds its own shared copy of the promise, so a completion that comes
    // after the two-minute timeout still finds a live promise.
    auto done = std::make_shared<std::promise<QString>>();
    auto future = done->get_future();
    auto request = TWFileRequest::create(peer, {{QStringLiteral("ID"), 1}});
    bool finished = false;
    const double elapsed = millisecondsOf([&] {
        request->requestWithCompltedBlock([done](const auto &, const QString &path, const MaybeError &failure) {
            if (failure)
                std::fprintf(stderr, "download failed: %s\n", qPrintable(failure->description));
            done->set_value(path);
        });
        finished = future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    });
    if (!finished) {
        request->cancel();
        return -1;
    }
    const QString path = future.get();
    QFile::remove(path);
    // An empty path also counts as a failed download.
    return path.isEmpty() ? -1 : elapsed;
}

// Single downloads over loopback vary by a third from run to run; the best
// of a few is what a comparison can rest on.
constexpr int kDownloadRuns = 4;

// Keeps the smallest non-negative time, so runs of 900, -1, 700 and 800 ms give 700. Gives -1 only
// when every run fails.
double bestDownloadMilliseconds(const TWServerInfo &peer)
{
    double best = -1;
    for (int run = 0; run < kDownloadRuns; ++run) {
        const double elapsed = downloadMilliseconds(peer);
        if (elapsed >= 0 && (best < 0 || elapsed < best))
            best = elapsed;
    }
    return best;
}

// A child process that opens `count` idle connections to the port and
// holds them (with `reconnect`, opening a new one for each the server
// closes) until `finish` closes. Only calls that are safe after fork in a
// threaded process.
[[noreturn]] void floodFromChild(quint16 port, int count, bool reconnect, int ready, int finish)
{
    // One slot per connection plus one for the finish pipe, so `count` can be at most 4,096.
    static pollfd entries[4097];
    const sockaddr_in address = loopback(port);
    const auto open = [&](pollfd &entry) {
        // A non-blocking connect returns at once, and its completion or refusal shows up later
        // through poll.
        entry.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(entry.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        entry.events = POLLIN | POLLRDHUP;
    };
    for (int index = 0; index < count; ++index)
        open(entries[index]);
    // The finish pipe's read end is the last entry. When the parent closes the write end it
    // reports a hangup, and the child exits.
    entries[count] = {finish, POLLIN, 0};
    (void)!::write(ready, "r", 1);
    for (;;) {
        ::poll(entries, nfds_t(count + 1), 100);
        if (entries[count].revents)
            ::_exit(0);
        for (int index = 0; index < count; ++index) {
            // Any data, peer close, hangup or error from the server ends that connection. With
            // `reconnect` the slot gets a new connection, which keeps the count at `count`.
            if (entries[index].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
                ::close(entries[index].fd);
                if (reconnect)
                    open(entries[index]);
                else
                    entries[index].fd = -1;
            }
        }
    }
}

// The best of two downloads while another process keeps `count` idle
// connections to the server, the server held to 1,024 descriptors.
double floodedDownloadMilliseconds(const TWServerInfo &peer, quint16 port, int count, bool reconnect)
{
    int ready[2];
    int finish[2];
    if (::pipe(ready) != 0 || ::pipe(finish) != 0)
        return -1;
    // The child never returns, because floodFromChild ends only through _exit.
    const pid_t flood = ::fork();
    if (flood == 0) {
        ::close(ready[0]);
        ::close(finish[1]);
        floodFromChild(port, count, reconnect, ready[1], finish[0]);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    // Only the soft descriptor limit of this process, which runs the server, is lowered to 1,024
    // while the flood holds 2,000 connections. The saved limits are restored once the downloads
    // are done.
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit desktop = saved;
    desktop.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &desktop);
    // Blocks until the child has started all its connects, then allows 500 ms for the server to
    // take them in.
    char byte;
    (void)!::read(ready[0], &byte, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double best = bestDownloadMilliseconds(peer);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(finish[1]);
    ::close(ready[0]);
    ::waitpid(flood, nullptr, 0);
    return best;
}

void reportHostilePeers(quint16 port, qint64 size)
{
    std::printf("Hostile peers (%lld MiB file, best of %d downloads)\n", size / mebibyte, kDownloadRuns);
    const qint64 growth = stalledReadersGrowthMebibytes(port);
    std::printf("  5 clients never reading     %8lld MiB resident growth           load %s\n", growth,
        qPrintable(loadAverage()));
    // The flood comes from 127.0.0.1; the download from another address, as
    // a real peer would, and from the flood's own address.
    for (const char *address : {"::1", "127.0.0.1"}) {
        // "::1" reaches the server over IPv6, an address distinct from the flood's 127.0.0.1.
        const TWServerInfo peer(QString::fromLatin1(address), port);
        const double clean = bestDownloadMilliseconds(peer);
        std::printf("  download from %-9s     %8.0f ms                            load %s\n", address, clean,
            qPrintable(loadAverage()));
        for (const bool reconnect : {false, true}) {
            // The ratio uses the clean time as its base, so 750 ms flooded against 500 ms clean
            // prints 1.50x. It prints 0 when either measurement failed.
            const double flooded = floodedDownloadMilliseconds(peer, port, 2000, reconnect);
            std::printf("    %s %8.0f ms  %.2fx the time without     load %s\n",
                reconnect ? "2,000 idle, reopened    " : "2,000 idle held         ", flooded,
                flooded > 0 && clean > 0 ? flooded / clean : 0.0, qPrintable(loadAverage()));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A run takes minutes; each figure shows as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The optional argument is the size in MiB, and 1024 is used when it is missing. A non-numeric
    // argument converts to 0.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * mebibyte;
    // The temporary directory and everything in it are removed when `dir` goes out of scope.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sharing-bench-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString copy = dir.filePath(QStringLiteral("copy"));
    if (!makeFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }

    // `served` is set before the server starts, so no request can see an empty path.
    auto owner = std::make_shared<FileOwner>();
    owner->served = source;
    auto server = TWServer::create();
    server->setDelegate(owner);
    SocketError error;
    if (!server->startServer(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error.description));
        return 1;
    }
    const TWServerInfo peer(QStringLiteral("127.0.0.1"), server->serverPort());
    const long residentBefore = peakResidentKilobytes() / 1024;

    // Each environment variable selects one part of the run: the hostile-peer section alone, the
    // plain and TLS socket transfers alone, or a single download.
    if (qEnvironmentVariableIsSet("SHARING_BENCH_HOSTILE_ONLY")) {
        reportHostilePeers(server->serverPort(), size);
        return 0;
    }
    if (qEnvironmentVariableIsSet("SHARING_BENCH_TLS_ONLY")) {
        std::printf("plain %.0f ms, tls %.0f ms\n", socketMilliseconds(size, false), socketMilliseconds(size, true));
        return 0;
    }
    const bool downloadOnly = qEnvironmentVariableIsSet("SHARING_BENCH_DOWNLOAD_ONLY");
    const int runs = 2;
    // Starts high so the first real measurement wins the min. In download-only mode no socat run
    // happens and this value is never printed.
    double socat = 1e12;
    for (int run = 0; run < runs && !downloadOnly; ++run) {
        socat = std::min(socat, socatMilliseconds(source, copy));
        QFile::remove(copy);
    }
    const double download = bestMillisecondsOf(
        [&] {
            std::promise<QString> done;
            auto request = TWFileRequest::create(peer, {{QStringLiteral("ID"), 1}});
            request->requestWithCompltedBlock([&](const auto &, const QString &path, const MaybeError &failure) {
                if (failure)
                    std::fprintf(stderr, "download failed: %s\n", qPrintable(failure->description));
                done.set_value(path);
            });
            // Blocks until the completion block fires, with no time limit, then deletes the
            // downloaded copy.
            QFile::remove(done.get_future().get());
        },
        downloadOnly ? 1 : runs);
    const long residentAfterDownload = peakResidentKilobytes() / 1024;
    if (downloadOnly) {
        std::printf("download %.0f ms\n", download);
        return 0;
    }
    const double upload = bestMillisecondsOf(
        [&] {
            std::promise<void> done;
            // Declares the file's size and name along with the source path, and FileOwner deletes
            // the received file.
            auto request = TWFileUploadRequest::create(
                peer, {{QStringLiteral("Size"), size}, {QStringLiteral("Name"), QStringLiteral("source")}}, source);
            request->requestWithCompltedBlock([&](const auto &, const MaybeError &failure) {
                if (failure)
                    std::fprintf(stderr, "upload failed: %s\n", qPrintable(failure->description));
                done.set_value();
            });
            done.get_future().wait();
        },
        runs);
    const long residentAfterUpload = peakResidentKilobytes() / 1024;
    const double plainSocket = socketMilliseconds(size, false);
    const double tlsSocket = socketMilliseconds(size, true);
    const long residentAfter = peakResidentKilobytes() / 1024;

    std::printf("%lld MiB over loopback (best of %d for socat, download and upload)\n", size / mebibyte, runs);
    std::printf("  socat, plain TCP            %8.0f ms  %7.0f MiB/s\n", socat, throughput(size, socat));
    std::printf("  download (TWFileRequest)    %8.0f ms  %7.0f MiB/s  %.2fx socat\n", download,
        throughput(size, download), socat / download);
    std::printf("  upload (TWFileUploadRequest)%8.0f ms  %7.0f MiB/s  %.2fx socat\n", upload, throughput(size, upload),
        socat / upload);
    std::printf("  socket, 1 MiB writes        %8.0f ms  %7.0f MiB/s  %.2fx socat\n", plainSocket,
        throughput(size, plainSocket), socat / plainSocket);
    std::printf("  socket with TLS             %8.0f ms  %7.0f MiB/s  %.2fx socat\n", tlsSocket,
        throughput(size, tlsSocket), socat / tlsSocket);
    std::printf(
        "  peak resident memory        %ld MiB before, %ld after the downloads, %ld after the uploads, %ld after "
        "the socket runs\n",
        residentBefore, residentAfterDownload, residentAfterUpload, residentAfter);

    const int exchanges = 1000;
    // The per-exchange figure is the total times 1,000 over the count, so 50 ms for 1,000
    // exchanges is 50 µs each.
    const double asyncSmall = bestMillisecondsOf([&] { smallExchangesMilliseconds(exchanges); }, 3);
    const double blockingSmall = bestMillisecondsOf([&] { blockingExchangesMilliseconds(exchanges); }, 3);
    std::printf("%d small exchanges on one connection\n", exchanges);
    std::printf("  asynchronous socket         %8.1f ms  %6.1f us each\n", asyncSmall, asyncSmall * 1000 / exchanges);
    std::printf(
        "  plain blocking socket       %8.1f ms  %6.1f us each\n", blockingSmall, blockingSmall * 1000 / exchanges);

    const int requests = 1000;
    // Each request runs on a connection of its own and starts only after the previous one
    // completes. Failures are not reported, and each completion only releases the wait.
    const double dataRequests = millisecondsOf([&] {
        for (int index = 0; index < requests; ++index) {
            std::promise<void> done;
            auto request = TWDataRequest::create(peer, {{QStringLiteral("Query"), index}});
            request->requestWithCompltedBlock(
                [&](const auto &, const QByteArray &, const MaybeError &) { done.set_value(); });
            done.get_future().wait();
        }
    });
    std::printf("%d data requests, one connection each, one after another\n", requests);
    std::printf(
        "  total                       %8.1f ms  %6.1f us each\n", dataRequests, dataRequests * 1000 / requests);
    // In the full run the hostile-peer section comes last, after every transfer figure has been
    // printed.
    reportHostilePeers(server->serverPort(), size);
    server->stopServer();
    return 0;
}

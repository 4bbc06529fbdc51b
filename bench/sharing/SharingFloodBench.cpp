// The sharing service against floods from many addresses, the service in a
// process of its own (this program started again with "--serve"):
//   memory  the data server's resident memory before, after each of three
//           floods of refused data requests and while it rests after them;
//   pairing how often, and how soon, the owner's device asking every 15 s
//           pairs while one-shot peers from fresh addresses flood the
//           pairing service, each holding the slot silently when greeted.
// Usage: bench_sharing_flood [memory|pairing] (both when none is given).
#include "common/BenchLoad.h"

#include "platform/foundation/KeyedArchiver.h"
#include "sharing/TWPairing.h"
#include "sharing/TWServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sharing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint32 ownerCode = 1234;

// ---- the service's side

// Answers every data request.
class DataOwner : public TWServerDelegate {
public:
    QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &) override { return "pong"; }
};

// Expects the owner's code from every device.
class PairingOwner : public TWMatchServiceDelegate {
public:
    std::optional<qint32> onTWMatchServiceReceiveMatchInfo(const QVariantMap &, const SocketPtr &) override
    {
        return ownerCode;
    }
};

// Serves until its input closes, after printing its two ports.
int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto dataOwner = std::make_shared<DataOwner>();
    auto server = TWServer::create();
    server->setDelegate(dataOwner);
    SocketError error;
    if (!server->startServer(&error))
        return 1;
    auto pairingOwner = std::make_shared<PairingOwner>();
    auto service = TWMobileService::create(QStringLiteral("BENCH"), server->serverPort());
    service->setMatchDelegate(pairingOwner);
    if (!service->startService(&error))
        return 1;
    std::printf("%u %u\n", server->serverPort(), service->listeningPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    service->stopService();
    server->stopServer();
    return 0;
}

// ---- the flood's side

// The service in its own process.
class ServiceProcess {
public:
    explicit ServiceProcess(const QString &program)
    {
        // The service's log goes to the terminal, never into a pipe nobody reads.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {QStringLiteral("--serve")});
        process_.waitForStarted();
        process_.waitForReadyRead(30000);
        const QList<QByteArray> ports = process_.readLine().trimmed().split(' ');
        dataPort_ = ports.value(0).toUShort();
        pairingPort_ = ports.value(1).toUShort();
    }
    ~ServiceProcess()
    {
        process_.closeWriteChannel();
        process_.waitForFinished(30000);
    }
    quint16 dataPort() const { return dataPort_; }
    quint16 pairingPort() const { return pairingPort_; }
    qint64 residentMebibytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
        return -1;
    }

private:
    QProcess process_;
    quint16 dataPort_ = 0;
    quint16 pairingPort_ = 0;
};

// A connection to `port` from the loopback address `source` (host order);
// -1 when it cannot be made.
int connectFrom(quint32 source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval patience {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray int32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray receive(int fd, qsizetype length)
{
    QByteArray bytes(length, '\0');
    const ssize_t got = ::recv(fd, bytes.data(), size_t(length), MSG_WAITALL);
    return bytes.left(std::max<qsizetype>(got, 0));
}

bool send(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Fresh loopback addresses from 127.<block>.0.1 on, one for each call.
class FreshAddresses {
public:
    explicit FreshAddresses(quint32 block)
        : base_((127u << 24) | (block << 16))
    {
    }
    quint32 next() { return base_ + 1 + next_++ % 400000; }

private:
    quint32 base_;
    std::atomic<quint32> next_ {0};
};

// ---- memory

// `count` data requests from fresh addresses, `threads` at a time: each
// asks, holds what it was given until the server closes it, or closes when
// turned away. Answers the refused ones.
int floodDataRequests(quint16 port, int count, int threads, FreshAddresses &addresses)
{
    std::atomic<int> left {count};
    std::atomic<int> refused {0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker) {
        workers.emplace_back([&] {
            while (left.fetch_sub(1) > 0) {
                const int fd = connectFrom(addresses.next(), port);
                if (fd < 0)
                    continue;
                if (send(fd, int32(wire::DataRequest)) && receive(fd, 4) == int32(1))
                    ++refused;
                else
                    receive(fd, 1);
                ::close(fd);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    return refused;
}

void reportMemory(const QString &program)
{
    ServiceProcess service(program);
    FreshAddresses addresses(2);
    std::printf("Data server memory under floods of data requests from fresh addresses\n");
    std::printf("  before                 %5lld MiB                           load %s\n", service.residentMebibytes(),
        qPrintable(loadAverage()));
    int total = 0;
    for (int flood = 1; flood <= 3; ++flood) {
        const Clock::time_point begin = Clock::now();
        const int refused = floodDataRequests(service.dataPort(), 60000, 48, addresses);
        total += refused;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::printf("  after flood %d          %5lld MiB  %6d refused in %4.1f s  load %s\n", flood,
            service.residentMebibytes(), refused, seconds, qPrintable(loadAverage()));
    }
    for (const int after : {10, 20, 40}) {
        static int waited = 0;
        std::this_thread::sleep_for(std::chrono::seconds(after - waited));
        waited = after;
        std::printf("  %2d s after the floods  %5lld MiB  (%d refused in all)       load %s\n", after,
            service.residentMebibytes(), total, qPrintable(loadAverage()));
    }
}

// ---- pairing

// One pairing from `source`: whether the service greeted it and gave back
// the owner's code.
bool pairFrom(quint32 source, quint16 port)
{
    const int fd = connectFrom(source, port);
    if (fd < 0)
        return false;
    const QByteArray message = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap {{QStringLiteral("Name"), QStringLiteral("owner")}, {QStringLiteral("GUID"), QStringLiteral("O")},
            {QStringLiteral("Code"), QString::number(ownerCode)}});
    // A device sends its message at once, before the greeting.
    send(fd, int32(qint32(message.size())) + message);
    const bool paired = receive(fd, 4) == int32(1) && receive(fd, 4) == int32(ownerCode) && send(fd, int32(1));
    ::close(fd);
    return paired;
}

// One-shot peers at `perSecond` from fresh addresses until `stop`: a peer
// told to wait leaves, a greeted one holds the slot silently until the
// service closes it.
class PairingFlood {
public:
    PairingFlood(quint16 port, int perSecond, FreshAddresses &addresses)
        : port_(port)
        , perSecond_(perSecond)
        , addresses_(addresses)
        , pacer_([this] { run(); })
    {
    }
    ~PairingFlood()
    {
        stop_ = true;
        pacer_.join();
        for (std::thread &holder : holders_)
            holder.join();
    }
    int greeted() const { return greeted_; }
    int turnedAway() const { return turnedAway_; }

private:
    void run()
    {
        const Clock::time_point begin = Clock::now();
        for (int peer = 0; !stop_; ++peer) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000LL * peer / perSecond_));
            const int fd = connectFrom(addresses_.next(), port_);
            if (fd < 0)
                continue;
            if (receive(fd, 4) != int32(1)) {
                ++turnedAway_;
                ::close(fd);
                continue;
            }
            ++greeted_;
            holders_.emplace_back([fd] {
                receive(fd, 1);
                ::close(fd);
            });
        }
    }

    quint16 port_;
    int perSecond_;
    FreshAddresses &addresses_;
    std::atomic<bool> stop_ {false};
    std::atomic<int> greeted_ {0};
    std::atomic<int> turnedAway_ {0};
    std::vector<std::thread> holders_;
    std::thread pacer_;
};

void reportPairing(const QString &program)
{
    ServiceProcess service(program);
    const quint32 owner = (127u << 24) | 1;
    // No flood address comes back, not even in a later trial.
    FreshAddresses addresses(12);
    std::printf("The owner's device asking every 15 s against one-shot peers from fresh addresses\n");
    for (const auto &[perSecond, trials] : {std::pair {74, 13}, std::pair {18, 6}}) {
        int paired = 0;
        double longest = 0;
        double total = 0;
        int greeted = 0;
        int turnedAway = 0;
        for (int trial = 0; trial < trials; ++trial) {
            PairingFlood flood(service.pairingPort(), perSecond, addresses);
            // The flood holds the slot before the owner first asks.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const Clock::time_point begin = Clock::now();
            bool done = false;
            for (int attempt = 0; attempt < 5 && !done; ++attempt) {
                std::this_thread::sleep_until(begin + std::chrono::seconds(15 * attempt));
                done = pairFrom(owner, service.pairingPort());
            }
            if (done) {
                const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
                ++paired;
                total += seconds;
                longest = std::max(longest, seconds);
            }
            greeted += flood.greeted();
            turnedAway += flood.turnedAway();
        }
        std::printf("  %2d peers/s: paired %2d of %2d within a minute, %4.1f s on average, %4.1f s at most; "
                    "flood greeted %d, told to wait %d   load %s\n",
            perSecond, paired, trials, paired ? total / paired : 0.0, longest, greeted, turnedAway,
            qPrintable(loadAverage()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve(argc, argv);
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QString program = QCoreApplication::applicationFilePath();
    if (only.isEmpty() || only == "memory")
        reportMemory(program);
    if (only.isEmpty() || only == "pairing")
        reportPairing(program);
    return 0;
}

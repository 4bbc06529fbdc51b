/*
 * Implements the scripted peer over raw POSIX sockets, plus byte and wait helpers for tests. Every
 * constructor goes through the one that opens the socket and may set its receive buffer, and
 * connectTo then connects it to a loopback port. send and sendSlowly write, while receive and
 * waitForClose read under a poll time-out. int32 and int64 encode numbers as little-endian bytes,
 * and waitUntil polls a condition that another thread makes true.
 */
#include "RawPeer.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sharingtest {

// The result of connectTo is not returned from a constructor, so callers check isConnected.
RawPeer::RawPeer(quint16 port, Family family)
    : RawPeer(family)
{
    connectTo(port);
}

// Only the pointer is kept, not the characters, so the string must stay alive for as long as
// connectTo may run.
RawPeer::RawPeer(quint16 port, const char *sourceAddress)
    : RawPeer(IPv4)
{
    sourceAddress_ = sourceAddress;
    connectTo(port);
}

// A failed socket call leaves the descriptor at -1, which connectTo and the destructor both check.
// The receive buffer is set before any connect so that it applies from the start; setsockopt's
// result is ignored.
RawPeer::RawPeer(Family family, int receiveBuffer)
    : descriptor_(::socket(family == IPv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0))
    , family_(family)
{
    if (descriptor_ >= 0 && receiveBuffer > 0)
        ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
}

bool RawPeer::connectTo(quint16 port)
{
    sockaddr_in four {};
    four.sin_family = AF_INET;
    four.sin_port = htons(port);
    four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 six {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    six.sin6_addr = in6addr_loopback;
    const bool isFour = family_ == IPv4;
    // Binding first fixes the local address the server will see. A source that does not parse, or
    // cannot be bound, returns false without trying to connect.
    if (sourceAddress_) {
        sockaddr_in source {};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, sourceAddress_, &source.sin_addr) != 1
            || ::bind(descriptor_, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0)
            return connected_ = false;
    }
    // With no descriptor, connect is skipped and the peer stays unconnected.
    connected_ = descriptor_ >= 0
        && ::connect(descriptor_, isFour ? reinterpret_cast<sockaddr *>(&four) : reinterpret_cast<sockaddr *>(&six),
               isFour ? sizeof four : sizeof six)
            == 0;
    return connected_;
}

RawPeer::~RawPeer()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE that
// would end the test process. A zero return also counts as failure. Empty input returns true
// without any system call.
bool RawPeer::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = ::send(descriptor_, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result <= 0)
            return false;
        sent += result;
    }
    return true;
}

// Each byte is one send call, so the server sees the data split as finely as it can be. The loop
// stops at the first failure; bytes already sent stay sent.
bool RawPeer::sendSlowly(const QByteArray &bytes)
{
    for (char byte : bytes)
        if (!send(QByteArray(1, byte)))
            return false;
    return true;
}

// The time-out applies to each wait, not to the whole call, so a slow trickle can take longer than
// it. Each recv asks for at most what is still missing, so bytes past length stay queued for the
// next call; for example, a length of 100000 reads at most 65536 bytes and then 34464.
QByteArray RawPeer::receive(qsizetype length, int timeoutMilliseconds)
{
    QByteArray bytes;
    while (bytes.size() < length) {
        pollfd entry {descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMilliseconds) != 1)
            break;
        char buffer[65536];
        const ssize_t got = ::recv(descriptor_, buffer, std::min<qsizetype>(sizeof buffer, length - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Data that keeps arriving is read and thrown away. recv returning 0 (orderly close) or an error
// counts as closed, while a poll that times out with nothing readable means false.
bool RawPeer::waitForClose(int timeoutMilliseconds)
{
    for (;;) {
        pollfd entry {descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMilliseconds) != 1)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true;
    }
}

// The byte order is fixed regardless of host order; for example, int32(1) gives the bytes 01 00 00
// 00.
QByteArray int32(qint32 value)
{
    const qint32 little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&little), 4);
}

QByteArray int64(qint64 value)
{
    const qint64 little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&little), 8);
}

// 3000 rounds of 10 ms make about 30 s, plus whatever time the condition takes. The condition is
// checked before the first sleep, so one that already holds returns at once.
bool waitUntil(const std::function<bool()> &condition)
{
    for (int round = 0; round < 3000; ++round) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace sharingtest

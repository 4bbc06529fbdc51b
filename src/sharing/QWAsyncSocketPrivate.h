#pragma once

// The state of a QWAsyncSocket, shared by the files that implement it: the
// socket itself and its TLS side.
#include "sharing/QWAsyncSocket.h"

#include "platform/foundation/DispatchSource.h"
#include "platform/tls/TlsSession.h"

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>

namespace sharing {

namespace asyncsocket {

using platform::dispatch::OneShotTimer;
using platform::dispatch::QueuePtr;
using platform::dispatch::ReadinessSource;
namespace tls = platform::tls;

enum Flag : quint32 {
    Started = 0x0001,
    Connected = 0x0002,
    ForbidReadsWrites = 0x0004,
    ReadsPaused = 0x0008,
    WritesPaused = 0x0010,
    DisconnectAfterReads = 0x0020,
    DisconnectAfterWrites = 0x0040,
    CanAcceptBytes = 0x0080,
    ReadSourceSuspended = 0x0100,
    WriteSourceSuspended = 0x0200,
    QueuedTLS = 0x0400,
    StartingReadTLS = 0x0800,
    StartingWriteTLS = 0x1000,
    Secure = 0x2000,
    HasReadEOF = 0x4000,
    ReadStreamClosed = 0x8000,
};

enum Config : quint16 {
    IPv4Disabled = 0x1,
    IPv6Disabled = 0x2,
    PreferIPv6 = 0x4,
    AllowHalfDuplex = 0x8,
};

constexpr size_t tlsWritePiece = 32768;
// A read of whatever is available takes at most this much from TLS at once.
constexpr size_t tlsReadChunk = 65536;

inline SocketError socketError(int code, const QString &description)
{
    return SocketError {asyncSocketErrorDomain, code, description, {}, {}};
}

// The localized text of the socket's own errors, English by default.
inline QString localized(const char *key, const char *english)
{
    const QString text = QCoreApplication::translate("QWAsyncSocket", key);
    return text == QLatin1String(key) ? QString::fromLatin1(english) : text;
}

inline SocketError errnoError(const QString &reason, int number = errno)
{
    return SocketError {posixErrorDomain, number, QString::fromLocal8Bit(strerror(number)), reason, {}};
}

inline SocketError sslError(int status)
{
    return SocketError {sslErrorDomain, status, tls::statusText(status), {},
        QStringLiteral("Error code definition can be found in Apple's SecureTransport.h")};
}

inline SocketError readTimeoutError()
{
    return socketError(ReadTimeoutError, localized("QWAsyncSocketReadTimeoutError", "Read operation timed out"));
}

inline SocketError writeTimeoutError()
{
    return socketError(WriteTimeoutError, localized("QWAsyncSocketWriteTimeoutError", "Write operation timed out"));
}

inline SocketError closedError()
{
    return socketError(ClosedError, localized("QWAsyncSocketClosedError", "Socket closed by remote peer"));
}

inline bool setNonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

inline void setOption(int descriptor, int level, int name, int value)
{
    ::setsockopt(descriptor, level, name, &value, sizeof value);
}

inline std::chrono::milliseconds toMilliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace asyncsocket

// Only the socket's own files include this header.
using namespace asyncsocket;

struct QWAsyncSocket::Private {
    struct Item {
        std::shared_ptr<QWAsyncReadPacket> read;
        std::shared_ptr<QWAsyncWritePacket> write;
        std::shared_ptr<QWAsyncSpecialPacket> special;
        explicit operator bool() const { return read || write || special; }
        double timeout() const { return read ? read->timeout : write->timeout; }
    };
    // Reads and writes run the same machine, each with its own queue,
    // current packet, readiness source, time-out and state bits.
    struct Direction {
        quint32 pausedBit;
        quint32 sourceSuspendedBit;
        quint32 startingTLSBit;
        quint32 disconnectAfterBit;
        std::deque<Item> queue {};
        Item current {};
        std::unique_ptr<ReadinessSource> source {};
        std::unique_ptr<OneShotTimer> timer {};
    };

    QWAsyncSocket *q = nullptr;
    quint32 flags = 0;
    quint16 config = 0;
    std::weak_ptr<QWAsyncSocketDelegate> delegate;
    QueuePtr delegateQueue;
    QueuePtr socketQueue;
    int socket4FD = -1;
    int socket6FD = -1;
    int connectIndex = 0;
    QString connectHost;
    QByteArray connectInterface4;
    QByteArray connectInterface6;
    std::unique_ptr<ReadinessSource> accept4Source;
    std::unique_ptr<ReadinessSource> accept6Source;
    std::unique_ptr<ReadinessSource> connectSource;
    std::unique_ptr<OneShotTimer> connectTimer;
    std::unique_ptr<OneShotTimer> acceptResumeTimer;
    double acceptBackoff = 0.25;
    int acceptLimit = 0;
    int acceptedOpen = 0;
    bool acceptBackingOff = false;
    // Held by a socket this one accepted until it closes.
    std::shared_ptr<void> acceptToken;
    quint64 bytesTransferred = 0;
    Direction reads {ReadsPaused, ReadSourceSuspended, StartingReadTLS, DisconnectAfterReads};
    Direction writes {WritesPaused, WriteSourceSuspended, StartingWriteTLS, DisconnectAfterWrites};
    size_t socketFDBytesAvailable = 0;
    QWAsyncSocketPreBuffer preBuffer {4096};
    std::unique_ptr<tls::Session> ssl;
    QByteArray sslPreBuffer;
    size_t sslWriteCachedLength = 0;
    int sslErrCode = 0;
    QVariant userData;
    // Queues marked as the socket queue, unmarked when the socket goes: the
    // key is this object's address.
    std::mutex markedQueuesMutex;
    std::vector<std::weak_ptr<platform::dispatch::Queue>> markedQueues;
    // Its address is the queue-specific key that marks the socket queue.
    const char queueKey = 0;

    SocketPtr self() const { return q->shared_from_this(); }
    bool onSocketQueue() const
    {
        return platform::dispatch::getSpecific(&queueKey).value<quintptr>() == reinterpret_cast<quintptr>(q);
    }
    void runSync(const std::function<void()> &block) const
    {
        if (onSocketQueue())
            block();
        else
            platform::dispatch::sync(socketQueue, block);
    }
    // Queued work keeps the socket alive until it has run.
    void runAsync(std::function<void(Private &)> block)
    {
        socketQueue->async([socket = self(), block = std::move(block)] { block(*socket->d); });
    }
    // Posts a callback to the delegate queue with a strong delegate.
    void notify(std::function<void(QWAsyncSocketDelegate &, const SocketPtr &)> call)
    {
        const std::shared_ptr<QWAsyncSocketDelegate> strong = delegate.lock();
        if (!strong || !delegateQueue)
            return;
        delegateQueue->async([strong, socket = self(), call = std::move(call)] { call(*strong, socket); });
    }
    int connectedFD() const { return socket4FD != -1 ? socket4FD : socket6FD; }
    template<typename Value> Value get(Value Private::*field) const;
    // Runs `change` on the socket queue; `wait` for it to be done.
    void set(std::function<void(Private &)> change, bool wait);
    bool hasConfig(quint16 bit) const;
    void setConfig(quint16 bit, bool on);
    void setDelegateAndQueue(std::weak_ptr<QWAsyncSocketDelegate> newDelegate, QueuePtr newQueue, bool wait);

    // Checks that a connect may start and takes the addresses of the
    // interface (none for an empty description) to bind to before connecting.
    bool preConnectWithInterface(const QString &interfaceDescription, SocketError *error);
    // The addresses of an interface description, refused when there are none
    // or only of a disabled family.
    bool usableInterfaceAddresses(
        const QString &description, quint16 port, QByteArray *address4, QByteArray *address6, SocketError *error) const;
    bool listenOn(const QByteArray &address, int *descriptor, SocketError *error);
    void startAcceptSource(int descriptor, std::unique_ptr<ReadinessSource> *source);
    bool doAccept(int listening);
    void pauseAccepting(int number);
    void resumeAccepting();
    bool isAtAcceptLimit();
    std::shared_ptr<void> makeAcceptToken();
    void lookupDone(int index, const QByteArray &address4, const QByteArray &address6, const MaybeError &error);
    bool connectWithAddresses(const QByteArray &address4, const QByteArray &address6, SocketError *error);
    void didConnect(int index);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void setupSources();
    void suspendSource(Direction &direction);
    void resumeSource(Direction &direction);
    void suspendReadSource() { suspendSource(reads); }
    void resumeReadSource() { resumeSource(reads); }
    void suspendWriteSource() { suspendSource(writes); }
    void resumeWriteSource() { resumeSource(writes); }
    Direction &direction(bool read) { return read ? reads : writes; }
    void closeWithError(const MaybeError &error);
    void maybeClose();
    // Forbids new reads and writes and closes once those `bits` wait for are done.
    void disconnectAfter(quint32 bits);
    void enqueueRead(std::shared_ptr<QWAsyncReadPacket> packet);

    // Queues a read (`read`) or a write and starts it when nothing is current.
    void enqueue(bool read, Item item);
    void maybeDequeue(bool read);
    void maybeDequeueRead() { maybeDequeue(true); }
    void maybeDequeueWrite() { maybeDequeue(false); }
    void doData(bool read) { read ? doReadData() : doWriteData(); }
    void endCurrent(Direction &direction);
    void endCurrentRead() { endCurrent(reads); }
    void endCurrentWrite() { endCurrent(writes); }

    void doReadData();
    size_t moveFromPreBuffer(QWAsyncReadPacket &packet, bool *done, MaybeError *error);
    void completeCurrentRead();
    void doReadEOF();

    void doWriteData();
    void completeCurrentWrite();

    // Time-outs of the current read (`read`) or write: the delegate may
    // extend them; otherwise the socket closes.
    void setupTimer(bool read, double timeout);
    void doTimeout(bool read);
    void doTimeoutWithExtension(bool read, double extension);

    // The TLS side (QWAsyncSocketTLS.cpp).
    void maybeStartTLS();
    void continueHandshake();
    int sslRead(char *buffer, size_t *length);
    int sslWrite(const char *data, size_t *length);
    void flushSSLBuffers();
    void readSecure(char *target, size_t wanted, size_t *received, bool *waiting, bool *endOfStream, MaybeError *error);
    void writeSecure(const char *data, size_t remaining, size_t *written, bool *waiting, MaybeError *error);
    size_t estimatedBytesAvailable() const;
};

} // namespace sharing

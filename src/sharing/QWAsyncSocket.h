#pragma once

#include "platform/foundation/Dispatch.h"
#include "sharing/QWAsyncPackets.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct sockaddr_in;
struct sockaddr_in6;

namespace platform::dispatch {
class ReadinessSource;
class OneShotTimer;
} // namespace platform::dispatch
namespace platform::tls {
class Session;
}

namespace sharing {

// An error as the socket and the protocol report it: a domain, a code, the
// description and, for system calls, the failing call.
struct SocketError {
    QString domain;
    int code = 0;
    QString description;
    QString reason;
    QString recoverySuggestion;
};

inline const QString asyncSocketErrorDomain = QStringLiteral("QWAsyncSocketErrorDomain");
inline const QString posixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString netDbErrorDomain = QStringLiteral("kCFStreamErrorDomainNetDB");
inline const QString sslErrorDomain = QStringLiteral("kCFStreamErrorDomainSSL");

enum AsyncSocketErrorCode {
    BadConfigError = 1,
    BadParamError = 2,
    ConnectTimeoutError = 3,
    ReadTimeoutError = 4,
    WriteTimeoutError = 5,
    ReadMaxedOutError = 6,
    ClosedError = 7,
    OtherError = 8,
};

class QWAsyncSocket;
using SocketPtr = std::shared_ptr<QWAsyncSocket>;
using MaybeError = std::optional<SocketError>;

// The owner of a socket. Every callback runs on the socket's delegate queue;
// those not overridden do nothing (a time-out question not answered is 0,
// which ends the operation).
class QWAsyncSocketDelegate {
public:
    virtual ~QWAsyncSocketDelegate() = default;
    virtual platform::dispatch::QueuePtr newSocketQueueForConnectionFromAddress(const QByteArray &, const SocketPtr &)
    {
        return nullptr;
    }
    virtual void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &) { }
    // Accepting failed for lack of descriptors or memory: the listener waits
    // for its back-off before it tries again.
    virtual void socketDidPauseAccepting(const SocketPtr &, const SocketError &) { }
    virtual void socketDidConnectToHost(const SocketPtr &, const QString &, quint16) { }
    virtual void socketDidReadData(const SocketPtr &, const QByteArray &, long) { }
    virtual void socketDidReadPartialData(const SocketPtr &, size_t, long) { }
    virtual double socketShouldTimeoutRead(const SocketPtr &, long, double, size_t) { return 0; }
    virtual void socketDidWriteData(const SocketPtr &, long) { }
    virtual void socketDidWritePartialData(const SocketPtr &, size_t, long) { }
    virtual double socketShouldTimeoutWrite(const SocketPtr &, long, double, size_t) { return 0; }
    virtual void socketDidCloseReadStream(const SocketPtr &) { }
    virtual void socketDidSecure(const SocketPtr &) { }
    virtual void socketDidDisconnect(const SocketPtr &, const MaybeError &) { }
};

// An event-driven TCP socket: all of its state lives on one serial socket
// queue, readiness of its descriptors arrives there, reads and writes are
// queued tagged operations, and every result reaches the delegate on the
// delegate queue. A connected socket keeps itself alive until it closes.
class QWAsyncSocket : public std::enable_shared_from_this<QWAsyncSocket> {
public:
    static SocketPtr create(std::weak_ptr<QWAsyncSocketDelegate> delegate, platform::dispatch::QueuePtr delegateQueue,
        platform::dispatch::QueuePtr socketQueue = nullptr);
    ~QWAsyncSocket();
    QWAsyncSocket(const QWAsyncSocket &) = delete;
    QWAsyncSocket &operator=(const QWAsyncSocket &) = delete;
    void synchronouslySetDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate);
    void synchronouslySetDelegate(
        std::weak_ptr<QWAsyncSocketDelegate> delegate, platform::dispatch::QueuePtr delegateQueue);
    // How long a listener waits before accepting again after the system
    // refused a descriptor or memory; 0.25 s unless set.
    void setAcceptBackoff(double seconds);
    // The most connections of a listener's open at once: at the limit it
    // leaves new ones waiting until one closes; 0 (unless set) for none.
    void setAcceptLimit(int connections);
    bool acceptOnPort(quint16 port, SocketError *error);
    bool connectToHost(const QString &host, quint16 port, double timeout, SocketError *error);
    // The same from a local interface (a description as interfaceAddresses
    // takes; a port in it fixes the local port too). The shorter forms bind
    // to none and let the system choose.
    bool connectToHost(
        const QString &host, quint16 port, const QString &interfaceDescription, double timeout, SocketError *error);
    void disconnect();
    void disconnectAfterWriting();
    void readDataWithTimeout(double timeout, long tag, size_t maxLength = 0);
    void readDataToLength(size_t length, double timeout, long tag);
    // The same reads into a caller's buffer from `offset` on (at most its
    // length, else the read is ignored), grown as needed; the completion
    // hands over the bytes read. The socket writes into the buffer until the
    // read completes or the socket closes: leave it alone until then.
    void readDataWithTimeout(double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag);
    void readDataWithTimeout(
        double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, size_t maxLength, long tag);
    void readDataToLength(size_t length, double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag);
    void writeData(const QByteArray &data, double timeout, long tag);
    // Where the socket is connected or listening: from the IPv4 descriptor
    // when there is one, else the IPv6 one; nothing (or 0) without either.
    QString connectedHost() const;
    QString localHost() const;
    quint16 localPort() const;
    // Every byte read from and written to the connection so far, counting a
    // written byte only once the peer has acknowledged it: the system's buffers take in at once what a slow peer reads
    // for long. Under TLS the bytes awaiting acknowledgement are counted as sent, with their records' framing.
    quint64 bytesDelivered() const;
    // The host and port of address data, as getHost below gives them:
    // nothing or 0 for unrecognised data.
    static QString hostFromAddress(const QByteArray &address);
    static quint16 portFromAddress(const QByteArray &address);

    struct Private;

    // --- For callers outside the program.

    // Configuration lives on the socket queue: getters wait for it, setters
    // are posted to it and the synchronously... ones wait until they are
    // done; any of them runs at once when called on the socket queue.
    std::weak_ptr<QWAsyncSocketDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate);
    platform::dispatch::QueuePtr delegateQueue() const;
    void setDelegateQueue(platform::dispatch::QueuePtr delegateQueue);
    void synchronouslySetDelegateQueue(platform::dispatch::QueuePtr delegateQueue);
    void getDelegate(std::weak_ptr<QWAsyncSocketDelegate> *delegate, platform::dispatch::QueuePtr *delegateQueue) const;
    void setDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate, platform::dispatch::QueuePtr delegateQueue);
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool enabled);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool enabled);
    bool isIPv4PreferredOverIPv6() const;
    void setPreferIPv4OverIPv6(bool prefer);
    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool autoDisconnect);
    // A free slot for the owner.
    QVariant userData() const;
    void setUserData(const QVariant &userData);
    // Code running on `queue` (one the socket queue runs on) counts as being
    // on the socket queue; unmark takes that back.
    void markSocketQueueTargetQueue(const platform::dispatch::QueuePtr &queue);
    void unmarkSocketQueueTargetQueue(const platform::dispatch::QueuePtr &queue);
    // Runs `block` on the socket queue and waits for it.
    void performBlock(const std::function<void()> &block);
    bool acceptOnInterface(const QString &interfaceDescription, quint16 port, SocketError *error);
    bool connectToAddress(const QByteArray &address, double timeout, SocketError *error);
    bool connectToAddress(
        const QByteArray &address, const QString &interfaceDescription, double timeout, SocketError *error);
    // New reads and writes are ignored from now on; the socket closes once
    // the reads, the writes or both already queued are done.
    void disconnectAfterReading();
    void disconnectAfterReadingAndWriting();
    bool isDisconnected() const;
    bool isConnected() const;
    void readDataToData(const QByteArray &terminator, double timeout, long tag, size_t maxLength = 0);
    void readDataToData(
        const QByteArray &terminator, double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag);
    void readDataToData(const QByteArray &terminator, double timeout, std::shared_ptr<QByteArray> buffer, size_t offset,
        size_t maxLength, long tag);
    // How far the current read or write is: its tag, the bytes done and its
    // total through the optional arguments, and done / total (1 when the
    // total is open). Without one: 0, 0, 0 and NaN.
    float progressOfReadReturningTag(long *tag = nullptr, size_t *done = nullptr, size_t *total = nullptr) const;
    float progressOfWriteReturningTag(long *tag = nullptr, size_t *done = nullptr, size_t *total = nullptr) const;
    // Switches to TLS once everything queued before it has been exchanged.
    void startTLS(const QVariantMap &settings = {});
    // The peer's port, chosen as connectedHost is; 0 without a descriptor.
    quint16 connectedPort() const;
    // The socket addresses: from the IPv6 descriptor when it is open too.
    QByteArray connectedAddress() const;
    QByteArray localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;
    // Per family, for code already on the socket queue (no queue switch):
    // nothing or 0 while that family's descriptor is closed.
    QString connectedHost4() const;
    QString connectedHost6() const;
    quint16 connectedPort4() const;
    quint16 connectedPort6() const;
    QString localHost4() const;
    QString localHost6() const;
    quint16 localPort4() const;
    quint16 localPort6() const;
    // The same of a given descriptor; nothing or 0 when the system cannot say.
    static QString connectedHostFromSocket4(int descriptor);
    static QString connectedHostFromSocket6(int descriptor);
    static quint16 connectedPortFromSocket4(int descriptor);
    static quint16 connectedPortFromSocket6(int descriptor);
    static QString localHostFromSocket4(int descriptor);
    static QString localHostFromSocket6(int descriptor);
    static quint16 localPortFromSocket4(int descriptor);
    static quint16 localPortFromSocket6(int descriptor);
    // The descriptors and the TLS session, only for code on the socket
    // queue: elsewhere -1 and null, since they may change at any moment.
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;
    platform::tls::Session *sslContext() const;
    // TLS runs through the socket's own engine, fed by its own reads and
    // writes, never through a stream layer.
    static bool usingSecureTransportForTLS() { return true; }
    static bool usingCFStreamForTLS() { return false; }
    static QByteArray CRLFData() { return QByteArrayLiteral("\r\n"); }
    static QByteArray CRData() { return QByteArrayLiteral("\r"); }
    static QByteArray LFData() { return QByteArrayLiteral("\n"); }
    static QByteArray ZeroData() { return QByteArray(1, '\0'); }
    // The address as text (empty when it cannot be printed) and the port in
    // host order of a system socket address.
    static QString hostFromSockaddr4(const ::sockaddr_in &address);
    static QString hostFromSockaddr6(const ::sockaddr_in6 &address);
    static quint16 portFromSockaddr4(const ::sockaddr_in &address);
    static quint16 portFromSockaddr6(const ::sockaddr_in6 &address);
    // For the bytes of an IPv4 or IPv6 socket address, fills `host` and
    // `port` (either may be null) and answers true; any other data answers
    // false and fills nothing, so that it is never read as an address.
    static bool getHost(QString *host, quint16 *port, const QByteArray &address);
    // The IPv4 and IPv6 addresses of an interface description ("en1",
    // "192.168.1.10", "localhost", ":8080", empty for the wildcards).
    static void interfaceAddresses(
        const QString &description, quint16 port, QByteArray *address4, QByteArray *address6);

private:
    QWAsyncSocket();
    std::unique_ptr<Private> d;
};

} // namespace sharing

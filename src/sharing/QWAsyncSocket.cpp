/*
 * An asynchronous TCP socket whose state is owned by one serial dispatch queue. Public getters
 * wait for that queue through runSync, setters usually post to it, and every descriptor, packet
 * and flag change happens there. Listening binds IPv4 and/or IPv6 descriptors whose readiness
 * sources accept connections and hand each new socket to the delegate. Connecting resolves the
 * host on a global queue, then issues a non-blocking connect whose writability reports the
 * outcome. Once connected, maybeDequeue takes queued read and write packets one at a time per
 * direction, driven by read and write readiness sources, with a pre-buffer for surplus bytes and
 * optional TLS. closeWithError tears everything down and reports one disconnect, and connectIndex
 * makes late results from an ended connect attempt no-ops.
 */
#include "sharing/QWAsyncSocket.h"

#include "sharing/QWAsyncSocketPrivate.h"
#include "sharing/SocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sharing {

// How often a port the system chose for both families is chosen again.
constexpr int kPortChoices = 16;

using platform::dispatch::Readiness;
QWAsyncSocket::QWAsyncSocket()
    : d(std::make_unique<Private>())
{
    // Private code needs the public object for weak_from_this, self() and the host and port
    // queries, so the back-pointer is set as soon as d exists.
    d->q = this;
}

// Builds the socket inside a shared pointer, which the many weak_from_this and self() calls below
// rely on. The delegate is held only weakly, so the socket does not keep it alive.
SocketPtr QWAsyncSocket::create(
    std::weak_ptr<QWAsyncSocketDelegate> delegate, QueuePtr delegateQueue, QueuePtr socketQueue)
{
    SocketPtr socket(new QWAsyncSocket);
    Private &d = *socket->d;
    d.delegate = std::move(delegate);
    d.delegateQueue = std::move(delegateQueue);
    // A concurrent queue would let packet and flag changes run at once, so any queue that is not
    // serial stops the process through qFatal.
    if (socketQueue && !socketQueue->isSerial()) {
        qFatal("The given socketQueue parameter must not be a concurrent queue.");
    }
    // Without a caller's queue the socket gets a serial queue of its own.
    d.socketQueue = socketQueue ? socketQueue : platform::dispatch::createSerialQueue(QStringLiteral("QWAsyncSocket"));
    // The tag, stored under queueKey and holding this socket's address, marks the queue as this
    // socket's. The destructor clears it again.
    d.socketQueue->setSpecific(&d.queueKey, QVariant::fromValue(reinterpret_cast<quintptr>(socket.get())));
    return socket;
}

QWAsyncSocket::~QWAsyncSocket()
{
    // Only the accept sources (which hold the socket weakly) can remain: the
    // read and write sources keep a connected socket alive until it closes.
    d->delegate.reset();
    d->accept4Source.reset();
    d->accept6Source.reset();
    d->acceptResumeTimer.reset();
    d->connectSource.reset();
    // Listening descriptors can still be open here, since no read or write source holds a listener
    // alive, so whatever is left is closed.
    for (int descriptor : {d->socket4FD, d->socket6FD})
        if (descriptor != -1)
            ::close(descriptor);
    // Clearing the tag on the socket queue and on every marked queue keeps a later lookup by
    // queueKey from finding the address of this destroyed socket.
    d->socketQueue->setSpecific(&d->queueKey, QVariant());
    // markedQueues holds weak pointers, so queues that no longer exist are skipped.
    for (const std::weak_ptr<platform::dispatch::Queue> &marked : d->markedQueues) {
        if (const QueuePtr queue = marked.lock())
            queue->setSpecific(&d->queueKey, QVariant());
    }
}

// Getters wait for the socket queue; setters change state there.
template<typename Value> Value QWAsyncSocket::Private::get(Value Private::*field) const
{
    Value value {};
    // The member is read on the socket queue and copied out, so the caller blocks until the work
    // queued before it has run.
    runSync([&] { value = this->*field; });
    return value;
}

// The change is posted without waiting only when the caller is off the socket queue and did not
// ask to wait. Otherwise it goes through runSync and has taken effect when set returns.
void QWAsyncSocket::Private::set(std::function<void(Private &)> change, bool wait)
{
    if (wait || onSocketQueue())
        runSync([&] { change(*this); });
    else
        runAsync(std::move(change));
}

// The getters below invert the disabled and prefer bits, so a config of zero means both families
// enabled, IPv4 preferred and disconnect on a closed read stream.
bool QWAsyncSocket::Private::hasConfig(quint16 bit) const
{
    return get(&Private::config) & bit;
}

// The change is posted without waiting, but it goes to the same serial queue as later runSync
// calls, so a get made after it sees the new value.
void QWAsyncSocket::Private::setConfig(quint16 bit, bool on)
{
    set([bit, on](Private &p) { p.config = on ? p.config | bit : p.config & ~bit; }, false);
}

std::weak_ptr<QWAsyncSocketDelegate> QWAsyncSocket::delegate() const
{
    return d->get(&Private::delegate);
}

void QWAsyncSocket::setDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate)
{
    d->set([delegate = std::move(delegate)](Private &p) { p.delegate = delegate; }, false);
}

// Waits until the new delegate is in place, so callbacks notified from then on go to it.
void QWAsyncSocket::synchronouslySetDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate)
{
    d->set([delegate = std::move(delegate)](Private &p) { p.delegate = delegate; }, true);
}

QueuePtr QWAsyncSocket::delegateQueue() const
{
    return d->get(&Private::delegateQueue);
}

void QWAsyncSocket::setDelegateQueue(QueuePtr delegateQueue)
{
    d->set([queue = std::move(delegateQueue)](Private &p) { p.delegateQueue = queue; }, false);
}

void QWAsyncSocket::synchronouslySetDelegateQueue(QueuePtr delegateQueue)
{
    d->set([queue = std::move(delegateQueue)](Private &p) { p.delegateQueue = queue; }, true);
}

// Both values are read in one step on the socket queue, so the pair belongs together. Either out
// pointer may be null.
void QWAsyncSocket::getDelegate(std::weak_ptr<QWAsyncSocketDelegate> *delegate, QueuePtr *delegateQueue) const
{
    d->runSync([&] {
        if (delegate)
            *delegate = d->delegate;
        if (delegateQueue)
            *delegateQueue = d->delegateQueue;
    });
}

// Both fields change in one queued step, so no notify can see the new delegate paired with the old
// queue.
void QWAsyncSocket::Private::setDelegateAndQueue(
    std::weak_ptr<QWAsyncSocketDelegate> newDelegate, QueuePtr newQueue, bool wait)
{
    set(
        [newDelegate = std::move(newDelegate), newQueue = std::move(newQueue)](Private &p) {
            p.delegate = newDelegate;
            p.delegateQueue = newQueue;
        },
        wait);
}

void QWAsyncSocket::setDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate, QueuePtr delegateQueue)
{
    d->setDelegateAndQueue(std::move(delegate), std::move(delegateQueue), false);
}

void QWAsyncSocket::synchronouslySetDelegate(std::weak_ptr<QWAsyncSocketDelegate> delegate, QueuePtr delegateQueue)
{
    d->setDelegateAndQueue(std::move(delegate), std::move(delegateQueue), true);
}

bool QWAsyncSocket::isIPv4Enabled() const
{
    return !d->hasConfig(IPv4Disabled);
}

void QWAsyncSocket::setIPv4Enabled(bool enabled)
{
    d->setConfig(IPv4Disabled, !enabled);
}

bool QWAsyncSocket::isIPv6Enabled() const
{
    return !d->hasConfig(IPv6Disabled);
}

void QWAsyncSocket::setIPv6Enabled(bool enabled)
{
    d->setConfig(IPv6Disabled, !enabled);
}

bool QWAsyncSocket::isIPv4PreferredOverIPv6() const
{
    return !d->hasConfig(PreferIPv6);
}

void QWAsyncSocket::setPreferIPv4OverIPv6(bool prefer)
{
    d->setConfig(PreferIPv6, !prefer);
}

// When half duplex is allowed, doReadEOF may close only the read side and leave writes running,
// instead of disconnecting.
bool QWAsyncSocket::autoDisconnectOnClosedReadStream() const
{
    return !d->hasConfig(AllowHalfDuplex);
}

void QWAsyncSocket::setAutoDisconnectOnClosedReadStream(bool autoDisconnect)
{
    d->setConfig(AllowHalfDuplex, !autoDisconnect);
}

// Seconds. pauseAccepting converts it with toMilliseconds when it arms the resume timer.
void QWAsyncSocket::setAcceptBackoff(double seconds)
{
    d->set([seconds](Private &p) { p.acceptBackoff = seconds; }, false);
}

// Zero or less means no limit, as both isAtAcceptLimit and resumeAccepting test acceptLimit > 0
// before comparing it with acceptedOpen.
void QWAsyncSocket::setAcceptLimit(int connections)
{
    d->set([connections](Private &p) { p.acceptLimit = connections; }, false);
}

QVariant QWAsyncSocket::userData() const
{
    return d->get(&Private::userData);
}

void QWAsyncSocket::setUserData(const QVariant &userData)
{
    d->set([userData](Private &p) { p.userData = userData; }, false);
}

// Gives another queue the same tag, so that queue is recognised by the same key. The queue is
// remembered weakly so the destructor can clear its tag.
void QWAsyncSocket::markSocketQueueTargetQueue(const QueuePtr &queue)
{
    queue->setSpecific(&d->queueKey, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    std::lock_guard lock(d->markedQueuesMutex);
    d->markedQueues.push_back(queue);
}

void QWAsyncSocket::unmarkSocketQueueTargetQueue(const QueuePtr &queue)
{
    queue->setSpecific(&d->queueKey, QVariant());
    std::lock_guard lock(d->markedQueuesMutex);
    // Also prunes entries whose queue no longer exists.
    std::erase_if(d->markedQueues, [&](const std::weak_ptr<platform::dispatch::Queue> &marked) {
        return marked.expired() || marked.lock() == queue;
    });
}

// Runs the block on the socket queue and waits. Inside it, socketFD(), socket4FD(), socket6FD()
// and sslContext() return live values rather than -1 or null.
void QWAsyncSocket::performBlock(const std::function<void()> &block)
{
    d->runSync(block);
}

// ---- listening

bool QWAsyncSocket::acceptOnPort(quint16 port, SocketError *error)
{
    // An empty description asks for no particular interface. Which addresses that yields is
    // decided by socketaddress::ofInterface.
    return acceptOnInterface(QString(), port, error);
}

bool QWAsyncSocket::acceptOnInterface(const QString &interfaceDescription, quint16 port, SocketError *error)
{
    bool ok = false;
    SocketError failure;
    // Checks and setup run on the socket queue, and the error reaches the caller only on failure,
    // after the wait.
    d->runSync([&] {
        Private &p = *d;
        if (p.delegate.expired()) {
            failure = socketError(
                BadConfigError, QStringLiteral("Attempting to accept without a delegate. Set a delegate first."));
            return;
        }
        if (!p.delegateQueue) {
            failure = socketError(BadConfigError,
                QStringLiteral("Attempting to accept without a delegate queue. Set a delegate queue first."));
            return;
        }
        if ((p.config & IPv4Disabled) && (p.config & IPv6Disabled)) {
            failure = socketError(BadConfigError,
                QStringLiteral("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."));
            return;
        }
        // Started covers both listening and connected sockets, so one object either listens or
        // connects until it is disconnected.
        if (p.flags & Started) {
            failure = socketError(BadConfigError,
                QStringLiteral("Attempting to accept while connected or accepting connections. Disconnect first."));
            return;
        }
        // Packets left from an earlier connection are dropped.
        p.reads.queue.clear();
        p.writes.queue.clear();
        QByteArray address4;
        QByteArray address6;
        if (!p.usableInterfaceAddresses(interfaceDescription, port, &address4, &address6, &failure))
            return;
        // A family is used only when it is enabled and the interface has an address in it.
        // usableInterfaceAddresses has already made sure at least one remains.
        const bool use4 = !(p.config & IPv4Disabled) && !address4.isEmpty();
        const bool use6 = !(p.config & IPv6Disabled) && !address6.isEmpty();
        // Both families listen on the one port the system chose for the
        // first; another program may hold that port for the second, and the
        // system then chooses again.
        const int choices = use4 && use6 && port == 0 ? kPortChoices : 1;
        // Example: port 0 with both families. IPv4 binds to a port the system picks, say 50000,
        // and IPv6 is then bound to 50000 too. If that fails, the IPv4 listener is closed and the
        // loop starts over, up to 16 rounds, each letting the system pick afresh. With a fixed
        // port or a single family there is one round, and an IPv4 failure ends the call at once.
        for (int choice = 1;; ++choice) {
            if (use4 && !p.listenOn(address4, &p.socket4FD, &failure))
                return;
            if (!use6)
                break;
            // Only with a system-chosen port is the IPv6 address rewritten, to the port the IPv4
            // descriptor actually got, read back from its local address.
            if (use4 && port == 0) {
                auto *six = reinterpret_cast<sockaddr_in6 *>(address6.data());
                six->sin6_port = htons(portFromAddress(socketaddress::ofDescriptor(p.socket4FD, false)));
            }
            if (p.listenOn(address6, &p.socket6FD, &failure))
                break;
            // The IPv4 listener is dropped so the next round binds a fresh port for both families.
            if (p.socket4FD != -1)
                ::close(p.socket4FD);
            p.socket4FD = -1;
            if (choice >= choices)
                return;
        }
        // Sources are created only once every bind and listen has succeeded, so a failed call
        // creates none.
        if (p.socket4FD != -1)
            p.startAcceptSource(p.socket4FD, &p.accept4Source);
        if (p.socket6FD != -1)
            p.startAcceptSource(p.socket6FD, &p.accept6Source);
        // Started is set last, so a failed call leaves the socket unstarted and it may try again.
        p.flags |= Started;
        ok = true;
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

// Rejects an interface with no address at all, or with addresses only in disabled families. Both
// outputs are filled before the checks, and the caller uses them on success.
bool QWAsyncSocket::Private::usableInterfaceAddresses(
    const QString &description, quint16 port, QByteArray *address4, QByteArray *address6, SocketError *error) const
{
    interfaceAddresses(description, port, address4, address6);
    if (address4->isEmpty() && address6->isEmpty()) {
        *error = socketError(BadParamError,
            QStringLiteral("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
        return false;
    }
    if ((config & IPv4Disabled) && address6->isEmpty()) {
        *error = socketError(
            BadParamError, QStringLiteral("IPv4 has been disabled and specified interface doesn't support IPv6."));
        return false;
    }
    if ((config & IPv6Disabled) && address4->isEmpty()) {
        *error = socketError(
            BadParamError, QStringLiteral("IPv6 has been disabled and specified interface doesn't support IPv4."));
        return false;
    }
    return true;
}

// Creates a non-blocking listening descriptor for one address. On any failure after socket(), the
// descriptor is closed and *descriptor is left as it was.
bool QWAsyncSocket::Private::listenOn(const QByteArray &address, int *descriptor, SocketError *error)
{
    const auto *generic = reinterpret_cast<const sockaddr *>(address.constData());
    const int fd = ::socket(generic->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errnoError(QStringLiteral("Error in socket() function"));
        return false;
    }
    const auto fail = [&](const char *reason) {
        *error = errnoError(QString::fromLatin1(reason));
        ::close(fd);
        return false;
    };
    if (!setNonBlocking(fd))
        return fail("Error enabling non-blocking IO on socket (fcntl)");
    int one = 1;
    // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return fail("Error enabling address reuse (setsockopt)");
    // IPV6_V6ONLY keeps the IPv6 descriptor from also taking IPv4 connections, so it can share its
    // port number with the separate IPv4 listener.
    if (generic->sa_family == AF_INET6)
        setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    if (::bind(fd, generic, static_cast<socklen_t>(address.size())) != 0)
        return fail("Error in bind() function");
    if (::listen(fd, 1024) != 0)
        return fail("Error in listen() function");
    *descriptor = fd;
    return true;
}

// The handler holds the socket weakly, so a listener its owner drops is destroyed rather than kept
// alive by its own source.
void QWAsyncSocket::Private::startAcceptSource(int descriptor, std::unique_ptr<ReadinessSource> *source)
{
    std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
    *source = std::make_unique<ReadinessSource>(socketQueue, descriptor, Readiness::Read, [weak, descriptor](size_t) {
        // Up to 64 connections are taken per readiness event. doAccept returning false ends the
        // loop early: nothing waiting, the limit reached, or a resource error. Any connections
        // still waiting are taken at the next event.
        const SocketPtr socket = weak.lock();
        // The count of waiting connections is not known here: take them
        // until none is left.
        for (int taken = 0; socket && taken < 64 && socket->d->doAccept(descriptor); ++taken) { }
    });
    (*source)->resume();
}

// Returns true when the loop may try again at once: a connection was handed over or closed, or
// accept4 failed for a passing reason. Returns false to stop the loop.
bool QWAsyncSocket::Private::doAccept(int listening)
{
    if (isAtAcceptLimit())
        return false;
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    // accept4 sets non-blocking and close-on-exec in the same call, so the new descriptor is never
    // blocking or inheritable.
    const int fd = ::accept4(listening, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // An aborted connection or an interrupted call costs nothing, so the loop goes on.
        if (errno == ECONNABORTED || errno == EINTR)
            return true;
        // Other errors, including EAGAIN when no connection is waiting, only end the loop.
        // Resource errors also pause accepting.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            pauseAccepting(errno);
        return false;
    }
    const QByteArray peerAddress(reinterpret_cast<const char *>(&peer), static_cast<qsizetype>(length));
    const std::shared_ptr<QWAsyncSocketDelegate> strong = delegate.lock();
    // With no delegate to take it, the connection is closed at once and counted as handled.
    if (!delegateQueue || !strong) {
        ::close(fd);
        return true;
    }
    // The accepted descriptor's family follows from which listener produced it.
    const bool isSix = listening == socket6FD;
    // The count rises here on the listener's queue. The token travels with the accepted socket,
    // and the count falls when its last copy goes, which the accepted socket's close or
    // destruction brings about.
    std::shared_ptr<void> token = makeAcceptToken();
    // Small replies and acknowledgements go out at once rather than waiting
    // for the peer's delayed acknowledgement.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // The new socket is built on the delegate queue, so newSocketQueueForConnectionFromAddress may
    // choose its queue. A null result makes create build a fresh serial one.
    delegateQueue->async([strong, listener = self(), fd, isSix, peerAddress, delegateQueue = delegateQueue, token] {
        QueuePtr queue = strong->newSocketQueueForConnectionFromAddress(peerAddress, listener);
        SocketPtr accepted = create(strong, delegateQueue, queue);
        accepted->d->acceptToken = token;
        (isSix ? accepted->d->socket6FD : accepted->d->socket4FD) = fd;
        // The accepted socket starts connected, with no connect phase. setupSources is posted
        // before the delegate hears of it, so any reads or writes the delegate queues run after
        // the sources exist.
        accepted->d->flags = Started | Connected;
        accepted->d->runAsync([](Private &p) { p.setupSources(); });
        strong->socketDidAcceptNewSocket(listener, accepted);
    });
    return true;
}

// The waiting connection stays readable while descriptors are lacking, so
// retrying at once would only spin: the sources rest for the back-off.
void QWAsyncSocket::Private::pauseAccepting(int number)
{
    // Only running sources are suspended, keeping suspend and resume calls balanced with
    // resumeAccepting.
    for (ReadinessSource *source : {accept4Source.get(), accept6Source.get()})
        if (source && !source->isSuspended())
            source->suspend();
    // The timer is made once and re-armed on each pause. It holds the socket weakly.
    if (!acceptResumeTimer) {
        std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
        acceptResumeTimer = std::make_unique<OneShotTimer>(socketQueue, [weak] {
            if (const SocketPtr socket = weak.lock()) {
                // The flag is cleared first so that closing accepted sockets may resume the
                // sources again. resumeAccepting still keeps them suspended while at the accept
                // limit.
                socket->d->acceptBackingOff = false;
                socket->d->resumeAccepting();
            }
        });
    }
    // While this is set, a closing accepted socket does not resume the sources before the back-off
    // ends.
    acceptBackingOff = true;
    acceptResumeTimer->arm(toMilliseconds(acceptBackoff));
    // The errno saved in doAccept is passed in, since the calls made since then may have changed
    // the global errno.
    const SocketError error = errnoError(QStringLiteral("Error in accept() function"), number);
    notify([error](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
        delegate.socketDidPauseAccepting(socket, error);
    });
}

// At the limit the waiting connections stay in the system's queue, and the
// sources rest until an accepted socket closes.
bool QWAsyncSocket::Private::isAtAcceptLimit()
{
    // Example: limit 2 with two accepted sockets open returns true and suspends both sources, so
    // the accept loop stops. With limit 0 it returns false at once.
    if (acceptLimit <= 0 || acceptedOpen < acceptLimit)
        return false;
    for (ReadinessSource *source : {accept4Source.get(), accept6Source.get()})
        if (source && !source->isSuspended())
            source->suspend();
    return true;
}

// A null shared pointer with a custom deleter owns nothing, but still runs the deleter when its
// last copy goes. The deleter decrements acceptedOpen on the listener.
std::shared_ptr<void> QWAsyncSocket::Private::makeAcceptToken()
{
    ++acceptedOpen;
    std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
    return std::shared_ptr<void>(nullptr, [weak](void *) {
        if (const SocketPtr listener = weak.lock()) {
            // The count changes only on the listener's own queue, though the token may be released
            // on an accepted socket's queue. A listener already destroyed is skipped.
            listener->d->runAsync([](Private &p) {
                --p.acceptedOpen;
                // During a back-off, only the resume timer resumes the sources.
                if (!p.acceptBackingOff)
                    p.resumeAccepting();
            });
        }
    });
}

// At or above a positive limit nothing is resumed. Below it, only suspended sources are resumed,
// so the calls stay balanced.
void QWAsyncSocket::Private::resumeAccepting()
{
    if (acceptLimit > 0 && acceptedOpen >= acceptLimit)
        return;
    for (ReadinessSource *source : {accept4Source.get(), accept6Source.get()})
        if (source && source->isSuspended())
            source->resume();
}

// ---- connecting

bool QWAsyncSocket::Private::preConnectWithInterface(const QString &interfaceDescription, SocketError *error)
{
    // These checks are shared by both connect forms and run on the socket queue before anything is
    // opened. Only on success are the interface addresses stored and leftover packets dropped.
    if (delegate.expired()) {
        *error = socketError(
            BadConfigError, QStringLiteral("Attempting to connect without a delegate. Set a delegate first."));
        return false;
    }
    if (!delegateQueue) {
        *error = socketError(BadConfigError,
            QStringLiteral("Attempting to connect without a delegate queue. Set a delegate queue first."));
        return false;
    }
    if (flags & Started) {
        *error = socketError(BadConfigError,
            QStringLiteral("Attempting to connect while connected or accepting connections. Disconnect first."));
        return false;
    }
    if ((config & IPv4Disabled) && (config & IPv6Disabled)) {
        *error = socketError(BadConfigError,
            QStringLiteral("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."));
        return false;
    }
    QByteArray address4;
    QByteArray address6;
    // Port 0: only a port written in the description fixes the local port.
    if (!interfaceDescription.isEmpty()
        && !usableInterfaceAddresses(interfaceDescription, 0, &address4, &address6, error))
        return false;
    // Empty arrays mean no bind before connect. endConnectTimeout clears them once the connect
    // phase ends.
    connectInterface4 = address4;
    connectInterface6 = address6;
    reads.queue.clear();
    writes.queue.clear();
    return true;
}

bool QWAsyncSocket::connectToHost(const QString &host, quint16 port, double timeout, SocketError *error)
{
    return connectToHost(host, port, QString(), timeout, error);
}

bool QWAsyncSocket::connectToHost(
    const QString &host, quint16 port, const QString &interfaceDescription, double timeout, SocketError *error)
{
    bool ok = false;
    SocketError failure;
    d->runSync([&] {
        Private &p = *d;
        // Checked here rather than in preConnectWithInterface, since connectToAddress checks its
        // address its own way.
        if (host.isEmpty()) {
            failure = socketError(BadParamError,
                QStringLiteral("Invalid host parameter (nil or \"\"). Should be a domain name or IP address string."));
            return;
        }
        if (!p.preConnectWithInterface(interfaceDescription, &failure))
            return;
        // Started is set before the lookup, so a second connect or accept is refused while it
        // runs.
        p.flags |= Started;
        p.connectHost = host;
        // The index ties the lookup result to this attempt. If a timeout or close ends the attempt
        // first, endConnectTimeout has moved connectIndex on and lookupDone ignores the result.
        const int index = p.connectIndex;
        std::weak_ptr<QWAsyncSocket> weak = weak_from_this();
        // The lookup may block, so it runs on a global queue. It holds the socket only weakly and
        // posts the result back to the socket queue.
        platform::dispatch::globalQueue()->async([weak, host, port, index] {
            const socketaddress::Lookup found = socketaddress::lookUpHost(host, port);
            if (const SocketPtr socket = weak.lock())
                socket->d->runAsync(
                    [found, index](Private &p) { p.lookupDone(index, found.address4, found.address6, found.error); });
        });
        // The timer is armed at once, so it covers the lookup and the connect together.
        p.startConnectTimeout(timeout);
        ok = true;
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

void QWAsyncSocket::Private::lookupDone(
    int index, const QByteArray &address4, const QByteArray &address6, const MaybeError &error)
{
    if (index != connectIndex)
        return;
    if (error) {
        endConnectTimeout();
        closeWithError(error);
        return;
    }
    // config is read again here, so a family disabled while the lookup ran is still honoured.
    if ((config & IPv4Disabled) && address6.isEmpty()) {
        closeWithError(
            socketError(OtherError, QStringLiteral("IPv4 has been disabled and DNS lookup found no IPv6 address.")));
        return;
    }
    if ((config & IPv6Disabled) && address4.isEmpty()) {
        closeWithError(
            socketError(OtherError, QStringLiteral("IPv6 has been disabled and DNS lookup found no IPv4 address.")));
        return;
    }
    SocketError failure;
    // Addresses of a disabled family are passed as empty, so connectWithAddresses chooses from
    // what is left.
    if (!connectWithAddresses(
            config & IPv4Disabled ? QByteArray() : address4, config & IPv6Disabled ? QByteArray() : address6, &failure))
        closeWithError(failure);
}

bool QWAsyncSocket::connectToAddress(const QByteArray &address, double timeout, SocketError *error)
{
    return connectToAddress(address, QString(), timeout, error);
}

bool QWAsyncSocket::connectToAddress(
    const QByteArray &address, const QString &interfaceDescription, double timeout, SocketError *error)
{
    bool ok = false;
    SocketError failure;
    d->runSync([&] {
        Private &p = *d;
        // On Linux, sockaddr begins with a two-byte family, so two bytes are enough to read it.
        // Shorter input gets family -1, and each family must then match its exact structure size.
        const int family
            = address.size() >= 2 ? reinterpret_cast<const sockaddr *>(address.constData())->sa_family : -1;
        const bool four = family == AF_INET && address.size() == sizeof(sockaddr_in);
        const bool six = family == AF_INET6 && address.size() == sizeof(sockaddr_in6);
        if (!four && !six) {
            failure = socketError(BadParamError, QStringLiteral("A valid IPv4 or IPv6 address was not given"));
            return;
        }
        if (four && (p.config & IPv4Disabled)) {
            failure
                = socketError(BadParamError, QStringLiteral("IPv4 has been disabled and an IPv4 address was passed."));
            return;
        }
        if (six && (p.config & IPv6Disabled)) {
            failure
                = socketError(BadParamError, QStringLiteral("IPv6 has been disabled and an IPv6 address was passed."));
            return;
        }
        if (!p.preConnectWithInterface(interfaceDescription, &failure))
            return;
        // Here, unlike connectToHost, connect is issued before Started is set, so an immediate
        // failure reaches the caller through error.
        if (!p.connectWithAddresses(four ? address : QByteArray(), six ? address : QByteArray(), &failure)) {
            // Not started, so this sends no callback: it only lets go of the
            // descriptor and the interface, and the socket may be used again.
            p.closeWithError(std::nullopt);
            return;
        }
        p.connectHost = hostFromAddress(address);
        p.flags |= Started;
        p.startConnectTimeout(timeout);
        ok = true;
    });
    if (!ok && error)
        *error = failure;
    return ok;
}

// Connects without blocking any thread: the descriptor's writability tells
// when the attempt has finished.
bool QWAsyncSocket::Private::connectWithAddresses(
    const QByteArray &address4, const QByteArray &address6, SocketError *error)
{
    // IPv6 is used when preferred and present, or when there is no IPv4 address. Example: both
    // present with PreferIPv6 unset gives IPv4; only IPv6 present gives IPv6. The other family is
    // not tried if this one fails.
    const bool useSix = ((config & PreferIPv6) && !address6.isEmpty()) || address4.isEmpty();
    const QByteArray &address = useSix ? address6 : address4;
    const QByteArray &interface = useSix ? connectInterface6 : connectInterface4;
    const int fd = ::socket(useSix ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errnoError(QStringLiteral("Error in socket() function"));
        return false;
    }
    (useSix ? socket6FD : socket4FD) = fd;
    if (!interface.isEmpty()) {
        // A fixed local port gets SO_REUSEADDR, so it can be bound again soon after an earlier
        // connection from it.
        if (portFromAddress(interface) != 0)
            setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        if (::bind(
                fd, reinterpret_cast<const sockaddr *>(interface.constData()), static_cast<socklen_t>(interface.size()))
            != 0) {
            *error = errnoError(QStringLiteral("Error in bind() function"));
            return false;
        }
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    const int result = ::connect(
        fd, reinterpret_cast<const sockaddr *>(address.constData()), static_cast<socklen_t>(address.size()));
    // EINPROGRESS is the normal answer for a non-blocking connect. Both it and an immediate
    // success go on to wait for writability.
    if (result != 0 && errno != EINPROGRESS) {
        *error = errnoError(QStringLiteral("Error in connect() function"));
        return false;
    }
    const int index = connectIndex;
    std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
    connectSource = std::make_unique<ReadinessSource>(socketQueue, fd, Readiness::Write, [weak, index, fd](size_t) {
        const SocketPtr socket = weak.lock();
        if (!socket)
            return;
        Private &p = *socket->d;
        // Suspended so the handler does not run again for the same attempt. didConnect or
        // closeWithError then drops the source.
        if (p.connectSource)
            p.connectSource->suspend();
        int failure = 0;
        socklen_t length = sizeof failure;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
        if (failure != 0) {
            // A failure belonging to an attempt that has already ended is ignored.
            if (index == p.connectIndex)
                p.closeWithError(errnoError(QStringLiteral("Error in connect() function"), failure));
            return;
        }
        p.didConnect(index);
    });
    connectSource->resume();
    return true;
}

void QWAsyncSocket::Private::didConnect(int index)
{
    if (index != connectIndex)
        return;
    // Readiness from here on goes to the read and write sources set up below.
    connectSource.reset();
    flags |= Connected;
    endConnectTimeout();
    // Host and port are read now, from the connected descriptor, and the callback gets them by
    // value.
    const QString host = q->connectedHost();
    const quint16 port = q->connectedPort();
    notify([host, port](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
        delegate.socketDidConnectToHost(socket, host, port);
    });
    // Sources come first, then any packets queued while connecting are started.
    setupSources();
    maybeDequeueRead();
    maybeDequeueWrite();
}

void QWAsyncSocket::Private::startConnectTimeout(double timeout)
{
    // A negative timeout means none.
    if (timeout < 0)
        return;
    std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
    // The timer holds the socket weakly, so a socket dropped before it fires is not kept alive by
    // it.
    connectTimer = std::make_unique<OneShotTimer>(socketQueue, [weak] {
        if (const SocketPtr socket = weak.lock()) {
            socket->d->endConnectTimeout();
            socket->d->closeWithError(socketError(ConnectTimeoutError,
                localized("QWAsyncSocketConnectTimeoutError", "Attempt to connect to host timed out")));
        }
    });
    connectTimer->arm(toMilliseconds(timeout));
}

// Runs whenever the connect phase ends: on success, failure, timeout or close. Bumping
// connectIndex turns lookup and connect callbacks still in flight for the old attempt into no-ops.
void QWAsyncSocket::Private::endConnectTimeout()
{
    if (connectTimer)
        connectTimer->cancel();
    connectTimer.reset();
    ++connectIndex;
    connectInterface4.clear();
    connectInterface6.clear();
}

// ---- sources and closing

void QWAsyncSocket::Private::setupSources()
{
    const int fd = connectedFD();
    const SocketPtr strong = self();
    // The handlers hold the socket until the sources are cancelled at close.
    reads.source = std::make_unique<ReadinessSource>(socketQueue, fd, Readiness::Read, [strong](size_t pending) {
        Private &p = *strong->d;
        // pending is the count the read source reports. The code treats zero on a read event as
        // end of stream.
        p.socketFDBytesAvailable = pending;
        if (pending > 0)
            p.doReadData();
        else
            p.doReadEOF();
    });
    writes.source = std::make_unique<ReadinessSource>(socketQueue, fd, Readiness::Write, [strong](size_t) {
        Private &p = *strong->d;
        // Any write event means the descriptor can take bytes again.
        p.flags |= CanAcceptBytes;
        p.doWriteData();
    });
    socketFDBytesAvailable = 0;
    flags &= ~ReadSourceSuspended;
    // Only the read source is resumed. The write source is left suspended with its flag set, since
    // CanAcceptBytes lets the first write go out without waiting for an event.
    reads.source->resume();
    flags |= CanAcceptBytes | WriteSourceSuspended;
}

void QWAsyncSocket::Private::suspendSource(Direction &direction)
{
    // The flag mirrors the source's state, so suspend is issued only to a running source and the
    // calls stay balanced.
    if (direction.source && !(flags & direction.sourceSuspendedBit)) {
        direction.source->suspend();
        flags |= direction.sourceSuspendedBit;
    }
}

void QWAsyncSocket::Private::resumeSource(Direction &direction)
{
    // Resume is issued only to a source the flag shows as suspended, matching suspendSource.
    if (direction.source && (flags & direction.sourceSuspendedBit)) {
        direction.source->resume();
        flags &= ~direction.sourceSuspendedBit;
    }
}

void QWAsyncSocket::Private::closeWithError(const MaybeError &error)
{
    // Whatever happens below, the socket must outlive this call.
    const SocketPtr keep = self();
    // Ends the connect phase first, so any lookup or connect result still in flight is ignored.
    endConnectTimeout();
    endCurrentRead();
    endCurrentWrite();
    reads.queue.clear();
    writes.queue.clear();
    preBuffer.reset();
    sslPreBuffer.clear();
    sslErrCode = 0;
    if (ssl) {
        ssl->close();
        ssl.reset();
    }
    accept4Source.reset();
    accept6Source.reset();
    acceptResumeTimer.reset();
    // Dropping the token lets the listener that accepted this socket count it as closed.
    acceptToken.reset();
    connectSource.reset();
    // Resetting the read and write sources drops the strong references their handlers hold, which
    // is what lets a connected socket be destroyed.
    reads.source.reset();
    writes.source.reset();
    for (int *descriptor : {&socket4FD, &socket6FD}) {
        if (*descriptor != -1)
            ::close(*descriptor);
        *descriptor = -1;
    }
    // Only a started socket reports the disconnect, so a second close, or the cleanup after a
    // failed connectToAddress, sends no callback.
    const bool wasStarted = flags & Started;
    socketFDBytesAvailable = 0;
    // Clearing every flag also drops Secure, the paused bits and any disconnect-after request.
    flags = 0;
    if (wasStarted)
        notify([error](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
            delegate.socketDidDisconnect(socket, error);
        });
}

// A disconnect-after request closes once the operations it waits for are
// done: the reads, the writes or both.
void QWAsyncSocket::Private::maybeClose()
{
    const auto waitedFor = [this](const Direction &each) { return (flags & each.disconnectAfterBit) != 0; };
    // Example: only DisconnectAfterWrites is set, with a write current and reads queued.
    // busy(writes) holds the close back. Once the writes drain, the reads do not count and the
    // socket closes.
    const auto busy = [&](const Direction &each) { return waitedFor(each) && (!each.queue.empty() || each.current); };
    if ((waitedFor(reads) || waitedFor(writes)) && !busy(reads) && !busy(writes))
        closeWithError(std::nullopt);
}

void QWAsyncSocket::disconnect()
{
    // Waits until the close is done. A socket that never started is left as it is.
    d->runSync([this] {
        if (d->flags & Started)
            d->closeWithError(std::nullopt);
    });
}

void QWAsyncSocket::Private::disconnectAfter(quint32 bits)
{
    // ForbidReadsWrites makes enqueue drop packets that arrive on the queue after this step, so
    // the close waits only for operations already queued.
    runAsync([bits](Private &p) {
        if (p.flags & Started) {
            p.flags |= ForbidReadsWrites | bits;
            p.maybeClose();
        }
    });
}

void QWAsyncSocket::disconnectAfterReading()
{
    d->disconnectAfter(DisconnectAfterReads);
}

void QWAsyncSocket::disconnectAfterWriting()
{
    d->disconnectAfter(DisconnectAfterWrites);
}

void QWAsyncSocket::disconnectAfterReadingAndWriting()
{
    d->disconnectAfter(DisconnectAfterReads | DisconnectAfterWrites);
}

bool QWAsyncSocket::isDisconnected() const
{
    bool result = false;
    d->runSync([&] { result = !(d->flags & Started); });
    return result;
}

bool QWAsyncSocket::isConnected() const
{
    bool result = false;
    d->runSync([&] { result = d->flags & Connected; });
    return result;
}

// ---- reads

void QWAsyncSocket::Private::enqueueRead(std::shared_ptr<QWAsyncReadPacket> packet)
{
    runAsync([packet = std::move(packet)](Private &p) { p.enqueue(true, {packet, nullptr, nullptr}); });
}

namespace {

// A caller's buffer takes the bytes from an offset within it or at its end.
bool offsetFits(const std::shared_ptr<QByteArray> &buffer, size_t offset)
{
    // A null buffer means the packet makes its own. An offset equal to the size means the bytes go
    // at the end.
    return !buffer || offset <= static_cast<size_t>(buffer->size());
}

} // namespace

void QWAsyncSocket::readDataWithTimeout(double timeout, long tag, size_t maxLength)
{
    readDataWithTimeout(timeout, nullptr, 0, maxLength, tag);
}

void QWAsyncSocket::readDataWithTimeout(double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag)
{
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

void QWAsyncSocket::readDataWithTimeout(
    double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, size_t maxLength, long tag)
{
    // A bad offset drops the request without a packet or a callback.
    if (!offsetFits(buffer, offset))
        return;
    d->enqueueRead(std::make_shared<QWAsyncReadPacket>(maxLength, timeout, 0, QByteArray(), tag, buffer, offset));
}

void QWAsyncSocket::readDataToLength(size_t length, double timeout, long tag)
{
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void QWAsyncSocket::readDataToLength(
    size_t length, double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag)
{
    // A zero length would turn this into a read of whatever is available, so the request is
    // dropped instead.
    if (length == 0 || !offsetFits(buffer, offset))
        return;
    d->enqueueRead(std::make_shared<QWAsyncReadPacket>(0, timeout, length, QByteArray(), tag, buffer, offset));
}

void QWAsyncSocket::readDataToData(const QByteArray &terminator, double timeout, long tag, size_t maxLength)
{
    readDataToData(terminator, timeout, nullptr, 0, maxLength, tag);
}

void QWAsyncSocket::readDataToData(
    const QByteArray &terminator, double timeout, std::shared_ptr<QByteArray> buffer, size_t offset, long tag)
{
    readDataToData(terminator, timeout, std::move(buffer), offset, 0, tag);
}

void QWAsyncSocket::readDataToData(const QByteArray &terminator, double timeout, std::shared_ptr<QByteArray> buffer,
    size_t offset, size_t maxLength, long tag)
{
    // An empty terminator, or a maximum shorter than the terminator, could never match, so the
    // request is dropped. Example: a two-byte terminator with maxLength 1 is dropped, while
    // maxLength 0 means no maximum.
    if (terminator.isEmpty() || !offsetFits(buffer, offset)
        || (maxLength > 0 && maxLength < static_cast<size_t>(terminator.size())))
        return;
    d->enqueueRead(std::make_shared<QWAsyncReadPacket>(maxLength, timeout, 0, terminator, tag, buffer, offset));
}

void QWAsyncSocket::Private::enqueue(bool read, Item item)
{
    // Packets are dropped if the socket has not started or a disconnect-after request is active.
    // While connecting they wait in the queue until didConnect.
    if (!(flags & Started) || (flags & ForbidReadsWrites))
        return;
    direction(read).queue.push_back(std::move(item));
    maybeDequeue(read);
}

void QWAsyncSocket::Private::maybeDequeue(bool read)
{
    Direction &own = direction(read);
    // One operation per direction at a time, and nothing starts before the connection is up.
    if (own.current || !(flags & Connected))
        return;
    if (!own.queue.empty()) {
        own.current = own.queue.front();
        own.queue.pop_front();
        // A special packet starts TLS. The starting bit for this direction makes doReadData or
        // doWriteData stay out of the way until the handshake is done.
        if (own.current.special) {
            flags |= own.startingTLSBit;
            maybeStartTLS();
        } else {
            // The timer is armed before the first attempt, so its time includes waiting for data.
            setupTimer(read, own.current.timeout());
            doData(read);
        }
        return;
    }
    // A drained queue may be what a disconnect-after request waits for.
    if (flags & own.disconnectAfterBit) {
        maybeClose();
        return;
    }
    // With TLS and no read pending, flushSSLBuffers runs. The read source resumes only while the
    // pre-buffer is empty, so no more is read until those bytes are taken.
    if (read && (flags & Secure)) {
        flushSSLBuffers();
        if (preBuffer.availableBytes() == 0)
            resumeReadSource();
    }
}

size_t QWAsyncSocket::Private::estimatedBytesAvailable() const
{
    // An estimate: the count last reported by the read source, less what has been read since.
    // Under TLS it adds the raw bytes held in sslPreBuffer and what the session reports as
    // buffered. An actual read may return fewer.
    size_t estimate = socketFDBytesAvailable;
    if (flags & Secure)
        estimate += static_cast<size_t>(sslPreBuffer.size()) + (ssl ? ssl->bufferedReadSize() : 0);
    return estimate;
}

// Moves what the pre-buffer holds for the current read into it.
size_t QWAsyncSocket::Private::moveFromPreBuffer(QWAsyncReadPacket &packet, bool *done, MaybeError *error)
{
    size_t count = 0;
    if (!packet.term.isEmpty()) {
        // For a terminator read, the helper reports through done whether the terminator ended
        // within the bytes it chose to move.
        count = packet.readLengthForTermWithPreBuffer(preBuffer, done);
    } else {
        count = packet.readLengthForNonTermWithHint(preBuffer.availableBytes());
    }
    // Afterwards, a read without a terminator is done at its exact length or, for a bounded read
    // of what is available, at its maximum. A terminator read that reaches its maximum without the
    // terminator gets ReadMaxedOutError.
    packet.append(preBuffer.readBuffer(), count);
    preBuffer.didRead(count);
    if (packet.term.isEmpty())
        *done = (packet.readLength > 0 && packet.bytesDone == packet.readLength)
            || (packet.readLength == 0 && packet.maxLength > 0 && packet.bytesDone == packet.maxLength);
    else if (!*done && packet.maxLength > 0 && packet.bytesDone >= packet.maxLength)
        *error = socketError(ReadMaxedOutError,
            localized("QWAsyncSocketReadMaxedOutError", "Read operation reached set maximum length"));
    return count;
}

void QWAsyncSocket::Private::doReadData()
{
    // With no read to serve, or reads paused, data is left where it is. The read source is
    // suspended if anything is waiting, so events stop repeating until a packet comes.
    if (!reads.current || (flags & ReadsPaused)) {
        if (flags & Secure)
            flushSSLBuffers();
        if (socketFDBytesAvailable > 0 || preBuffer.availableBytes() > 0)
            suspendReadSource();
        return;
    }
    size_t estimate = estimatedBytesAvailable();
    // Nothing to read and no TLS start pending: wait for the next read event.
    if (estimate == 0 && preBuffer.availableBytes() == 0 && !(flags & StartingReadTLS)) {
        resumeReadSource();
        return;
    }
    // During a TLS start the handshake owns the descriptor. It continues only once both directions
    // have reached the special packet; until then the read side just waits.
    if (flags & StartingReadTLS) {
        if (flags & StartingWriteTLS)
            continueHandshake();
        else
            suspendReadSource();
        return;
    }
    if (reads.current.special)
        return;
    QWAsyncReadPacket &packet = *reads.current.read;
    bool done = false;
    bool waiting = false;
    MaybeError error;
    size_t total = 0;
    // Bytes already in the pre-buffer are used before the descriptor is read.
    if (preBuffer.availableBytes() > 0)
        total += moveFromPreBuffer(packet, &done, &error);
    // After end of stream, only the pre-buffer can supply data.
    const bool eof = flags & HasReadEOF;
    bool endOfStream = eof;
    if (!done && !error && !eof && estimate > 0) {
        // A read to length may ask for all it still lacks: the descriptor is
        // non-blocking and the packet already has the room.
        bool viaPreBuffer = false;
        // For a terminator read, the helper gives the amount and says whether to read through the
        // pre-buffer, so that bytes past the terminator can be kept. A fixed-length read asks for
        // all it lacks, e.g. readLength 1000 with 400 done asks for 600. Otherwise the helper
        // derives the amount from the estimate.
        size_t wanted = !packet.term.isEmpty() ? packet.readLengthForTermWithHint(estimate, &viaPreBuffer)
            : packet.readLength > 0            ? packet.readLength - packet.bytesDone
                                               : packet.readLengthForNonTermWithHint(estimate);
        if ((flags & Secure) && packet.readLength == 0)
            wanted = std::max(wanted, tlsReadChunk);
        char *target = nullptr;
        if (viaPreBuffer) {
            // Through the pre-buffer, bytes land there first. moveFromPreBuffer then takes only
            // what the read may have and leaves the rest for later reads.
            preBuffer.ensureCapacityForWrite(wanted);
            preBuffer.getWriteBuffer(&target, nullptr);
        } else {
            packet.ensureCapacityForAdditionalDataOfLength(wanted);
            target = packet.writePointer();
        }
        size_t received = 0;
        if (flags & Secure) {
            readSecure(target, wanted, &received, &waiting, &endOfStream, &error);
        } else {
            // Drain what the descriptor holds for this read now, rather than
            // one readiness event at a time.
            while (received < wanted) {
                // Reads straight into the target, advancing past what is already received, until
                // the wanted amount is in or the descriptor has no more.
                const ssize_t result = ::read(connectedFD(), target + received, wanted - received);
                if (result < 0) {
                    if (errno == EINTR)
                        continue;
                    // EAGAIN ends the loop with waiting set, and the read source is resumed below.
                    if (errno == EWOULDBLOCK || errno == EAGAIN)
                        waiting = true;
                    else
                        error = errnoError(QStringLiteral("Error in read() function"));
                    // After an error the reported count is stale, so it is zeroed.
                    socketFDBytesAvailable = 0;
                    break;
                }
                // A zero return from read is end of stream. HasReadEOF then leaves only the
                // pre-buffer as a source for later reads.
                if (result == 0) {
                    endOfStream = true;
                    flags |= HasReadEOF;
                    socketFDBytesAvailable = 0;
                    break;
                }
                received += static_cast<size_t>(result);
                // Clamped at zero, since more may arrive than the read event reported.
                socketFDBytesAvailable -= std::min(socketFDBytesAvailable, static_cast<size_t>(result));
            }
        }
        if (received > 0) {
            bytesTransferred += received;
            if (viaPreBuffer) {
                preBuffer.didWrite(received);
                total += moveFromPreBuffer(packet, &done, &error);
            } else {
                packet.bytesDone += received;
                total += received;
                done = packet.readLength > 0 ? packet.bytesDone == packet.readLength : true;
            }
        }
    }
    // A read of whatever is available completes as soon as any bytes arrive, including bytes taken
    // only from the pre-buffer.
    if (!done && packet.readLength == 0 && packet.term.isEmpty() && total > 0)
        done = true;
    // Example: a read to 10 bytes gets 4 now. It is not done, socketDidReadPartialData reports 4
    // and the source resumes; after 6 more bytes the read completes with all 10.
    if (done) {
        completeCurrentRead();
        // No next read is started after an error, or at end of stream with nothing buffered, since
        // the close or doReadEOF below follows.
        if (!error && !(endOfStream && preBuffer.availableBytes() == 0))
            maybeDequeueRead();
        // A disconnect-after-reading request may have been met.
        if (!(flags & Started))
            return;
    } else if (total > 0) {
        const long tag = packet.tag;
        notify([total, tag](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
            delegate.socketDidReadPartialData(socket, total, tag);
        });
    }
    // An error closes the socket, end of stream goes to doReadEOF, and an unfinished or blocked
    // read waits for the next read event.
    if (error)
        closeWithError(error);
    else if (endOfStream)
        doReadEOF();
    else if (waiting || !done)
        resumeReadSource();
}

void QWAsyncSocket::Private::completeCurrentRead()
{
    QWAsyncReadPacket &packet = *reads.current.read;
    // The data is taken before endCurrentRead clears the packet, and the callback gets its own
    // copy.
    const QByteArray result = packet.completedData();
    const long tag = packet.tag;
    notify([result, tag](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
        delegate.socketDidReadData(socket, result, tag);
    });
    endCurrentRead();
}

void QWAsyncSocket::Private::endCurrent(Direction &direction)
{
    // Used for reads and writes alike. It cancels and drops the timer and empties current, which
    // maybeDequeue then refills.
    if (direction.timer)
        direction.timer->cancel();
    direction.timer.reset();
    direction.current = {};
}

void QWAsyncSocket::Private::doReadEOF()
{
    flags |= HasReadEOF;
    if (flags & Secure)
        flushSSLBuffers();
    // End of stream during a TLS start aborts the connection with a TLS error.
    if (flags & (StartingReadTLS | StartingWriteTLS)) {
        closeWithError(sslError(tls::StatusClosedAbort));
        return;
    }
    // Data still buffered is delivered first. The socket closes with the closed error only once
    // nothing is buffered.
    if ((flags & ReadStreamClosed) || preBuffer.availableBytes() > 0) {
        suspendReadSource();
        if (reads.current && preBuffer.availableBytes() > 0)
            doReadData();
        else if (preBuffer.availableBytes() == 0)
            closeWithError(closedError());
        return;
    }
    // Half duplex: if the descriptor can still be written and polls without error or hang-up, only
    // the read side is closed and writes may go on. The poll timeout of zero keeps this from
    // blocking.
    if (config & AllowHalfDuplex) {
        pollfd entry {connectedFD(), POLLOUT, 0};
        if (::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) && !(entry.revents & (POLLERR | POLLHUP))) {
            flags |= ReadStreamClosed;
            notify([](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
                delegate.socketDidCloseReadStream(socket);
            });
            suspendReadSource();
            return;
        }
    }
    // Otherwise the close reports the TLS error when one was recorded and was not a graceful
    // close, and the plain closed error in every other case.
    closeWithError(sslErrCode != 0 && sslErrCode != tls::StatusClosedGraceful ? sslError(sslErrCode) : closedError());
}

// ---- writes

void QWAsyncSocket::writeData(const QByteArray &data, double timeout, long tag)
{
    // Empty writes are dropped without a callback.
    if (data.isEmpty())
        return;
    // QByteArray is implicitly shared, so later changes to the caller's own copy do not reach the
    // packet.
    d->runAsync(
        [packet = std::make_shared<QWAsyncWritePacket>(QWAsyncWritePacket {data, 0, tag, timeout})](Private &p) {
            p.enqueue(false, {nullptr, packet, nullptr});
        });
}

void QWAsyncSocket::Private::doWriteData()
{
    // No current write, or writes paused: while the descriptor can take bytes, the write source is
    // suspended so repeated writability events stop.
    if (!writes.current || (flags & WritesPaused)) {
        if (flags & CanAcceptBytes)
            suspendWriteSource();
        return;
    }
    // The descriptor was last seen full, so wait for writability before sending.
    if (!(flags & CanAcceptBytes)) {
        resumeWriteSource();
        return;
    }
    // During a TLS start, the handshake continues only when both directions have reached the
    // special packet. Otherwise writing waits.
    if (flags & StartingWriteTLS) {
        if (flags & StartingReadTLS)
            continueHandshake();
        else
            suspendWriteSource();
        return;
    }
    if (writes.current.special)
        return;
    QWAsyncWritePacket &packet = *writes.current.write;
    const size_t remaining = static_cast<size_t>(packet.buffer.size()) - packet.bytesDone;
    const char *data = packet.buffer.constData() + packet.bytesDone;
    size_t written = 0;
    bool waiting = false;
    MaybeError error;
    if (flags & Secure) {
        writeSecure(data, remaining, &written, &waiting, &error);
    } else {
        while (written < remaining) {
            // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE
            // signal.
            const ssize_t result = ::send(connectedFD(), data + written, remaining - written, MSG_NOSIGNAL);
            if (result < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EWOULDBLOCK || errno == EAGAIN)
                    waiting = true;
                else
                    error = errnoError(QStringLiteral("Error in write() function"));
                break;
            }
            written += static_cast<size_t>(result);
        }
    }
    // The descriptor is full. Clearing CanAcceptBytes and resuming the source makes the next event
    // send the rest.
    if (waiting) {
        flags &= ~CanAcceptBytes;
        resumeWriteSource();
    }
    packet.bytesDone += written;
    bytesTransferred += written;
    if (packet.bytesDone >= static_cast<size_t>(packet.buffer.size())) {
        completeCurrentWrite();
        // No next write is started after an error, since the close below follows.
        if (!error)
            maybeDequeueWrite();
    } else {
        // A short write that neither blocked nor failed also waits for the next writability event
        // before trying again.
        if (!waiting && !error) {
            flags &= ~CanAcceptBytes;
            resumeWriteSource();
        }
        if (written > 0) {
            const long tag = packet.tag;
            notify([written, tag](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) {
                delegate.socketDidWritePartialData(socket, written, tag);
            });
        }
    }
    if (error)
        closeWithError(error);
}

void QWAsyncSocket::Private::completeCurrentWrite()
{
    const long tag = writes.current.write->tag;
    notify(
        [tag](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) { delegate.socketDidWriteData(socket, tag); });
    endCurrentWrite();
}

// ---- time-outs

void QWAsyncSocket::Private::setupTimer(bool read, double timeout)
{
    // A negative timeout sets no timer.
    if (timeout < 0)
        return;
    std::weak_ptr<QWAsyncSocket> weak = q->weak_from_this();
    std::unique_ptr<OneShotTimer> &timer = direction(read).timer;
    // The timer holds the socket weakly, so it does not keep a dropped socket alive.
    timer = std::make_unique<OneShotTimer>(socketQueue, [weak, read] {
        if (const SocketPtr socket = weak.lock())
            socket->d->doTimeout(read);
    });
    timer->arm(toMilliseconds(timeout));
}

void QWAsyncSocket::Private::doTimeout(bool read)
{
    const Item current = direction(read).current;
    if (read ? !current.read : !current.write)
        return;
    // The paused bit keeps doReadData or doWriteData from using the packet while the delegate
    // decides.
    flags |= direction(read).pausedBit;
    const std::shared_ptr<QWAsyncSocketDelegate> strong = delegate.lock();
    // With no delegate or queue to ask, the timeout is final.
    if (!strong || !delegateQueue) {
        doTimeoutWithExtension(read, 0);
        return;
    }
    // The delegate is asked on its own queue, and self() keeps the socket alive meanwhile. Its
    // answer is applied back on the socket queue only if the same packet is still current, so an
    // answer for a finished packet is dropped.
    delegateQueue->async([this, strong, socket = self(), current, read] {
        const double extension = read
            ? strong->socketShouldTimeoutRead(socket, current.read->tag, current.read->timeout, current.read->bytesDone)
            : strong->socketShouldTimeoutWrite(
                socket, current.write->tag, current.write->timeout, current.write->bytesDone);
        runAsync([extension, current, read](Private &p) {
            const Item &now = p.direction(read).current;
            if (now.read == current.read && now.write == current.write)
                p.doTimeoutWithExtension(read, extension);
        });
    });
}

void QWAsyncSocket::Private::doTimeoutWithExtension(bool read, double extension)
{
    Direction &own = direction(read);
    if (!own.current)
        return;
    // A zero or negative extension closes the socket with this direction's timeout error.
    if (extension <= 0) {
        closeWithError(read ? readTimeoutError() : writeTimeoutError());
        return;
    }
    (read ? own.current.read->timeout : own.current.write->timeout) += extension;
    // Example: a 5-second read extended by 3. The packet's timeout becomes 8, and the same timer
    // fires again 3 seconds from now.
    own.timer->arm(toMilliseconds(extension));
    flags &= ~own.pausedBit;
    // Unpaused, the operation resumes at once to use any data that arrived while it waited.
    doData(read);
}

// ---- progress

namespace {

// The progress of a current packet (its tag, bytes done and total), or of
// none.
float progressOf(const std::optional<std::tuple<long, size_t, size_t>> &packet, long *tag, size_t *done, size_t *total)
{
    // No packet gives zeros through the out pointers and NaN as the result. A zero total, such as
    // a read without a fixed length, gives 1.0. Example: 250 of 1000 bytes gives 0.25.
    const auto [currentTag, bytesDone, length] = packet.value_or(std::tuple<long, size_t, size_t> {0, 0, 0});
    if (tag)
        *tag = currentTag;
    if (done)
        *done = bytesDone;
    if (total)
        *total = length;
    if (!packet)
        return std::numeric_limits<float>::quiet_NaN();
    return length > 0 ? float(double(bytesDone) / double(length)) : 1.0f;
}

} // namespace

float QWAsyncSocket::progressOfReadReturningTag(long *tag, size_t *done, size_t *total) const
{
    std::optional<std::tuple<long, size_t, size_t>> current;
    d->runSync([&] {
        if (const QWAsyncReadPacket *packet = d->reads.current.read.get())
            current.emplace(packet->tag, packet->bytesDone, packet->readLength);
    });
    return progressOf(current, tag, done, total);
}

float QWAsyncSocket::progressOfWriteReturningTag(long *tag, size_t *done, size_t *total) const
{
    std::optional<std::tuple<long, size_t, size_t>> current;
    d->runSync([&] {
        if (const QWAsyncWritePacket *packet = d->writes.current.write.get())
            current.emplace(packet->tag, packet->bytesDone, size_t(packet->buffer.size()));
    });
    return progressOf(current, tag, done, total);
}

// ---- addresses

QString QWAsyncSocket::connectedHost() const
{
    QString result;
    // An address getHost cannot parse gives an empty host here and port 0 in connectedPort.
    d->runSync([&] { result = hostFromAddress(socketaddress::ofDescriptor(d->connectedFD(), true)); });
    return result;
}

quint16 QWAsyncSocket::connectedPort() const
{
    quint16 result = 0;
    d->runSync([&] { result = portFromAddress(socketaddress::ofDescriptor(d->connectedFD(), true)); });
    return result;
}

QString QWAsyncSocket::localHost() const
{
    QString result;
    d->runSync([&] { result = hostFromAddress(socketaddress::ofDescriptor(d->connectedFD(), false)); });
    return result;
}

quint16 QWAsyncSocket::localPort() const
{
    quint16 result = 0;
    d->runSync([&] { result = portFromAddress(socketaddress::ofDescriptor(d->connectedFD(), false)); });
    return result;
}

QByteArray QWAsyncSocket::connectedAddress() const
{
    QByteArray result;
    // The IPv6 descriptor is used when open, otherwise the IPv4 one, which may be -1.
    d->runSync([&] { result = socketaddress::ofDescriptor(d->socket6FD != -1 ? d->socket6FD : d->socket4FD, true); });
    return result;
}

QByteArray QWAsyncSocket::localAddress() const
{
    QByteArray result;
    d->runSync([&] { result = socketaddress::ofDescriptor(d->socket6FD != -1 ? d->socket6FD : d->socket4FD, false); });
    return result;
}

namespace {

// The address of a descriptor of one family, or nothing when the
// descriptor is closed, of the other family or the system cannot say.
QByteArray familyAddress(int descriptor, int family, bool peer)
{
    if (descriptor < 0)
        return {};
    const QByteArray address = socketaddress::ofDescriptor(descriptor, peer);
    // Too short to hold a family, or of the other family, gives an empty result, which the callers
    // turn into an empty host or port 0.
    if (address.size() < qsizetype(sizeof(sockaddr))
        || reinterpret_cast<const sockaddr *>(address.constData())->sa_family != family)
        return {};
    return address;
}

} // namespace

QString QWAsyncSocket::connectedHostFromSocket4(int descriptor)
{
    return hostFromAddress(familyAddress(descriptor, AF_INET, true));
}

QString QWAsyncSocket::connectedHostFromSocket6(int descriptor)
{
    return hostFromAddress(familyAddress(descriptor, AF_INET6, true));
}

quint16 QWAsyncSocket::connectedPortFromSocket4(int descriptor)
{
    return portFromAddress(familyAddress(descriptor, AF_INET, true));
}

quint16 QWAsyncSocket::connectedPortFromSocket6(int descriptor)
{
    return portFromAddress(familyAddress(descriptor, AF_INET6, true));
}

QString QWAsyncSocket::localHostFromSocket4(int descriptor)
{
    return hostFromAddress(familyAddress(descriptor, AF_INET, false));
}

QString QWAsyncSocket::localHostFromSocket6(int descriptor)
{
    return hostFromAddress(familyAddress(descriptor, AF_INET6, false));
}

quint16 QWAsyncSocket::localPortFromSocket4(int descriptor)
{
    return portFromAddress(familyAddress(descriptor, AF_INET, false));
}

quint16 QWAsyncSocket::localPortFromSocket6(int descriptor)
{
    return portFromAddress(familyAddress(descriptor, AF_INET6, false));
}

QString QWAsyncSocket::connectedHost4() const
{
    // Unlike the getters above, these read the descriptor fields directly, without going through
    // the socket queue.
    return connectedHostFromSocket4(d->socket4FD);
}

QString QWAsyncSocket::connectedHost6() const
{
    return connectedHostFromSocket6(d->socket6FD);
}

quint16 QWAsyncSocket::connectedPort4() const
{
    return connectedPortFromSocket4(d->socket4FD);
}

quint16 QWAsyncSocket::connectedPort6() const
{
    return connectedPortFromSocket6(d->socket6FD);
}

QString QWAsyncSocket::localHost4() const
{
    return localHostFromSocket4(d->socket4FD);
}

QString QWAsyncSocket::localHost6() const
{
    return localHostFromSocket6(d->socket6FD);
}

quint16 QWAsyncSocket::localPort4() const
{
    return localPortFromSocket4(d->socket4FD);
}

quint16 QWAsyncSocket::localPort6() const
{
    return localPortFromSocket6(d->socket6FD);
}

int QWAsyncSocket::socketFD() const
{
    // Off the socket queue these return -1 or null, since the descriptors and session change only
    // on that queue.
    return d->onSocketQueue() ? d->connectedFD() : -1;
}

int QWAsyncSocket::socket4FD() const
{
    return d->onSocketQueue() ? d->socket4FD : -1;
}

int QWAsyncSocket::socket6FD() const
{
    return d->onSocketQueue() ? d->socket6FD : -1;
}

platform::tls::Session *QWAsyncSocket::sslContext() const
{
    return d->onSocketQueue() ? d->ssl.get() : nullptr;
}

bool QWAsyncSocket::isIPv4() const
{
    bool result = false;
    d->runSync([&] { result = d->socket4FD != -1; });
    return result;
}

bool QWAsyncSocket::isIPv6() const
{
    bool result = false;
    d->runSync([&] { result = d->socket6FD != -1; });
    return result;
}

bool QWAsyncSocket::isSecure() const
{
    bool result = false;
    d->runSync([&] { result = d->flags & Secure; });
    return result;
}

// Subtracts the bytes SIOCOUTQ reports as still in the send queue from bytesTransferred, clamped
// at zero. Note that bytesTransferred counts bytes read as well as bytes written. Example: 10000
// transferred with 1500 queued gives 8500. No descriptor, or a failed ioctl, counts as nothing
// queued.
quint64 QWAsyncSocket::bytesDelivered() const
{
    quint64 delivered = 0;
    d->runSync([&] {
        int unacknowledged = 0;
        const int fd = d->connectedFD();
        if (fd == -1 || ::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
            unacknowledged = 0;
        delivered = d->bytesTransferred - std::min<quint64>(d->bytesTransferred, quint64(std::max(0, unacknowledged)));
    });
    return delivered;
}

QString QWAsyncSocket::hostFromSockaddr4(const ::sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    // A failed conversion gives an empty string.
    return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

QString QWAsyncSocket::hostFromSockaddr6(const ::sockaddr_in6 &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

quint16 QWAsyncSocket::portFromSockaddr4(const ::sockaddr_in &address)
{
    return ntohs(address.sin_port);
}

quint16 QWAsyncSocket::portFromSockaddr6(const ::sockaddr_in6 &address)
{
    return ntohs(address.sin6_port);
}

bool QWAsyncSocket::getHost(QString *host, quint16 *port, const QByteArray &address)
{
    // The input must hold at least a sockaddr_in, and an IPv6 family also needs a full
    // sockaddr_in6. memcpy avoids unaligned access to the array's bytes.
    if (address.size() < static_cast<qsizetype>(sizeof(sockaddr_in)))
        return false;
    sa_family_t family = AF_UNSPEC;
    std::memcpy(&family, address.constData() + offsetof(sockaddr, sa_family), sizeof family);
    if (family == AF_INET6 && address.size() >= static_cast<qsizetype>(sizeof(sockaddr_in6))) {
        sockaddr_in6 six {};
        std::memcpy(&six, address.constData(), sizeof six);
        if (host)
            *host = hostFromSockaddr6(six);
        if (port)
            *port = portFromSockaddr6(six);
        return true;
    }
    // Any other family returns false and leaves host and port as they were.
    if (family != AF_INET)
        return false;
    sockaddr_in four {};
    std::memcpy(&four, address.constData(), sizeof four);
    if (host)
        *host = hostFromSockaddr4(four);
    if (port)
        *port = portFromSockaddr4(four);
    return true;
}

QString QWAsyncSocket::hostFromAddress(const QByteArray &address)
{
    QString host;
    getHost(&host, nullptr, address);
    return host;
}

quint16 QWAsyncSocket::portFromAddress(const QByteArray &address)
{
    quint16 port = 0;
    getHost(nullptr, &port, address);
    return port;
}

void QWAsyncSocket::interfaceAddresses(
    const QString &description, quint16 port, QByteArray *address4, QByteArray *address6)
{
    // Both outputs are filled by socketaddress::ofInterface; a family the interface lacks is left
    // empty, which usableInterfaceAddresses then checks.
    socketaddress::ofInterface(description, port, address4, address6);
}

} // namespace sharing

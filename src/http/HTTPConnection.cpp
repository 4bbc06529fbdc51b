/*
 * Wraps one non-blocking TCP socket for HTTP, optionally with a TLS session on top of it.
 * connectTo resolves the host and starts connecting to the first address that takes a socket,
 * keeping the rest for connectToNextAddress, and connectResult then reports how the pending
 * connect ended. readSome and writeSome go through the TLS session when there is one, and its
 * transport callbacks use receive and send. Idle connections can be parked in a process-wide table
 * by connection ID and taken back when the route matches and the peer has sent nothing.
 */
#include "http/HTTPConnection.h"

#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::mutex parkedMutex;
QHash<int, std::shared_ptr<HTTPConnection>> &parked()
{
    static QHash<int, std::shared_ptr<HTTPConnection>> connections;
    return connections;
}

} // namespace

HTTPConnection::HTTPConnection(int fd)
    : fd_(fd)
{
}

HTTPConnection::~HTTPConnection()
{
    ::close(fd_);
}

int HTTPConnection::startConnect(const sockaddr_storage &address, socklen_t length, int *errnoValue)
{
    // Non-blocking, so connect returns at once and EINPROGRESS counts as started; whether it
    // succeeded is read later through connectResult.
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *errnoValue = errno;
        return -1;
    }
    const int one = 1;
    // Disables the small-write delay so request bytes go out at once; a failure here is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // On failure errno is saved before the socket is closed, since close may change it.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno == EINPROGRESS)
        return fd;
    *errnoValue = errno;
    ::close(fd);
    return -1;
}

std::shared_ptr<HTTPConnection> HTTPConnection::connectTo(const QString &host, int port, QWErrorPtr *error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    // error must not be null; a lookup failure and an empty result both report host-not-found.
    if (getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0 || !found) {
        *error = makeError(QWStreamErrorDomain, QWStreamHostNotFound,
            QStringLiteral("A server with the specified hostname could not be found."));
        return nullptr;
    }
    std::vector<std::pair<sockaddr_storage, socklen_t>> addresses;
    for (addrinfo *address = found; address; address = address->ai_next) {
        sockaddr_storage storage {};
        // Addresses are copied out before freeaddrinfo frees the list.
        std::memcpy(&storage, address->ai_addr, address->ai_addrlen);
        addresses.emplace_back(storage, address->ai_addrlen);
    }
    freeaddrinfo(found);
    int lastErrno = ECONNREFUSED;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const int fd = startConnect(addresses[i].first, addresses[i].second, &lastErrno);
        if (fd >= 0) {
            std::shared_ptr<HTTPConnection> connection(new HTTPConnection(fd));
            connection->otherAddresses_.assign(addresses.begin() + qsizetype(i) + 1, addresses.end());
            return connection;
        }
    }
    *error = makePosixError(lastErrno);
    return nullptr;
}

bool HTTPConnection::connectToNextAddress()
{
    while (!otherAddresses_.empty()) {
        const auto [address, length] = otherAddresses_.front();
        otherAddresses_.erase(otherAddresses_.begin());
        int ignored = 0;
        const int fd = startConnect(address, length, &ignored);
        if (fd >= 0) {
            ::close(fd_);
            // The earlier socket was closed just above, and only after a replacement had started.
            fd_ = fd;
            return true;
        }
    }
    return false;
}

QWErrorPtr HTTPConnection::connectResult() const
{
    int code = 0;
    socklen_t length = sizeof code;
    // SO_ERROR holds the outcome of the pending connect; 0 means connected.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    return code == 0 ? nullptr : makePosixError(code);
}

bool HTTPConnection::startTLS(const platform::tls::Settings &settings, QWErrorPtr *error)
{
    QString reason;
    tls_ = platform::tls::Session::create(settings, &reason);
    if (!tls_) {
        *error = tlsError(platform::tls::StatusInternal, reason);
        return false;
    }
    // The session moves its bytes through this connection, so that what
    // arrives for the handshake and the records is counted too.
    tls_->setIoFunctions(
        [this](char *buffer, size_t *length) {
            const ssize_t count = receive(buffer, *length);
            // Zero bytes read means the peer closed, reported to the session as an abortive close.
            return count == 0 ? int(platform::tls::StatusClosedAbort) : transportStatus(count, length);
        },
        [this](const char *data, size_t *length) { return transportStatus(send(data, *length), length); });
    return true;
}

int HTTPConnection::transportStatus(ssize_t count, size_t *length)
{
    // Example: asked for 100 bytes with 40 transferred, length becomes 40 and the status is
    // would-block; all 100 give success.
    const size_t wanted = *length;
    *length = 0;
    if (count >= 0) {
        *length = size_t(count);
        return *length == wanted ? platform::tls::StatusSuccess : platform::tls::StatusWouldBlock;
    }
    // A negative count leaves length 0; only EAGAIN and EWOULDBLOCK mean try again, and any other
    // errno is an abortive close.
    return errno == EAGAIN || errno == EWOULDBLOCK ? platform::tls::StatusWouldBlock : platform::tls::StatusClosedAbort;
}

ssize_t HTTPConnection::receive(char *buffer, size_t length)
{
    for (;;) {
        const ssize_t count = ::recv(fd_, buffer, length, 0);
        if (count > 0)
            bytesReceived_ += quint64(count);
        // EINTR retries; any other result, EAGAIN included, is returned with errno left for the
        // caller.
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

ssize_t HTTPConnection::send(const char *bytes, size_t length)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
        const ssize_t count = ::send(fd_, bytes, length, MSG_NOSIGNAL);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

int HTTPConnection::continueHandshake()
{
    return tls_->handshake();
}

QWErrorPtr HTTPConnection::tlsError(int status, const QString &reason)
{
    QString text = platform::tls::statusText(status);
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    return makeError(QWTLSErrorDomain, status, text);
}

qsizetype HTTPConnection::readSome(char *buffer, qsizetype length, QWErrorPtr *error)
{
    // Returns the bytes read, 0 at the end, or -1. With -1, error is left untouched when nothing
    // is available yet and set when the transfer failed; success with nothing decrypted counts as
    // nothing available.
    if (tls_) {
        size_t processed = 0;
        const int status = tls_->read(buffer, size_t(length), &processed);
        if (status == platform::tls::StatusSuccess)
            return processed > 0 ? qsizetype(processed) : -1;
        if (status == platform::tls::StatusWouldBlock)
            return processed > 0 ? qsizetype(processed) : -1;
        if (status == platform::tls::StatusClosedGraceful || status == platform::tls::StatusClosedAbort
            || status == platform::tls::StatusClosedNoNotify)
            return 0; // the end; the response parser tells whether it came too early
        *error = tlsError(status, tls_->failureReason());
        return -1;
    }
    const ssize_t count = receive(buffer, size_t(length));
    if (count >= 0)
        return count;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        *error = makePosixError(errno);
    return -1;
}

qsizetype HTTPConnection::writeSome(const char *bytes, qsizetype length, QWErrorPtr *error)
{
    if (tls_) {
        size_t processed = 0;
        // Bytes the session still holds from an earlier write are flushed first. If they cannot
        // all go, nothing new is taken and -1 comes back without an error.
        if (tls_->pendingWriteSize() > 0) {
            const int flushed = tls_->write(nullptr, 0, &processed);
            if (flushed == platform::tls::StatusWouldBlock)
                return -1;
            if (flushed != platform::tls::StatusSuccess) {
                *error = tlsError(flushed, tls_->failureReason());
                return -1;
            }
        }
        const int status = tls_->write(bytes, size_t(length), &processed);
        if (status == platform::tls::StatusSuccess || status == platform::tls::StatusWouldBlock)
            return qsizetype(processed);
        *error = tlsError(status, tls_->failureReason());
        return -1;
    }
    const ssize_t count = send(bytes, size_t(length));
    if (count >= 0)
        return count;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        *error = makePosixError(errno);
    return -1;
}

bool HTTPConnection::isReusable() const
{
    char probe;
    // A peek that would block means the socket is open and quiet; any readable byte, or 0 for a
    // closed peer, makes it unusable.
    const ssize_t count = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void HTTPConnection::park(int connectionID, std::shared_ptr<HTTPConnection> connection)
{
    std::lock_guard lock(parkedMutex);
    parked().insert(connectionID, std::move(connection));
}

std::shared_ptr<HTTPConnection> HTTPConnection::takeParked(int connectionID, const QString &routeKey)
{
    std::shared_ptr<HTTPConnection> connection;
    {
        std::lock_guard lock(parkedMutex);
        // The entry is taken out whether or not it matches, so a stale or mismatched connection
        // does not stay parked.
        connection = parked().take(connectionID);
    }
    if (connection && connection->routeKey == routeKey && connection->isReusable())
        return connection;
    return nullptr;
}

void HTTPConnection::dropParked(int connectionID, const HTTPConnection *connection)
{
    // Declared before the lock so it is released after the lock is; if it holds the last
    // reference, the connection is destroyed and its socket closed outside the mutex.
    std::shared_ptr<HTTPConnection> dropped;
    std::lock_guard lock(parkedMutex);
    auto found = parked().find(connectionID);
    // Only the very connection passed in is removed; another one parked since under the same ID is
    // left alone.
    if (found != parked().end() && found->get() == connection) {
        dropped = std::move(*found);
        parked().erase(found);
    }
}

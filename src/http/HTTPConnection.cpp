#include "http/HTTPConnection.h"

#include <QHash>

#include <cerrno>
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

std::shared_ptr<HTTPConnection> HTTPConnection::connectTo(const QString &host, int port, QWErrorPtr *error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0 || !found) {
        *error = makeError(QWStreamErrorDomain, QWStreamHostNotFound,
            QStringLiteral("A server with the specified hostname could not be found."));
        return nullptr;
    }
    int lastErrno = ECONNREFUSED;
    for (addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
            freeaddrinfo(found);
            return std::shared_ptr<HTTPConnection>(new HTTPConnection(fd));
        }
        lastErrno = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    *error = makePosixError(lastErrno);
    return nullptr;
}

QWErrorPtr HTTPConnection::connectResult() const
{
    int code = 0;
    socklen_t length = sizeof code;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    return code == 0 ? nullptr : makePosixError(code);
}

qsizetype HTTPConnection::readSome(char *buffer, qsizetype length, QWErrorPtr *error)
{
    for (;;) {
        const ssize_t count = ::recv(fd_, buffer, size_t(length), 0);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            *error = makePosixError(errno);
        return -1;
    }
}

qsizetype HTTPConnection::writeSome(const char *bytes, qsizetype length, QWErrorPtr *error)
{
    for (;;) {
        const ssize_t count = ::send(fd_, bytes, size_t(length), MSG_NOSIGNAL);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            *error = makePosixError(errno);
        return -1;
    }
}

bool HTTPConnection::isReusable() const
{
    char probe;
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
        connection = parked().take(connectionID);
    }
    if (connection && connection->routeKey == routeKey && connection->isReusable())
        return connection;
    return nullptr;
}

void HTTPConnection::dropParked(int connectionID, const HTTPConnection *connection)
{
    std::shared_ptr<HTTPConnection> dropped;
    std::lock_guard lock(parkedMutex);
    auto found = parked().find(connectionID);
    if (found != parked().end() && found->get() == connection) {
        dropped = std::move(*found);
        parked().erase(found);
    }
}

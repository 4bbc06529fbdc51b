#pragma once

#include "http/QWError.h"

#include "platform/tls/TlsSession.h"

#include <QString>

#include <memory>
#include <vector>

#include <sys/socket.h>

// One TCP connection to a server or a proxy, non-blocking, with the pool of
// idle connections kept open for reuse under their connection id.
class HTTPConnection {
public:
    ~HTTPConnection();
    HTTPConnection(const HTTPConnection &) = delete;
    HTTPConnection &operator=(const HTTPConnection &) = delete;

    // Starts connecting; the socket becomes writable when it has connected.
    static std::shared_ptr<HTTPConnection> connectTo(const QString &host, int port, QWErrorPtr *error);
    // After the socket became writable: the outcome of the connect.
    QWErrorPtr connectResult() const;
    // After a failed connect: tries the host's next address on a new socket
    // (its descriptor then changes); false when none is left.
    bool connectToNextAddress();
    int fd() const { return fd_; }
    // Bytes read (0 at the close of the peer, -1 when nothing is there yet
    // or on error, which is then set).
    qsizetype readSome(char *buffer, qsizetype length, QWErrorPtr *error);
    qsizetype writeSome(const char *bytes, qsizetype length, QWErrorPtr *error);
    // Every byte that arrived on the socket so far: head, body, proxy
    // handshakes and TLS records alike.
    quint64 bytesReceived() const { return bytesReceived_; }
    // Still open at the far end, with nothing unasked-for waiting.
    bool isReusable() const;

    // TLS over this connection from now on; the handshake runs by steps.
    bool startTLS(const platform::tls::Settings &settings, QWErrorPtr *error);
    bool usesTLS() const { return tls_ != nullptr; }
    // A status of the TLS layer: success, StatusWouldBlock, or a failure.
    int continueHandshake();
    // Encrypted bytes still waiting for the socket.
    bool hasPendingTLSOutput() const { return tls_ && tls_->pendingWriteSize() > 0; }
    // Decrypted bytes ready without reading the socket.
    bool hasBufferedTLSInput() const { return tls_ && tls_->bufferedReadSize() > 0; }
    static QWErrorPtr tlsError(int status, const QString &reason);
    // The host, port and route the connection was made for.
    QString routeKey;

    // The idle connections, each under its connection id.
    static void park(int connectionID, std::shared_ptr<HTTPConnection> connection);
    static std::shared_ptr<HTTPConnection> takeParked(int connectionID, const QString &routeKey);
    // Closes the parked connection when it is still this one.
    static void dropParked(int connectionID, const HTTPConnection *connection);

private:
    explicit HTTPConnection(int fd);
    static int startConnect(const sockaddr_storage &address, socklen_t length, int *errnoValue);
    // The socket calls, errno kept for the caller.
    ssize_t receive(char *buffer, size_t length);
    ssize_t send(const char *bytes, size_t length);
    // A socket call's outcome as the TLS session reads it; `length` goes
    // from the count asked for to the count moved.
    static int transportStatus(ssize_t count, size_t *length);
    int fd_;
    quint64 bytesReceived_ = 0;
    std::vector<std::pair<sockaddr_storage, socklen_t>> otherAddresses_;
    std::unique_ptr<platform::tls::Session> tls_;
};

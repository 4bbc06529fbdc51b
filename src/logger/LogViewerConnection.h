#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

// A TLS connection to the log viewer the user named, used from one thread
// with blocking calls. The viewer's certificate must verify against the
// trusted certificates and the host name; anything else is refused.
class LogViewerConnection {
public:
    LogViewerConnection();
    ~LogViewerConnection();
    LogViewerConnection(const LogViewerConnection &) = delete;
    LogViewerConnection &operator=(const LogViewerConnection &) = delete;

    // Connects and completes the handshake; false with the reason.
    bool open(const QString &host, uint32_t port, QString *error);
    bool isOpen() const;
    // Hands all the bytes to the connection; false when it fails, or stalls
    // while `giveUp` says so, in which case the bytes count as not sent.
    bool send(const QByteArray &bytes, const std::function<bool()> &giveUp);
    // Takes in (and drops) what the viewer sent; false once the connection has ended.
    bool stillOpen();

private:
    std::unique_ptr<QSslSocket> socket_;
};

/*
 * Keeps one QSslSocket that open creates, connects and waits on until the TLS handshake is done,
 * and discards again when that fails, so isOpen is false before open and after a failed open. send
 * and stillOpen only work once open has succeeded. send hands the bytes over and then blocks until
 * the socket's buffers are empty, giving up when the viewer takes nothing for too long or the
 * caller's giveUp says so. stillOpen is a short poll that notices a closed connection.
 */
#include "logger/LogViewerConnection.h"

#include <QSslSocket>

namespace {
// One limit for the connection and the handshake together, since waitForEncrypted covers both.
constexpr int ConnectTimeoutMs = 3000;
// How long each wait in send lasts before the stall count and giveUp are checked again.
constexpr int WriteSliceMs = 200;
// A viewer that takes nothing for this long is given up on.
constexpr int StallLimitMs = 10000;
} // namespace

LogViewerConnection::LogViewerConnection() = default;

LogViewerConnection::~LogViewerConnection()
{
    if (socket_)
        socket_->abort();
}

bool LogViewerConnection::open(const QString &host, uint32_t port, QString *error)
{
    // The port is narrowed to quint16 below, where 65536 would become 0, so out-of-range ports are
    // refused first.
    if (port == 0 || port > 65535) {
        *error = QStringLiteral("the port %1 is not valid").arg(port);
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available");
        return false;
    }
    socket_ = std::make_unique<QSslSocket>();
    socket_->connectToHostEncrypted(host, static_cast<quint16>(port));
    if (!socket_->waitForEncrypted(ConnectTimeoutMs)) {
        // A handshake error says more than the socket's error string, so it is preferred when
        // there is one.
        const QList<QSslError> sslErrors = socket_->sslHandshakeErrors();
        *error = sslErrors.isEmpty() ? socket_->errorString() : sslErrors.first().errorString();
        socket_->abort();
        // With socket_ null, isOpen stays false and send and stillOpen refuse until open succeeds
        // again.
        socket_.reset();
        return false;
    }
    return true;
}

bool LogViewerConnection::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool LogViewerConnection::send(const QByteArray &bytes, const std::function<bool()> &giveUp)
{
    if (!isOpen() || socket_->write(bytes) != bytes.size())
        return false;
    int stalledMs = 0;
    // Both plaintext not yet encrypted and encrypted bytes not yet sent must be gone before the
    // bytes count as handed over.
    while (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() > 0) {
        if (socket_->waitForBytesWritten(WriteSliceMs)) {
            stalledMs = 0;
            continue;
        }
        // Only failed waits add up: 50 slices of 200 ms in a row reach the 10000 ms limit, while
        // any progress starts the count again.
        stalledMs += WriteSliceMs;
        if (!isOpen() || stalledMs >= StallLimitMs || giveUp()) {
            socket_->abort();
            return false;
        }
    }
    return isOpen();
}

bool LogViewerConnection::stillOpen()
{
    if (!isOpen())
        return false;
    // A zero wait lets the socket take in what arrived, a close included; reading it all keeps the
    // read buffer from growing.
    socket_->waitForReadyRead(0);
    socket_->readAll();
    return isOpen();
}

/*
 * Switches an open socket to TLS in order with its other traffic. startTLS puts one special packet
 * on both the read queue and the write queue. maybeStartTLS waits until each direction's current
 * item is that packet, marked by the StartingReadTLS and StartingWriteTLS bits, then builds the
 * session and moves unread clear bytes into sslPreBuffer. sslRead and sslWrite are the engine's
 * I/O callbacks on the connected descriptor, and continueHandshake repeats until the session is
 * secure. After that, readSecure, writeSecure and flushSSLBuffers move payload through the engine.
 */
#include "sharing/QWAsyncSocketPrivate.h"

#include <algorithm>

namespace sharing {

void QWAsyncSocket::startTLS(const QVariantMap &settings)
{
    d->runAsync([packet = std::make_shared<QWAsyncSpecialPacket>(QWAsyncSpecialPacket {settings})](Private &p) {
        // The request is dropped when the socket has not started, when reads and writes are
        // forbidden by a pending disconnect, or when TLS is already queued, so a second call does
        // nothing.
        if (!(p.flags & Started) || (p.flags & ForbidReadsWrites) || (p.flags & QueuedTLS))
            return;
        // The same packet goes on both queues, so the switch happens only after every read and
        // every write queued before it has ended.
        p.reads.queue.push_back({nullptr, nullptr, packet});
        p.writes.queue.push_back({nullptr, nullptr, packet});
        p.flags |= QueuedTLS;
        p.maybeDequeueRead();
        p.maybeDequeueWrite();
    });
}

void QWAsyncSocket::Private::maybeStartTLS()
{
    // The first direction to reach the packet returns here, and the second one to arrive starts
    // the session.
    if (!(flags & StartingReadTLS) || !(flags & StartingWriteTLS))
        return;
    // reads.current.special is the packet from startTLS, because both starting bits are set.
    tls::Settings settings = tls::Settings::fromDictionary(reads.current.special->tlsSettings);
    // A client checks the certificate against the host it was asked to reach
    // unless told another name.
    if (!settings.isServer && settings.peerName.isEmpty())
        settings.peerName = connectHost;
    QString failure;
    ssl = tls::Session::create(settings, &failure);
    // A session that cannot be made closes the socket with the engine's failure text as an
    // OtherError.
    if (!ssl) {
        closeWithError(socketError(OtherError, failure));
        return;
    }
    ssl->setIoFunctions([this](char *buffer, size_t *length) { return sslRead(buffer, length); },
        [this](const char *data, size_t *length) { return sslWrite(data, length); });
    // Bytes that arrived after the last clear read belong to the handshake.
    const char *unread = nullptr;
    size_t unreadCount = 0;
    // Moving these bytes to sslPreBuffer and resetting preBuffer stops them from being handed out
    // as clear data; sslRead gives them to the engine first.
    preBuffer.getReadBuffer(&unread, &unreadCount);
    sslPreBuffer = QByteArray(unread, static_cast<qsizetype>(unreadCount));
    preBuffer.reset();
    sslErrCode = 0;
    continueHandshake();
}

void QWAsyncSocket::Private::continueHandshake()
{
    if (!ssl)
        return;
    const int status = ssl->handshake();
    // The engine needs more bytes from the peer, so the handshake waits until the descriptor is
    // readable again.
    if (status == tls::StatusWouldBlock) {
        resumeReadSource();
        return;
    }
    if (status != tls::StatusSuccess) {
        closeWithError(sslError(status));
        return;
    }
    // Clearing both starting bits and setting Secure ends the switch.
    flags &= ~(StartingReadTLS | StartingWriteTLS);
    flags |= Secure;
    notify([](QWAsyncSocketDelegate &delegate, const SocketPtr &socket) { delegate.socketDidSecure(socket); });
    // Both currents hold the same special packet; ending it on each side lets the queued reads and
    // writes go on.
    endCurrentRead();
    endCurrentWrite();
    maybeDequeueRead();
    maybeDequeueWrite();
}

// Feeds the TLS engine: bytes kept from before the switch first, then at
// most what the read source last reported as pending, so that moving
// buffered bytes never turns into reading the stream for ever.
int QWAsyncSocket::Private::sslRead(char *buffer, size_t *length)
{
    const size_t wanted = *length;
    // For example, with 100 wanted and 30 kept, all 30 are copied and at most min(70,
    // socketFDBytesAvailable) more are read by recv.
    size_t got = std::min(wanted, static_cast<size_t>(sslPreBuffer.size()));
    std::memcpy(buffer, sslPreBuffer.constData(), got);
    sslPreBuffer.remove(0, static_cast<qsizetype>(got));
    *length = got;
    if (got == wanted)
        return tls::StatusSuccess;
    // Without a reported pending count it does not call recv and waits for readability instead.
    if (socketFDBytesAvailable == 0) {
        resumeReadSource();
        return tls::StatusWouldBlock;
    }
    const ssize_t result = ::recv(connectedFD(), buffer + got, std::min(wanted - got, socketFDBytesAvailable), 0);
    if (result > 0) {
        *length = got + static_cast<size_t>(result);
        socketFDBytesAvailable -= std::min(socketFDBytesAvailable, static_cast<size_t>(result));
        // A short read hands the engine the partial length and tells it to wait for more.
        return *length == wanted ? tls::StatusSuccess : tls::StatusWouldBlock;
    }
    // A result of 0 means the peer closed; a negative result means an error, and either way the
    // pending count is cleared.
    socketFDBytesAvailable = 0;
    if (result < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        resumeReadSource();
        return tls::StatusWouldBlock;
    }
    return tls::StatusClosedAbort;
}

int QWAsyncSocket::Private::sslWrite(const char *data, size_t *length)
{
    const size_t wanted = *length;
    *length = 0;
    // After a short send this bit stays cleared until it is set again, so no send is tried
    // meanwhile.
    if (!(flags & CanAcceptBytes)) {
        resumeWriteSource();
        return tls::StatusWouldBlock;
    }
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
    const ssize_t result = ::send(connectedFD(), data, wanted, MSG_NOSIGNAL);
    if (result >= 0 && static_cast<size_t>(result) == wanted) {
        *length = wanted;
        return tls::StatusSuccess;
    }
    flags &= ~CanAcceptBytes;
    resumeWriteSource();
    // A partial send reports how many bytes went out, so the engine keeps the rest.
    if (result >= 0) {
        *length = static_cast<size_t>(result);
        return tls::StatusWouldBlock;
    }
    return errno == EWOULDBLOCK || errno == EAGAIN ? tls::StatusWouldBlock : tls::StatusClosedAbort;
}

void QWAsyncSocket::Private::flushSSLBuffers()
{
    // Decrypted bytes are only added when preBuffer is empty, so new bytes never land behind bytes
    // still waiting there.
    if (!(flags & Secure) || !ssl || preBuffer.availableBytes() > 0)
        return;
    for (size_t estimate = estimatedBytesAvailable(); estimate > 0; estimate = estimatedBytesAvailable()) {
        preBuffer.ensureCapacityForWrite(estimate);
        size_t got = 0;
        const int status = ssl->read(preBuffer.writeBuffer(), estimate, &got);
        preBuffer.didWrite(got);
        // It stops on any status other than success and on a zero-byte read, so the loop cannot
        // spin.
        if (status != tls::StatusSuccess || got == 0)
            break;
    }
}

// Reads what the TLS engine gives for the current read, at most `wanted`.
void QWAsyncSocket::Private::readSecure(
    char *target, size_t wanted, size_t *received, bool *waiting, bool *endOfStream, MaybeError *error)
{
    int status = tls::StatusSuccess;
    while (*received < wanted && status == tls::StatusSuccess) {
        size_t got = 0;
        status = ssl->read(target + *received, wanted - *received, &got);
        *received += got;
    }
    if (status == tls::StatusWouldBlock) {
        *waiting = true;
    } else if (status == tls::StatusClosedGraceful || status == tls::StatusClosedAbort) {
        // A closed status is kept in sslErrCode and recorded as read end-of-file rather than an
        // error.
        sslErrCode = status;
        *endOfStream = true;
        flags |= HasReadEOF;
    } else if (status != tls::StatusSuccess) {
        *error = sslError(status);
    }
}

// Writes the current packet through the TLS engine in pieces; a piece the
// engine took but could not send yet counts once it has been flushed.
void QWAsyncSocket::Private::writeSecure(
    const char *data, size_t remaining, size_t *written, bool *waiting, MaybeError *error)
{
    bool finishedByFlush = false;
    if (sslWriteCachedLength > 0) {
        size_t processed = 0;
        // A write with no new data asks the engine to send the piece it held back after the last
        // WouldBlock.
        const int status = ssl->write(nullptr, 0, &processed);
        if (status == tls::StatusWouldBlock) {
            *waiting = true;
        } else if (status != tls::StatusSuccess) {
            *error = sslError(status);
        } else {
            *written = sslWriteCachedLength;
            sslWriteCachedLength = 0;
            // For example, a held piece of 1696 bytes with 1696 remaining completes the packet
            // without a new write.
            finishedByFlush = *written >= remaining;
        }
    }
    while (!*waiting && !*error && !finishedByFlush && *written < remaining) {
        // For example, 100000 bytes go as 32768, 32768, 32768 and 1696.
        const size_t piece = std::min(tlsWritePiece, remaining - *written);
        size_t processed = 0;
        const int status = ssl->write(data + *written, piece, &processed);
        if (status == tls::StatusSuccess) {
            *written += piece;
        } else if (status == tls::StatusWouldBlock) {
            // The engine has taken this piece but not sent it all, so it is not counted until the
            // flush above succeeds.
            sslWriteCachedLength = piece;
            *waiting = true;
        } else {
            *error = sslError(status);
        }
    }
}

} // namespace sharing

/*
 * A non-blocking HTTP/1.x client stream driven by a run loop. It connects directly, through a
 * SOCKS proxy, or through an HTTP proxy with a CONNECT tunnel for https, runs TLS when needed,
 * sends the head and streams the request body, then parses the response into a body buffer that
 * read() drains. handleSocket steps a phase state machine on each socket event, notifyClient
 * reports bytes, end or error to the client callback, and updatePollEvents then chooses which
 * events to watch. Idle connections are taken from and returned to a pool under a route string, so
 * reuse needs the same target, proxy and TLS settings.
 */
#include "http/HTTPReadStream.h"

#include "http/QWInputStream.h"

#include <QCryptographicHash>

#include <poll.h>

#include <cstring>

namespace {

// readChunk caps the unread body kept in memory (reading pauses once 256 KiB waits) and sizes the
// stack buffer of one read; bodyChunk is one piece of request body.
constexpr qsizetype readChunk = 256 * 1024;
constexpr qsizetype bodyChunk = 64 * 1024;

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Header text with line breaks taken out, so no value can start a field of its own.
QByteArray headerText(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    bytes.replace('\r', "").replace('\n', "");
    return bytes;
}

QByteArray headerLine(const QString &name, const QString &value)
{
    return headerText(name) + ": " + headerText(value) + "\r\n";
}

// Always includes the port; e.g. an IPv6 host ::1 over https gives [::1]:443.
QByteArray authority(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    return host + ':' + QByteArray::number(defaultPort(url));
}

} // namespace

HTTPReadStream::HTTPReadStream(HTTPRequestMessage message, std::shared_ptr<QWInputStream> body)
    : message_(std::move(message))
    , body_(std::move(body))
{
}

HTTPReadStream::~HTTPReadStream()
{
    unschedule();
    if (body_)
        body_->close();
}

// Returns false only for a scheme other than http or https, or a missing host; a body that fails
// to open still returns true, with the error stored for notifyClient to report.
bool HTTPReadStream::open()
{
    const QString scheme = message_.url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || message_.url.host().isEmpty())
        return false;
    if (body_ && !body_->open())
        fail(body_->streamError());
    else
        startConnection();
    return true;
}

void HTTPReadStream::startConnection()
{
    const bool viaProxy = proxy_.type != HTTPProxySettings::None && !proxy_.host.isEmpty() && proxy_.port > 0;
    const QString host = viaProxy ? proxy_.host : message_.url.host();
    const int port = viaProxy ? proxy_.port : defaultPort(message_.url);
    const QString route = message_.url.scheme().toLower() + QStringLiteral("://") + message_.url.host().toLower()
        + QLatin1Char(':') + QString::number(defaultPort(message_.url))
        + (viaProxy ? QStringLiteral("|%1:%2:%3").arg(proxy_.host).arg(proxy_.port).arg(int(proxy_.type)) : QString())
        + tlsRouteKey();
    if (connectionID_ != 0 && (connection_ = HTTPConnection::takeParked(connectionID_, route))) {
        reused_ = true;
        // A connection to the proxy whose CONNECT was refused (a 407 on the
        // way to answering it) asks again before any TLS.
        if (viaHTTPProxy() && isSecure(message_.url) && !connection_->usesTLS())
            beginTunnel();
        else
            beginExchange();
        return;
    }
    QWErrorPtr error;
    connection_ = HTTPConnection::connectTo(host, port, &error);
    if (!connection_) {
        fail(error);
        return;
    }
    connection_->routeKey = route;
    phase_ = Phase::Connecting;
}

// E.g. validation on and the other three off gives |tls:1000:<hex>, where hex is the SHA-256 of
// the client certificate (of an empty array when there is none).
QString HTTPReadStream::tlsRouteKey() const
{
    // A connection checked more loosely, or showing another identity, never
    // serves a request that asks otherwise.
    if (!isSecure(message_.url))
        return {};
    const auto &settings = tlsSettings_;
    const QByteArray identity = settings.identity ? settings.identity->certificate : QByteArray();
    return QStringLiteral("|tls:%1%2%3%4:%5")
        .arg(int(settings.validatesCertificateChain))
        .arg(int(settings.allowsAnyRoot))
        .arg(int(settings.allowsExpiredCertificates))
        .arg(int(settings.allowsAnyHostName))
        .arg(QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex()));
}

// Scheduling twice is ignored. The descriptor is -1 until a connection exists. The deferred
// notification holds only a weak pointer, so a stream destroyed meanwhile is not touched.
void HTTPReadStream::schedule(RunLoop &loop, const QString &mode)
{
    if (sourceId_ != 0)
        return;
    loop_ = &loop;
    mode_ = mode;
    sourceId_ = loop.addSocket(
        connection_ ? connection_->fd() : -1, 0, mode, [this](short revents) { handleSocket(revents); });
    updatePollEvents();
    // Whatever happened while the stream was not scheduled is told now.
    std::weak_ptr<HTTPReadStream> weak = weak_from_this();
    loop.perform(mode, [weak] {
        if (auto self = weak.lock())
            self->notifyClient();
    });
}

void HTTPReadStream::unschedule()
{
    if (sourceId_ == 0)
        return;
    loop_->removeSource(sourceId_);
    sourceId_ = 0;
}

// dropParked closes the pooled connection only if it is still this one, so a connection already
// handed to another request stays open.
void HTTPReadStream::close()
{
    unschedule();
    if (body_)
        body_->close();
    if (parked_ && connection_)
        HTTPConnection::dropParked(connectionID_, connection_.get());
    connection_.reset();
    client_ = nullptr;
}

// Copies out of the buffered body and returns 0 when none is buffered; once all of it is consumed
// the buffer is emptied and the offset reset, so it does not grow without bound.
qsizetype HTTPReadStream::read(char *buffer, qsizetype maxLength)
{
    const qsizetype count = std::min(maxLength, bodyBuffer_.size() - bodyOffset_);
    std::memcpy(buffer, bodyBuffer_.constData() + bodyOffset_, size_t(count));
    bodyOffset_ += count;
    if (bodyOffset_ == bodyBuffer_.size()) {
        bodyBuffer_.resize(0);
        bodyOffset_ = 0;
    }
    return count;
}

// While tunnelling, the parser holds the proxy's CONNECT answer, which is not shown; a refusal
// becomes visible once the phase moves to Receiving.
std::optional<HTTPResponseHead> HTTPReadStream::responseHead() const
{
    if (parser_ && parser_->headComplete() && phase_ != Phase::Tunnel)
        return parser_->head();
    return std::nullopt;
}

// self keeps the stream alive across client callbacks. Phases are stepped while they make
// progress; the loop stops as soon as body bytes are available, so the client reads before more is
// pulled from the socket.
void HTTPReadStream::handleSocket(short revents)
{
    auto self = shared_from_this();
    if (revents & POLLNVAL)
        return;
    bool progressed = true;
    while (progressed && connection_) {
        switch (phase_) {
        case Phase::Connecting:
            progressed = (revents & (POLLOUT | POLLERR | POLLHUP)) && advanceConnect();
            revents = POLLIN | POLLOUT;
            break;
        case Phase::SocksGreeting:
        case Phase::SocksConnect:
        case Phase::Tunnel:
            progressed = advanceSocks();
            break;
        case Phase::Handshake:
            progressed = advanceHandshake();
            break;
        case Phase::Sending:
            progressed = advanceSending();
            break;
        case Phase::Receiving:
            progressed = advanceReceiving();
            break;
        case Phase::Done:
        case Phase::Failed:
            progressed = false;
            break;
        }
        if (hasBytesAvailable())
            break;
    }
    notifyClient();
}

// On a failed connect the next address gets a new descriptor, so the socket source is rebuilt with
// the same loop and mode; with no address left the stream fails.
bool HTTPReadStream::advanceConnect()
{
    if (QWErrorPtr error = connection_->connectResult()) {
        if (connection_->connectToNextAddress()) {
            // The next address has a socket of its own to watch.
            RunLoop *loop = loop_;
            const QString mode = mode_;
            unschedule();
            if (loop)
                schedule(*loop, mode);
            return false;
        }
        fail(makeError(
            QWStreamErrorDomain, QWStreamCannotConnect, QStringLiteral("Could not connect to the server."), error));
        return false;
    }
    if (proxy_.type == HTTPProxySettings::SOCKS) {
        // The greeting goes out through flushOutput in advanceSocks, which reads the proxy's reply
        // only after all of output_ has been written.
        output_ = QByteArray("\x05\x01\x00", 3);
        outputOffset_ = 0;
        phase_ = Phase::SocksGreeting;
    } else if (viaHTTPProxy() && isSecure(message_.url)) {
        beginTunnel();
    } else {
        beginExchange();
    }
    return true;
}

bool HTTPReadStream::viaHTTPProxy() const
{
    return proxy_.type == HTTPProxySettings::HTTP || proxy_.type == HTTPProxySettings::HTTPS;
}

void HTTPReadStream::beginTunnel()
{
    // The CONNECT target and Host both use host:port, followed by the proxy headers, such as proxy
    // credentials.
    output_ = "CONNECT " + authority(message_.url) + " HTTP/1.1\r\nHost: " + authority(message_.url) + "\r\n";
    for (const auto &[name, value] : message_.proxyHeaders.fields())
        output_ += headerLine(name, value);
    output_ += "\r\n";
    outputOffset_ = 0;
    // The CONNECT has no body: a refusal may leave the connection for the answer.
    bodyExhausted_ = true;
    // This parser reads only the proxy's answer; a 2xx answer replaces it in beginExchange.
    parser_ = std::make_unique<HTTPResponseParser>();
    parser_->setBodySink([this](const char *bytes, qsizetype length) { bodyBuffer_.append(bytes, length); });
    phase_ = Phase::Tunnel;
}

bool HTTPReadStream::advanceHandshake()
{
    const int status = connection_->continueHandshake();
    if (status == platform::tls::StatusWouldBlock)
        return false;
    if (status != platform::tls::StatusSuccess) {
        fail(HTTPConnection::tlsError(status, QString()));
        return false;
    }
    beginExchange();
    return true;
}

// Shared by the SOCKS phases and the tunnel: pending output is written first and the reply is read
// only afterwards. End of stream or an error means the proxy gave up. Bytes may arrive in pieces,
// so socksInput_ accumulates them until a full reply is there.
bool HTTPReadStream::advanceSocks()
{
    if (!flushOutput())
        return false;
    if (outputOffset_ < output_.size())
        return false;
    char buffer[4096];
    QWErrorPtr error;
    const qsizetype count = connection_->readSome(buffer, sizeof buffer, &error);
    if (count == 0 || error) {
        fail(makeError(
            QWStreamErrorDomain, QWStreamProxyRefused, QStringLiteral("The proxy closed the connection."), error));
        return false;
    }
    if (count < 0)
        return false;
    if (phase_ == Phase::Tunnel) {
        parser_->feed(buffer, count);
        if (parser_->state() == HTTPResponseParser::State::Failed) {
            fail(parser_->error());
            return false;
        }
        if (!parser_->headComplete())
            return true;
        if (parser_->head().statusCode / 100 == 2) {
            parser_.reset();
            beginExchange();
        } else {
            // The proxy's refusal (a 407 among them) is the answer of this exchange.
            phase_ = Phase::Receiving;
            if (parser_->state() == HTTPResponseParser::State::Done)
                endResponse();
        }
        return true;
    }
    socksInput_.append(buffer, count);
    if (phase_ == Phase::SocksGreeting) {
        if (socksInput_.size() < 2)
            return true;
        if (socksInput_[0] != 5 || socksInput_[1] != 0) {
            fail(makeError(QWStreamErrorDomain, QWStreamProxyRefused, QStringLiteral("The SOCKS proxy refused us.")));
            return false;
        }
        // The host is cut to 255 bytes because its length travels in one byte; the port is split
        // high byte first, e.g. 443 gives 0x01 then 0xBB.
        const QByteArray host = message_.url.host(QUrl::FullyEncoded).toLatin1().left(255);
        const int port = defaultPort(message_.url);
        output_ = QByteArray("\x05\x01\x00\x03", 4) + char(host.size()) + host + char(port >> 8) + char(port & 0xff);
        outputOffset_ = 0;
        socksInput_.clear();
        phase_ = Phase::SocksConnect;
        return true;
    }
    if (socksInput_.size() < 5)
        return true;
    if (socksInput_[0] != 5 || socksInput_[1] != 0) {
        fail(makeError(
            QWStreamErrorDomain, QWStreamProxyRefused, QStringLiteral("The SOCKS proxy could not reach the server.")));
        return false;
    }
    const int addressType = socksInput_[3];
    // The reply length depends on its address type; e.g. type 3 with a length byte of 11 needs 7 +
    // 11 = 18 bytes before the exchange starts.
    const qsizetype needed = addressType == 1 ? 10 : addressType == 4 ? 22 : 7 + uchar(socksInput_[4]);
    if (socksInput_.size() < needed)
        return true;
    socksInput_.clear();
    beginExchange();
    return true;
}

// For https without TLS yet, this only starts TLS and returns; advanceHandshake calls it again
// after the handshake, and that second call builds the head. The HEAD flag tells the parser no
// body follows.
void HTTPReadStream::beginExchange()
{
    if (isSecure(message_.url) && !connection_->usesTLS()) {
        QWErrorPtr error;
        if (!connection_->startTLS(tlsSettings_, &error)) {
            fail(error);
            return;
        }
        phase_ = Phase::Handshake;
        return;
    }
    output_ = requestHead();
    outputOffset_ = 0;
    bodyBytesInOutput_ = 0;
    parser_ = std::make_unique<HTTPResponseParser>(
        message_.method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0);
    parser_->setBodySink([this](const char *bytes, qsizetype length) { bodyBuffer_.append(bytes, length); });
    bodyExhausted_ = !body_;
    phase_ = Phase::Sending;
}

QByteArray HTTPReadStream::requestHead() const
{
    const QUrl &url = message_.url;
    const bool absoluteForm = viaHTTPProxy() && !isSecure(url);
    QByteArray target;
    if (absoluteForm) {
        target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    } else {
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head
        = headerText(message_.method) + ' ' + target + (message_.httpVersionOne ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    if (!message_.headers.contains(QStringLiteral("Host"))) {
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url.port() > 0)
            host += ':' + QByteArray::number(url.port());
        head += "Host: " + host + "\r\n";
    }
    for (const auto &[name, value] : message_.headers.fields())
        if (name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) != 0)
            head += headerLine(name, value);
    if (absoluteForm)
        for (const auto &[name, value] : message_.proxyHeaders.fields())
            head += headerLine(name, value);
    return head + "\r\n";
}

// The last bodyBytesInOutput_ bytes of output_ are body, and only those are counted; e.g. 100
// bytes with 40 of body start at 60, so writing 20 from offset 50 counts 10. A negative count
// means the write would block, which is not an error.
bool HTTPReadStream::flushOutput()
{
    while (outputOffset_ < output_.size()) {
        QWErrorPtr error;
        const qsizetype count
            = connection_->writeSome(output_.constData() + outputOffset_, output_.size() - outputOffset_, &error);
        if (error) {
            fail(error);
            return false;
        }
        if (count < 0)
            return true;
        const qsizetype bodyStart = output_.size() - bodyBytesInOutput_;
        const qsizetype before = std::max(outputOffset_, bodyStart);
        outputOffset_ += count;
        if (phase_ == Phase::Sending && outputOffset_ > before)
            bodyBytesWritten_ += outputOffset_ - before;
    }
    return true;
}

// Once output_ is drained, the next body piece replaces it; a read of 0 marks the body's end. The
// phase moves to Receiving only after the last byte is written.
bool HTTPReadStream::advanceSending()
{
    if (!flushOutput())
        return false;
    bool progressed = false;
    if (outputOffset_ == output_.size() && !bodyExhausted_) {
        QByteArray piece(bodyChunk, Qt::Uninitialized);
        const qsizetype count = body_->read(piece.data(), piece.size());
        if (count < 0) {
            fail(body_->streamError() ? body_->streamError()
                                      : makeError(QWStreamErrorDomain, QWStreamBodyUnreadable,
                                          QStringLiteral("The request body could not be read.")));
            return false;
        }
        bodyExhausted_ = count == 0;
        piece.resize(count);
        output_ = piece;
        outputOffset_ = 0;
        bodyBytesInOutput_ = count;
        progressed = count > 0;
    }
    if (outputOffset_ == output_.size() && bodyExhausted_) {
        phase_ = Phase::Receiving;
        return true;
    }
    // The server may answer before it has read the whole body.
    return advanceReceiving() || progressed;
}

// Reading stops while a full readChunk of unread body is buffered, which keeps memory bounded
// until the client reads. A negative count means nothing yet; 0 means the peer closed, which may
// end a body delimited by the close.
bool HTTPReadStream::advanceReceiving()
{
    if (bodyBuffer_.size() - bodyOffset_ >= readChunk)
        return false;
    char buffer[readChunk];
    QWErrorPtr error;
    const qsizetype count = connection_->readSome(buffer, readChunk, &error);
    if (error) {
        // A reset before any answer is a lost connection, which may be tried again.
        fail(parser_->bytesSeen() == 0 && isConnectionLostError(error) ? makeError(
                 QWStreamErrorDomain, QWStreamConnectionLost, QStringLiteral("The network connection was lost"), error)
                                                                       : error);
        return false;
    }
    if (count < 0)
        return false;
    if (count == 0) {
        peerClosed_ = true;
        parser_->feedEnd();
    } else {
        const qsizetype used = parser_->feed(buffer, count);
        if (used < count)
            peerClosed_ = true; // bytes past the response: the connection is no good for another
    }
    if (parser_->state() == HTTPResponseParser::State::Failed) {
        fail(parser_->error());
        return false;
    }
    if (parser_->state() == HTTPResponseParser::State::Done) {
        endResponse();
        return false;
    }
    return count > 0;
}

// The decision is taken before the phase changes, and the connection is pooled under this stream's
// id.
void HTTPReadStream::endResponse()
{
    const bool keep = keepsConnectionAfterResponse();
    phase_ = Phase::Done;
    if (keep) {
        parked_ = true;
        HTTPConnection::park(connectionID_, connection_);
    }
}

// No reuse without an id, after the peer closed, when the body ran to the close, or when the
// request was not fully sent. HTTP/1.1 keeps the connection unless the response says close;
// HTTP/1.0 needs keep-alive, e.g. Connection: Keep-Alive.
bool HTTPReadStream::keepsConnectionAfterResponse() const
{
    if (connectionID_ == 0 || peerClosed_ || parser_->bodyEndsAtClose() || outputOffset_ < output_.size()
        || !bodyExhausted_)
        return false;
    const HTTPResponseHead &head = parser_->head();
    const QString connection = head.headers.value(QStringLiteral("Connection")).toLower();
    if (connection.contains(QLatin1String("close")))
        return false;
    return head.version != QLatin1String("HTTP/1.0") || connection.contains(QLatin1String("keep-alive"));
}

// Only the first error is kept; later failures leave it in place.
void HTTPReadStream::fail(QWErrorPtr error)
{
    if (phase_ == Phase::Failed)
        return;
    phase_ = Phase::Failed;
    error_ = std::move(error);
}

// Writing is watched while output is pending or TLS has bytes to send; reading only while there is
// room in the buffer, so a full buffer stops socket events until the client reads.
void HTTPReadStream::updatePollEvents()
{
    if (sourceId_ == 0)
        return;
    const bool roomToRead = bodyBuffer_.size() - bodyOffset_ < readChunk;
    const bool toWrite = outputOffset_ < output_.size();
    short events = 0;
    switch (phase_) {
    case Phase::Connecting:
        events = POLLOUT;
        break;
    case Phase::SocksGreeting:
    case Phase::SocksConnect:
    case Phase::Tunnel:
        events = toWrite ? POLLOUT : POLLIN;
        break;
    case Phase::Handshake:
        events = connection_ && connection_->hasPendingTLSOutput() ? POLLOUT : POLLIN;
        break;
    case Phase::Sending:
        events = POLLOUT | (roomToRead ? POLLIN : 0);
        break;
    case Phase::Receiving:
        events = roomToRead ? POLLIN : 0;
        if (connection_ && connection_->hasPendingTLSOutput())
            events |= POLLOUT;
        break;
    case Phase::Done:
    case Phase::Failed:
        break;
    }
    loop_->setSocketEvents(sourceId_, events);
}

// Bytes are offered while the client keeps consuming them; if a callback reads nothing, the loop
// stops instead of spinning. Error and end are each reported once. In Receiving, room freed by the
// client is filled from the socket before the loop tries again.
void HTTPReadStream::notifyClient()
{
    auto self = shared_from_this();
    while (client_ && isScheduled()) {
        if (hasBytesAvailable()) {
            const qsizetype before = bodyOffset_ + bodyBuffer_.size();
            client_(HasBytesAvailable);
            if (bodyOffset_ + bodyBuffer_.size() == before)
                break;
            continue;
        }
        if (phase_ == Phase::Failed && !errorReported_) {
            errorReported_ = true;
            client_(ErrorOccurred);
        } else if (phase_ == Phase::Done && !endReported_) {
            endReported_ = true;
            client_(EndEncountered);
        } else if (phase_ == Phase::Receiving && connection_) {
            // Room again after the client read: take what the socket holds.
            const qsizetype before = bodyBuffer_.size() - bodyOffset_;
            if (!advanceReceiving() && bodyBuffer_.size() - bodyOffset_ == before && phase_ == Phase::Receiving)
                break;
            continue;
        }
        break;
    }
    updatePollEvents();
}

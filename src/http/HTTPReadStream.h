#pragma once

#include "http/HTTPConnection.h"
#include "http/HTTPResponseParser.h"
#include "http/QWError.h"
#include "http/QWHeaders.h"
#include "http/RunLoop.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWInputStream;

// The request message of one attempt: method, URL, version and header fields.
struct HTTPRequestMessage {
    QString method;
    QUrl url;
    bool httpVersionOne = false; // HTTP/1.0 instead of 1.1
    QWHeaders headers;
    // Fields for an HTTP proxy alone (its credentials): sent on the CONNECT
    // of a tunnel or on a plain request the proxy forwards, never to the
    // server and never inside a tunnel.
    QWHeaders proxyHeaders;
};

// How a stream reaches its server.
struct HTTPProxySettings {
    enum Type { None, HTTP, HTTPS, SOCKS };
    Type type = None;
    QString host;
    int port = 0;
};

// One HTTP exchange over a connection of its own or a reused one: writes the
// request (and its body from a QWInputStream), reads the response, and tells
// its client of three events while it is scheduled on a run loop.
class HTTPReadStream : public std::enable_shared_from_this<HTTPReadStream> {
public:
    enum Event { HasBytesAvailable = 2, ErrorOccurred = 8, EndEncountered = 16 };
    using Client = std::function<void(Event)>;

    HTTPReadStream(HTTPRequestMessage message, std::shared_ptr<QWInputStream> body);
    ~HTTPReadStream();

    void setProxy(const HTTPProxySettings &proxy) { proxy_ = proxy; }
    // How an https exchange checks its server and shows itself.
    void setTLSSettings(const platform::tls::Settings &settings) { tlsSettings_ = settings; }
    // Reuse a parked connection of this id, and park this one after a whole response.
    void setPersistentConnection(int connectionID) { connectionID_ = connectionID; }
    void setClient(Client client) { client_ = std::move(client); }

    bool open();
    void schedule(RunLoop &loop, const QString &mode);
    void unschedule();
    bool isScheduled() const { return sourceId_ != 0; }
    void close();

    bool hasBytesAvailable() const { return bodyBuffer_.size() > bodyOffset_; }
    qsizetype read(char *buffer, qsizetype maxLength);
    // The response head once it is complete.
    std::optional<HTTPResponseHead> responseHead() const;
    qint64 requestBytesWritten() const { return bodyBytesWritten_; }
    // Bytes that arrived on the connection so far, of any kind.
    quint64 bytesReceived() const { return connection_ ? connection_->bytesReceived() : 0; }
    QWErrorPtr error() const { return error_; }
    // The connection was taken from the idle ones.
    bool reusedConnection() const { return reused_; }

private:
    enum class Phase { Connecting, SocksGreeting, SocksConnect, Tunnel, Handshake, Sending, Receiving, Done, Failed };

    void startConnection();
    void handleSocket(short revents);
    bool advanceConnect();
    bool advanceSocks();
    bool advanceHandshake();
    bool advanceSending();
    bool advanceReceiving();
    bool flushOutput();
    void beginExchange();
    void beginTunnel();
    bool viaHTTPProxy() const;
    void endResponse();
    QByteArray requestHead() const;
    void fail(QWErrorPtr error);
    void updatePollEvents();
    void notifyClient();
    bool keepsConnectionAfterResponse() const;
    QString tlsRouteKey() const;

    HTTPRequestMessage message_;
    std::shared_ptr<QWInputStream> body_;
    HTTPProxySettings proxy_;
    platform::tls::Settings tlsSettings_;
    int connectionID_ = 0;
    Client client_;

    std::shared_ptr<HTTPConnection> connection_;
    bool reused_ = false;
    bool parked_ = false;
    Phase phase_ = Phase::Connecting;
    QByteArray output_;
    qsizetype outputOffset_ = 0;
    bool bodyExhausted_ = false;
    qint64 bodyBytesInOutput_ = 0;
    qint64 bodyBytesWritten_ = 0;
    QByteArray socksInput_;
    std::unique_ptr<HTTPResponseParser> parser_;
    QByteArray bodyBuffer_;
    qsizetype bodyOffset_ = 0;
    QWErrorPtr error_;
    bool endReported_ = false;
    bool errorReported_ = false;
    bool peerClosed_ = false;

    RunLoop *loop_ = nullptr;
    QString mode_;
    RunLoop::SourceId sourceId_ = 0;
};

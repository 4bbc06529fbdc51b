#pragma once

#include "sharing/QWAsyncSocket.h"
#include "sharing/TWDataReader.h"

#include <QHash>
#include <QVariantMap>

#include <list>
#include <mutex>

namespace sharing {

class TWSocketReader;

// What a data server asks its owner. Every operation is optional: the
// defaults answer nothing, so a data request gets int32 0 and a download
// int64 0. Called on the server's queue.
class TWServerDelegate {
public:
    virtual ~TWServerDelegate() = default;
    virtual QByteArray onClientRequestByParameter(TWSocketReader *, const QVariantMap &) { return {}; }
    virtual std::shared_ptr<TWDataReader> onClientRequestFileByParameter(TWSocketReader *, const QVariantMap &)
    {
        return nullptr;
    }
    // A finished upload: the received file in the private temporary folder.
    virtual void onClientUploadedFile(TWSocketReader *, const QString &, const QVariantMap &) { }
};

class TWServer;

// The server side of one accepted connection after its request type was
// read: collects the framed parameter archive and runs its exchange.
class TWSocketReader {
public:
    TWSocketReader(SocketPtr socket, TWServer *server, QString className, long commandTag);
    virtual ~TWSocketReader();
    const SocketPtr &socket() const { return socket_; }
    void startReader();
    void doReadData(const QByteArray &data, long tag);
    virtual double shouldTimeoutReadWithTag(long, double, size_t) { return 0; }
    // The connection closed.
    virtual void didDisconnect() { }

protected:
    virtual QByteArray errorReply(qint64 value) const = 0;
    virtual void handleParameter(const QVariantMap &parameter) = 0;
    virtual void handleRead(const QByteArray &data, long tag) = 0;
    // Closes the connection, logging why.
    void refuse(const QString &reason);
    // Reads that only notice the peer's close or its silence.
    void watchForClose();

    SocketPtr socket_;
    TWServer *server_;
    QString className_;

private:
    long commandTag_;
    bool readCommandHeader_ = false;
};

// Listens for the sharing requests (data, download, upload), reads each new
// connection's request type and hands it to a handler within the per-type
// limits; the handlers ask the owner for what to answer.
class TWServer : public QWAsyncSocketDelegate, public std::enable_shared_from_this<TWServer> {
public:
    static std::shared_ptr<TWServer> create();
    ~TWServer() override;

    bool startServer(SocketError *error);
    void stopServer();
    bool isServerStarted() const;
    QString serverAddress() const;
    quint16 serverPort() const;

    void setDelegate(std::weak_ptr<TWServerDelegate> delegate);
    std::shared_ptr<TWServerDelegate> delegate() const;
    // The live handlers of one kind ("DataInfoReader", "FileReader", "FileUploader").
    int liveReaderCount(const QString &kind) const;
    std::shared_ptr<TWSocketReader> queryReaderBySocket(const SocketPtr &socket) const;
    void removeReaderBySocket(const SocketPtr &socket);

    void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;
    double socketShouldTimeoutRead(const SocketPtr &socket, long tag, double elapsed, size_t done) override;
    void socketDidDisconnect(const SocketPtr &socket, const MaybeError &error) override;

private:
    TWServer() = default;
    void handshake(const SocketPtr &socket, const QByteArray &data);

    mutable std::mutex mutex_;
    SocketPtr asyncSocket_;
    bool isServerStarted_ = false;
    quint16 serverPort_ = 0;
    platform::dispatch::QueuePtr queue_;
    QHash<QString, int> liveCounts_;
    std::list<std::pair<QString, std::shared_ptr<TWSocketReader>>> socketReaders_;
    std::weak_ptr<TWServerDelegate> delegate_;
};

} // namespace sharing

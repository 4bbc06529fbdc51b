#include "sharing/TWServer.h"

#include "logger/Logger.h"
#include "sharing/SharingWire.h"
#include "sharing/TWSocketReaders.h"

namespace sharing {

using namespace wire;

namespace {

struct Kind {
    qint32 type;
    const char *key;
    int limit;
};

constexpr Kind kinds[] = {
    {DataRequest, "DataInfoReader", 3},
    {FileDownload, "FileReader", 5},
    {FileUpload, "FileUploader", 5},
};

std::shared_ptr<TWSocketReader> makeReader(qint32 type, const SocketPtr &socket, TWServer *server)
{
    switch (type) {
    case DataRequest:
        return std::make_shared<TWSocketDataInfoReader>(socket, server);
    case FileDownload:
        return std::make_shared<TWSocketFileReader>(socket, server);
    default:
        return std::make_shared<TWSocketFileUpload>(socket, server);
    }
}

} // namespace

std::shared_ptr<TWServer> TWServer::create()
{
    std::shared_ptr<TWServer> server(new TWServer);
    // One serial queue for every connection of this server, so the events of
    // one connection never overtake each other.
    server->queue_ = platform::dispatch::createSerialQueue(QStringLiteral("TWServer"));
    return server;
}

TWServer::~TWServer()
{
    if (asyncSocket_)
        asyncSocket_->disconnect();
}

bool TWServer::startServer(SocketError *error)
{
    std::lock_guard lock(mutex_);
    if (isServerStarted_)
        return true;
    SocketPtr socket = QWAsyncSocket::create(weak_from_this(), queue_);
    if (!socket->acceptOnPort(0, error))
        return false;
    asyncSocket_ = socket;
    isServerStarted_ = true;
    serverPort_ = socket->localPort();
    return true;
}

void TWServer::stopServer()
{
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        if (!isServerStarted_)
            return;
        socket = std::move(asyncSocket_);
        isServerStarted_ = false;
    }
    socket->disconnect();
}

bool TWServer::isServerStarted() const
{
    std::lock_guard lock(mutex_);
    return isServerStarted_;
}

QString TWServer::serverAddress() const
{
    std::lock_guard lock(mutex_);
    return asyncSocket_ ? asyncSocket_->localHost() : QString();
}

quint16 TWServer::serverPort() const
{
    std::lock_guard lock(mutex_);
    return serverPort_;
}

void TWServer::setDelegate(std::weak_ptr<TWServerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<TWServerDelegate> TWServer::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

int TWServer::liveReaderCount(const QString &kind) const
{
    std::lock_guard lock(mutex_);
    return liveCounts_.value(kind);
}

std::shared_ptr<TWSocketReader> TWServer::queryReaderBySocket(const SocketPtr &socket) const
{
    std::lock_guard lock(mutex_);
    for (const auto &[kind, reader] : socketReaders_)
        if (reader->socket() == socket)
            return reader;
    return nullptr;
}

void TWServer::removeReaderBySocket(const SocketPtr &socket)
{
    std::lock_guard lock(mutex_);
    for (auto entry = socketReaders_.begin(); entry != socketReaders_.end(); ++entry) {
        if (entry->second->socket() == socket) {
            --liveCounts_[entry->first];
            socketReaders_.erase(entry);
            return;
        }
    }
}

void TWServer::socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket)
{
    socket->readDataToLength(4, requestTimeout, TagHandshake);
}

void TWServer::socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag)
{
    if (tag == TagHandshake) {
        handshake(socket, data);
        return;
    }
    if (const auto reader = queryReaderBySocket(socket))
        reader->doReadData(data, tag);
}

void TWServer::handshake(const SocketPtr &socket, const QByteArray &data)
{
    const qint32 type = readInt32(data);
    const Kind *kind = nullptr;
    for (const Kind &candidate : kinds)
        if (candidate.type == type)
            kind = &candidate;
    if (!kind) {
        LogMessage(
            QStringLiteral("TWServer"), 0, QStringLiteral("Closing a connection of unknown request type %d"), type);
        socket->disconnect();
        return;
    }
    std::shared_ptr<TWSocketReader> reader;
    {
        std::lock_guard lock(mutex_);
        const QString key = QString::fromLatin1(kind->key);
        if (liveCounts_.value(key) < kind->limit) {
            reader = makeReader(type, socket, this);
            ++liveCounts_[key];
            socketReaders_.emplace_back(key, reader);
        }
    }
    if (!reader) {
        socket->writeData(int32Data(1), -1, TagHandshake);
        socket->disconnectAfterWriting();
        return;
    }
    reader->startReader();
}

double TWServer::socketShouldTimeoutRead(const SocketPtr &socket, long tag, double elapsed, size_t done)
{
    // Every server-side read is timed out: the socket then closes itself.
    if (const auto reader = queryReaderBySocket(socket))
        return reader->shouldTimeoutReadWithTag(tag, elapsed, done);
    return 0;
}

void TWServer::socketDidDisconnect(const SocketPtr &socket, const MaybeError &)
{
    if (const auto reader = queryReaderBySocket(socket))
        reader->didDisconnect();
    removeReaderBySocket(socket);
}

} // namespace sharing

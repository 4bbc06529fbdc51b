#pragma once

#include "sharing/PeerTurns.h"
#include "sharing/QWAsyncSocket.h"
#include "sharing/SharingWire.h"
#include "sharing/TWDataReader.h"

#include <QHash>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace sharing {

class TWSocketReader;

// What a data server asks its owner. Every operation is optional: the
// defaults answer nothing, so a data request gets int32 0 and a download
// int64 0. Called on the queue of the connection asking: connections are
// served side by side.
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
    // The system refused the server a descriptor or memory for a new
    // connection; it accepts again after a short pause.
    virtual void onServerPausedAccepting(const SocketError &) { }
};

// What a data server allows its peers, so that no peer can hold its
// connections, its memory or the disk.
struct TWServerLimits {
    // Connections still in their greeting (request type and parameters), in
    // all and from one peer address: a new one closes the oldest beyond these,
    // those that never sent a byte first.
    int greetingConnections = 64;
    int greetingConnectionsPerPeer = 16;
    // The longest a connection may take for its whole greeting.
    double greetingSeconds = 20;
    // After its greeting a connection keeps up with this many bytes a
    // second, falling behind by no more than a window's worth, or it is
    // closed. A byte sent counts once the peer has acknowledged it.
    qint64 minimumBytesPerSecond = 2048;
    double rateWindowSeconds = 30;
    // The most bytes a download sends for one acknowledgement (at most the
    // wire's package size): the peer has the minimum rate's time to read
    // them before its acknowledgement is due.
    qint64 downloadPackageSize = wire::packageSize;
    // The data requests, downloads and uploads one peer address may have at
    // once, so that a peer that comes back as soon as it is cut cannot shut
    // out the rest.
    int dataRequestsPerPeer = 1;
    int downloadsPerPeer = 2;
    int uploadsPerPeer = 1;
    // A free slot goes to whoever asks. A peer turned away for want of one
    // holds its place once it asks again, for as long as it asks again
    // within `placeKeptSeconds` (`PeerTurns`). When every slot of a kind is
    // held, the first in turn from another address still gets one: from a
    // connection still in its greeting after `slotGraceSeconds` (a peer
    // sends its parameters at once) or whose exchange is over, the oldest
    // first; else from the address holding the most slots of the kind, when
    // it holds at least two more than the one in turn.
    double slotGraceSeconds = 2;
    double placeKeptSeconds = 60;
    // The most connections open at once, so that a flood cannot take the
    // descriptors the rest of the program needs: beyond it new connections
    // wait in the system's queue.
    int openConnections = 128;
    // The pause after the system refused a descriptor for a new connection.
    double acceptBackoffSeconds = 0.25;
    // The most the receiving folder may hold, and the free space uploads
    // always leave to the rest of the system.
    qint64 receivingQuota = qint64(4) << 30;
    qint64 freeSpaceMargin = qint64(512) << 20;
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
    // A write of the handler's has gone out whole.
    virtual void didWriteData(long) { }
    // The connection closed.
    virtual void didDisconnect() { }
    // The most of what was sent that the peer may take in at once and then
    // read at the minimum rate: acknowledged bytes count ahead of that rate
    // up to this.
    virtual qint64 readAheadAllowance() const { return 0; }

protected:
    virtual QByteArray errorReply(qint64 value) const = 0;
    virtual void handleParameter(const QVariantMap &parameter) = 0;
    virtual void handleRead(const QByteArray &data, long tag) = 0;
    // Closes the connection, logging why.
    void refuse(const QString &reason);
    // Closes the connection once what was written has gone out.
    void closeAfterWriting();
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
// connection's request type and hands it to a handler within the limits per
// type and per peer address; the handlers ask the owner for what to answer.
class TWServer : public QWAsyncSocketDelegate, public std::enable_shared_from_this<TWServer> {
public:
    using Clock = std::chrono::steady_clock;
    static std::shared_ptr<TWServer> create();
    ~TWServer() override;

    bool startServer(SocketError *error);
    void stopServer();
    bool isServerStarted() const;
    // The listening address (the IPv4 one when both families listen);
    // empty while stopped.
    QString serverAddress() const;
    quint16 serverPort() const;

    // Set while the server is stopped; they hold from its next start.
    void setLimits(const TWServerLimits &limits);
    TWServerLimits limits() const;
    // The clock the limits are measured by; tests set their own.
    void setClock(std::function<Clock::time_point()> now);
    void setDelegate(std::weak_ptr<TWServerDelegate> delegate);
    std::shared_ptr<TWServerDelegate> delegate() const;
    // The handlers of one kind ("DataInfoReader", "FileReader", "FileUploader")
    // that hold one of its slots.
    int liveReaderCount(const QString &kind) const;
    std::shared_ptr<TWSocketReader> queryReaderBySocket(const SocketPtr &socket) const;
    void removeReaderBySocket(const SocketPtr &socket);
    // The handler's exchange has ended for its peer: its slot counts no more
    // against the limits, though its connection may still be closing.
    void releaseSlot(const TWSocketReader *reader);
    // The connection's handler has its parameters: from now on it is held
    // to the minimum rate, with the handler's read-ahead allowance, instead
    // of the greeting's time.
    void didFinishGreeting(const SocketPtr &socket, qint64 readAheadAllowance);
    // The handler has queued the last of what its peer asked for: its slot
    // no longer counts against the peer's own limit, and goes to a newcomer
    // who needs it once that has gone out.
    void didFinishExchange(const TWSocketReader *reader);
    // Claims room in the receiving folder for an upload of `size` bytes into
    // `path` until released; false with `reason` when the quota or the free
    // space margin would be passed.
    bool reserveReceivingSpace(const TWSocketReader *owner, const QString &path, qint64 size, QString *reason);
    void releaseReceivingSpace(const TWSocketReader *owner);

    // What the handlers ask the owner, through the server: nothing (an
    // empty reply, no reader) while no owner is set.
    QByteArray onSocketDataInfoReaderDataRquest(TWSocketReader *reader, const QVariantMap &parameter);
    std::shared_ptr<TWDataReader> onSocketRequestFileByParameter(TWSocketReader *reader, const QVariantMap &parameter);
    void onSocketRecevieData(TWSocketReader *reader, const QString &dataPath, const QVariantMap &info);

    void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket) override;
    void socketDidPauseAccepting(const SocketPtr &, const SocketError &error) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;
    void socketDidWriteData(const SocketPtr &socket, long tag) override;
    double socketShouldTimeoutRead(const SocketPtr &socket, long tag, double elapsed, size_t done) override;
    void socketDidDisconnect(const SocketPtr &socket, const MaybeError &error) override;

private:
    // An accepted connection as the watchdog sees it.
    struct Connection {
        SocketPtr socket;
        QString peer;
        // The accept, then the watchdog's last look.
        Clock::time_point since;
        // It has sent its request type.
        bool spoke = false;
        bool greeted = false;
        bool closing = false;
        // After the greeting: the bytes delivered at the last look, how far
        // they are ahead of the minimum rate (behind when negative), and the
        // most they may be ahead.
        quint64 delivered = 0;
        double lead = 0;
        double mostLead = 0;
    };
    struct LiveReader {
        QString kind;
        QString peer;
        std::shared_ptr<TWSocketReader> reader;
        bool holdsSlot = true;
        // When it took its slot, and how far its exchange is.
        Clock::time_point since {};
        bool greeted = false;
        bool finished = false;
    };
    struct Reservation {
        QString path;
        qint64 size = 0;
    };

    TWServer() = default;
    void handshake(const SocketPtr &socket, const QByteArray &data);
    Clock::time_point now() const;
    // The slot of kind `key` a newcomer from `peer` may take, if any. Called
    // with the lock held.
    LiveReader *slotToGiveUp(const QString &key, const QString &peer);
    // The places of the peers turned away for want of a slot of kind `key`.
    // Called with the lock held.
    PeerTurns &turnsOf(const QString &key);
    std::vector<SocketPtr> admitConnection(const SocketPtr &socket, const QString &peer);
    void markSpoken(const SocketPtr &socket);
    void startWatchdog();
    void closeStalledConnections();
    bool isStalled(Connection &connection, Clock::time_point now) const;

    mutable std::mutex mutex_;
    TWServerLimits limits_;
    std::mutex connectionsMutex_;
    std::list<Connection> connections_;
    std::unique_ptr<platform::dispatch::Timer> watchdog_;
    std::map<const TWSocketReader *, Reservation> reservations_;
    SocketPtr asyncSocket_;
    bool isServerStarted_ = false;
    quint16 serverPort_ = 0;
    QString serverAddress_;
    platform::dispatch::QueuePtr queue_;
    QHash<QString, int> liveCounts_;
    // By kind: the peers turned away for want of a slot.
    std::map<QString, PeerTurns> turns_;
    std::list<LiveReader> socketReaders_;
    std::weak_ptr<TWServerDelegate> delegate_;
    std::function<Clock::time_point()> now_ = Clock::now;
};

} // namespace sharing

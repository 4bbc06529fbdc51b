/*
 * Runs the listening side of the data server: it accepts connections, reads each one's four-byte
 * request type, and hands the connection to a handler of that kind. It enforces the limits in
 * `limits_`. There are slot counts per kind and per peer, a cap on connections still in their
 * greeting, a deadline and minimum byte rate enforced by a watchdog timer, and a disk quota for
 * received files. Two mutexes split the state: `mutex_` guards handlers, slots, turns,
 * reservations, limits and the clock, and `connectionsMutex_` guards the per-connection timing
 * records. Sockets are disconnected only after these locks are released, because the disconnect
 * handling here takes them again.
 */
#include "sharing/TWServer.h"

#include "logger/Logger.h"
#include "sharing/SharingWire.h"
#include "sharing/TWSocketReaders.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <sys/statvfs.h>

namespace sharing {

using namespace wire;

namespace {

// The handlers of a kind that may live at once, and the limit that holds
// for one peer address.
struct Kind {
    // The request type read in the handshake that selects this kind.
    qint32 type;
    // Names the kind in `liveCounts_` and `turns_`, and in the `kind` of each live handler.
    const char *key;
    // How many handlers of this kind may hold a slot at once, across all peers.
    int limit;
    // Pointer to the member of `TWServerLimits` that holds the per-peer limit, read in `handshake`
    // through `limits_.*`.
    int TWServerLimits::*limitPerPeer;
};

constexpr Kind kinds[] = {
    {DataRequest, "DataInfoReader", 3, &TWServerLimits::dataRequestsPerPeer},
    {FileDownload, "FileReader", 5, &TWServerLimits::downloadsPerPeer},
    {FileUpload, "FileUploader", 5, &TWServerLimits::uploadsPerPeer},
};

// `handshake` calls this only with a type found in `kinds`, so the default branch covers exactly
// the upload type.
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

std::chrono::milliseconds milliseconds(double seconds)
{
    // Rounds to the nearest millisecond, so 0.0015 s becomes 2 ms rather than being cut to 1.
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

// The bytes the folder's files take, leaving out `excluded`.
qint64 folderUsage(const QString &folder, const QSet<QString> &excluded)
{
    qint64 total = 0;
    // Symbolic links are skipped so that a link into another folder adds nothing to the usage.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QFileInfo info = entries.nextFileInfo();
        if (!excluded.contains(info.filePath()))
            total += info.size();
    }
    return total;
}

std::optional<qint64> freeBytes(const QString &folder)
{
    struct statvfs info { };
    // A failed `statvfs` answers nothing, and `reserveReceivingSpace` then refuses the upload.
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    // Blocks available to unprivileged users times the fragment size, clamped so that a huge
    // volume cannot overflow `qint64`.
    return static_cast<qint64>(std::min<unsigned long long>(
        static_cast<unsigned long long>(info.f_bavail) * info.f_frsize, std::numeric_limits<qint64>::max()));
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
    // Stops listening if the server is destroyed while still started.
    if (asyncSocket_)
        asyncSocket_->disconnect();
}

bool TWServer::startServer(SocketError *error)
{
    std::lock_guard lock(mutex_);
    // A second start succeeds without opening another socket.
    if (isServerStarted_)
        return true;
    SocketPtr socket = QWAsyncSocket::create(weak_from_this(), queue_);
    socket->setAcceptBackoff(limits_.acceptBackoffSeconds);
    socket->setAcceptLimit(limits_.openConnections);
    // Port 0 lets the system choose a free port, which is read back afterwards through
    // `localPort`.
    if (!socket->acceptOnPort(0, error))
        return false;
    asyncSocket_ = socket;
    isServerStarted_ = true;
    serverPort_ = socket->localPort();
    // A listening socket's address never changes: read once, never under the
    // lock later, which would wait for the socket's queue.
    serverAddress_ = socket->localHost();
    startWatchdog();
    return true;
}

// One timer checks every connection, often enough for the shorter of the
// two limits it enforces.
void TWServer::startWatchdog()
{
    // A quarter of the shorter limit, clamped between 10 ms and 1 s. For example, a greeting of 10
    // s and a window of 30 s give 2.5 s, clamped to 1 s; a greeting of 0.02 s gives 5 ms, raised
    // to 10 ms.
    const double interval = std::clamp(std::min(limits_.greetingSeconds, limits_.rateWindowSeconds) / 4, 0.01, 1.0);
    // The timer holds only a weak reference, so a pending tick neither keeps the server alive nor
    // touches it after destruction.
    std::weak_ptr<TWServer> weak = weak_from_this();
    watchdog_
        = std::make_unique<platform::dispatch::Timer>(queue_, milliseconds(interval), milliseconds(interval), [weak] {
              if (const auto server = weak.lock())
                  server->closeStalledConnections();
          });
}

void TWServer::closeStalledConnections()
{
    const Clock::time_point now = this->now();
    std::vector<SocketPtr> stalled;
    {
        std::lock_guard lock(connectionsMutex_);
        for (Connection &connection : connections_) {
            // `closing` keeps a connection from being picked twice while its disconnect is still
            // under way.
            if (!connection.closing && isStalled(connection, now)) {
                connection.closing = true;
                stalled.push_back(connection.socket);
            }
        }
    }
    // Disconnects happen after the lock is released, since `socketDidDisconnect` takes
    // `connectionsMutex_` to drop the record.
    for (const SocketPtr &socket : stalled) {
        LogMessage(QStringLiteral("TWServer"), 0, QStringLiteral("Closing a stalled connection from %@"),
            socket->connectedHost());
        socket->disconnect();
    }
}

// A greeting has one deadline; after it, the bytes delivered must keep up
// with the minimum rate, so a peer that trickles a byte now and then cannot
// hold a slot. A peer acknowledges in bursts as large as its buffers: what it
// took in at once counts ahead of the rate, up to its handler's allowance,
// and a peer that stops reading is cut once that lead and a window are spent.
bool TWServer::isStalled(Connection &connection, Clock::time_point now) const
{
    if (!connection.greeted)
        return now - connection.since >= milliseconds(limits_.greetingSeconds);
    // The larger of the two guards against a socket count that reads lower than the baseline taken
    // at greeting.
    const quint64 delivered = std::max(connection.delivered, connection.socket->bytesDelivered());
    const double rate = double(limits_.minimumBytesPerSecond);
    const double elapsed = std::chrono::duration<double>(now - connection.since).count();
    // Lead grows with bytes delivered and shrinks at `rate` per second, capped at `mostLead`. For
    // example, at 1000 B/s with a 10 s window and no bytes delivered, the lead falls from 0 by
    // 1000 each second and the peer is cut once it passes -10000.
    connection.lead
        = std::min(connection.mostLead, connection.lead + double(delivered - connection.delivered) - rate * elapsed);
    // Each check starts the next interval here, so the same elapsed time is never charged twice.
    connection.since = now;
    connection.delivered = delivered;
    return connection.lead < -rate * limits_.rateWindowSeconds;
}

void TWServer::markSpoken(const SocketPtr &socket)
{
    std::lock_guard lock(connectionsMutex_);
    // A peer that sent its type is ranked behind silent ones when `admitConnection` must close
    // greeting connections.
    for (Connection &connection : connections_)
        connection.spoke = connection.spoke || connection.socket == socket;
}

void TWServer::didFinishGreeting(const SocketPtr &socket, qint64 readAheadAllowance)
{
    const Clock::time_point greeted = now();
    {
        std::lock_guard lock(mutex_);
        // The handler's `greeted` flag exempts it from the never-greeted grace rule in
        // `slotToGiveUp`.
        for (LiveReader &live : socketReaders_)
            live.greeted = live.greeted || live.reader->socket() == socket;
    }
    std::lock_guard lock(connectionsMutex_);
    for (Connection &connection : connections_) {
        if (connection.socket == socket) {
            connection.greeted = true;
            // From here on `isStalled` measures rate rather than the deadline, starting from the
            // bytes already delivered and with a lead cap of the handler's read-ahead allowance.
            connection.since = greeted;
            connection.delivered = socket->bytesDelivered();
            connection.mostLead = double(readAheadAllowance);
            return;
        }
    }
}

// Takes in a new connection, first closing connections still in their
// greeting, from its peer and from anyone, so that it fits within both
// limits: the oldest of those that never sent a byte first, then the oldest
// of the others. The closed ones, to be disconnected outside the lock.
std::vector<SocketPtr> TWServer::admitConnection(const SocketPtr &socket, const QString &peer)
{
    std::vector<SocketPtr> closing;
    const Clock::time_point arrived = now();
    std::lock_guard lock(connectionsMutex_);
    std::vector<Connection *> candidates;
    for (Connection &connection : connections_)
        if (!connection.greeted && !connection.closing)
            candidates.push_back(&connection);
    // Silent connections move to the front in arrival order, so they are closed first.
    std::stable_partition(
        candidates.begin(), candidates.end(), [](const Connection *connection) { return !connection->spoke; });
    int all = int(candidates.size());
    int fromPeer = int(std::count_if(
        candidates.begin(), candidates.end(), [&](const Connection *connection) { return connection->peer == peer; }));
    // For example, with a global limit of 3 and three candidates, the first is closed, `all` drops
    // to 2 and the rest stay. A candidate from the same peer is closed while that peer's greeting
    // count is still at its limit.
    for (Connection *connection : candidates) {
        const bool samePeer = connection->peer == peer;
        if ((samePeer && fromPeer >= limits_.greetingConnectionsPerPeer) || all >= limits_.greetingConnections) {
            connection->closing = true;
            closing.push_back(connection->socket);
            --all;
            fromPeer -= samePeer;
        }
    }
    // The new connection is counted after the check, so the limits leave exactly one place for it.
    connections_.push_back({socket, peer, arrived});
    return closing;
}

bool TWServer::reserveReceivingSpace(const TWSocketReader *owner, const QString &path, qint64 size, QString *reason)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::lock_guard lock(mutex_);
    // Files of live reservations, the new path included, are left out of the folder scan; their
    // reserved sizes count in their place.
    QSet<QString> live {path};
    qint64 reserved = 0;
    qint64 stillToCome = 0;
    for (const auto &[reader, reservation] : reservations_) {
        live.insert(reservation.path);
        reserved += reservation.size;
        // Only what is still to be written counts against free space. A 100 MB reservation with 30
        // MB already on disk adds 70 MB.
        stillToCome += std::max<qint64>(0, reservation.size - QFileInfo(reservation.path).size());
    }
    const qint64 used = folderUsage(folder, live) + reserved;
    // Written as a subtraction, so `used + size` cannot overflow.
    if (size > limits_.receivingQuota - used) {
        *reason = QStringLiteral("an upload of %1 bytes would pass the receiving folder's quota (%2 of %3 bytes used)")
                      .arg(size)
                      .arg(used)
                      .arg(limits_.receivingQuota);
        return false;
    }
    const std::optional<qint64> available = freeBytes(folder);
    if (!available || size > *available - stillToCome - limits_.freeSpaceMargin) {
        *reason = QStringLiteral("an upload of %1 bytes would leave less than %2 bytes free")
                      .arg(size)
                      .arg(limits_.freeSpaceMargin);
        return false;
    }
    // One reservation per handler; a second call from the same handler replaces the first.
    reservations_[owner] = {path, size};
    return true;
}

void TWServer::releaseReceivingSpace(const TWSocketReader *owner)
{
    std::lock_guard lock(mutex_);
    reservations_.erase(owner);
}

void TWServer::stopServer()
{
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        if (!isServerStarted_)
            return;
        // Clearing the state under the lock lets `startServer` listen again; the old socket is
        // closed outside the lock.
        socket = std::move(asyncSocket_);
        serverAddress_.clear();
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
    return serverAddress_;
}

quint16 TWServer::serverPort() const
{
    std::lock_guard lock(mutex_);
    return serverPort_;
}

void TWServer::setLimits(const TWServerLimits &limits)
{
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

TWServerLimits TWServer::limits() const
{
    std::lock_guard lock(mutex_);
    return limits_;
}

void TWServer::setClock(std::function<Clock::time_point()> now)
{
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

TWServer::Clock::time_point TWServer::now() const
{
    // The clock is copied under the lock and called outside it, so a clock function never runs
    // while `mutex_` is held.
    std::function<Clock::time_point()> clock;
    {
        std::lock_guard lock(mutex_);
        clock = now_;
    }
    return clock();
}

void TWServer::didFinishExchange(const TWSocketReader *reader)
{
    std::lock_guard lock(mutex_);
    // A finished handler no longer counts toward its peer's limit in `handshake`, and
    // `slotToGiveUp` treats it as idle.
    for (LiveReader &live : socketReaders_)
        live.finished = live.finished || live.reader.get() == reader;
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

QByteArray TWServer::onSocketDataInfoReaderDataRquest(TWSocketReader *reader, const QVariantMap &parameter)
{
    const auto owner = delegate();
    // With no delegate, a data request gets an empty reply.
    return owner ? owner->onClientRequestByParameter(reader, parameter) : QByteArray();
}

std::shared_ptr<TWDataReader> TWServer::onSocketRequestFileByParameter(
    TWSocketReader *reader, const QVariantMap &parameter)
{
    const auto owner = delegate();
    return owner ? owner->onClientRequestFileByParameter(reader, parameter) : nullptr;
}

void TWServer::onSocketRecevieData(TWSocketReader *reader, const QString &dataPath, const QVariantMap &info)
{
    if (const auto owner = delegate())
        owner->onClientUploadedFile(reader, dataPath, info);
}

int TWServer::liveReaderCount(const QString &kind) const
{
    std::lock_guard lock(mutex_);
    // A kind with no entry reads as zero.
    return liveCounts_.value(kind);
}

std::shared_ptr<TWSocketReader> TWServer::queryReaderBySocket(const SocketPtr &socket) const
{
    std::lock_guard lock(mutex_);
    for (const LiveReader &live : socketReaders_)
        if (live.reader->socket() == socket)
            return live.reader;
    return nullptr;
}

void TWServer::removeReaderBySocket(const SocketPtr &socket)
{
    // The handler ends outside the lock: it gives back what it holds.
    std::shared_ptr<TWSocketReader> removed;
    std::lock_guard lock(mutex_);
    for (auto entry = socketReaders_.begin(); entry != socketReaders_.end(); ++entry) {
        if (entry->reader->socket() == socket) {
            // Subtracts 1 only when the handler still holds a slot, so a slot given up earlier is
            // not counted twice.
            liveCounts_[entry->kind] -= entry->holdsSlot;
            removed = std::move(entry->reader);
            socketReaders_.erase(entry);
            return;
        }
    }
}

void TWServer::releaseSlot(const TWSocketReader *reader)
{
    std::lock_guard lock(mutex_);
    for (LiveReader &live : socketReaders_) {
        // Only the first release takes effect; later calls find `holdsSlot` false and change
        // nothing.
        if (live.reader.get() == reader && live.holdsSlot) {
            live.holdsSlot = false;
            --liveCounts_[live.kind];
            return;
        }
    }
}

void TWServer::socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket)
{
    // Each connection's events run on a queue of its own, in order, so that
    // a flood of new connections never delays the transfers under way.
    socket->synchronouslySetDelegate(
        weak_from_this(), platform::dispatch::createSerialQueue(QStringLiteral("TWServer connection")));
    // Greeting connections pushed out by the newcomer are closed after `admitConnection` has
    // released its lock.
    for (const SocketPtr &oldest : admitConnection(socket, socket->connectedHost()))
        oldest->disconnect();
    // Every connection first sends its four-byte request type, which arrives with `TagHandshake`.
    socket->readDataToLength(4, requestTimeout, TagHandshake);
}

void TWServer::socketDidPauseAccepting(const SocketPtr &, const SocketError &error)
{
    LogMessage(QStringLiteral("TWServer"), 0, QStringLiteral("Pausing accepts: %@"), error.description);
    if (const auto owner = delegate())
        owner->onServerPausedAccepting(error);
}

void TWServer::socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag)
{
    if (tag == TagHandshake) {
        markSpoken(socket);
        handshake(socket, data);
        return;
    }
    if (const auto reader = queryReaderBySocket(socket))
        reader->doReadData(data, tag);
}

void TWServer::socketDidWriteData(const SocketPtr &socket, long tag)
{
    if (const auto reader = queryReaderBySocket(socket))
        reader->didWriteData(tag);
}

void TWServer::handshake(const SocketPtr &socket, const QByteArray &data)
{
    const qint32 type = readInt32(data);
    const Kind *kind = nullptr;
    // A type missing from `kinds` leaves `kind` null, and the connection is closed without a
    // reply.
    for (const Kind &candidate : kinds)
        if (candidate.type == type)
            kind = &candidate;
    if (!kind) {
        LogMessage(
            QStringLiteral("TWServer"), 0, QStringLiteral("Closing a connection of unknown request type %d"), type);
        socket->disconnect();
        return;
    }
    const QString peer = socket->connectedHost();
    const Clock::time_point arrived = now();
    std::shared_ptr<TWSocketReader> reader;
    SocketPtr displaced;
    bool displacedWasDone = false;
    {
        std::lock_guard lock(mutex_);
        const QString key = QString::fromLatin1(kind->key);
        const auto fromPeer
            = std::count_if(socketReaders_.cbegin(), socketReaders_.cend(), [&](const LiveReader &live) {
                  // Finished handlers and slots already given up do not count against the peer.
                  return live.holdsSlot && !live.finished && live.kind == key && live.peer == peer;
              });
        const bool peerHasRoom = fromPeer < limits_.*(kind->limitPerPeer);
        PeerTurns &turns = turnsOf(key);
        turns.asks(peer, arrived);
        // A free slot goes to whoever asks; a held one only to the first in turn.
        if (peerHasRoom && liveCounts_.value(key) >= kind->limit && turns.ahead(peer) == 0) {
            if (LiveReader *victim = slotToGiveUp(key, peer)) {
                victim->holdsSlot = false;
                --liveCounts_[key];
                displaced = victim->reader->socket();
                displacedWasDone = victim->finished;
            }
        }
        // Reached either with a slot to spare or with one just freed by reclaiming.
        if (peerHasRoom && liveCounts_.value(key) < kind->limit) {
            reader = makeReader(type, socket, this);
            ++liveCounts_[key];
            socketReaders_.push_back({key, peer, reader, true, arrived});
            turns.served(peer);
        } else if (peerHasRoom) {
            turns.turnedAway(peer, arrived);
        }
    }
    if (displaced) {
        LogMessage(QStringLiteral("TWServer"), 0, QStringLiteral("Giving the slot of %@ to %@"),
            displaced->connectedHost(), peer);
        // A finished exchange still sends what it queued.
        if (displacedWasDone)
            displaced->disconnectAfterWriting();
        else
            displaced->disconnect();
    }
    // A refused connection gets the value 1 and is closed once that write is done.
    if (!reader) {
        socket->writeData(int32Data(1), -1, TagHandshake);
        socket->disconnectAfterWriting();
        return;
    }
    reader->startReader();
}

PeerTurns &TWServer::turnsOf(const QString &key)
{
    PeerTurns &turns = turns_[key];
    // The hold time is reapplied on each use, so a change made through `setLimits` applies to
    // turns that already exist.
    turns.setKeptFor(milliseconds(limits_.placeKeptSeconds));
    return turns;
}

TWServer::LiveReader *TWServer::slotToGiveUp(const QString &key, const QString &peer)
{
    const Clock::time_point now = now_();
    const auto grace = milliseconds(limits_.slotGraceSeconds);
    QHash<QString, int> held;
    for (const LiveReader &live : socketReaders_)
        if (live.holdsSlot && live.kind == key)
            ++held[live.peer];
    const int newcomerHolds = held.value(peer);
    LiveReader *idle = nullptr;
    LiveReader *surplus = nullptr;
    for (LiveReader &live : socketReaders_) {
        // A peer's own finished exchanges make room for its next request too.
        if (!live.holdsSlot || live.kind != key || (live.peer == peer && !live.finished))
            continue;
        // Idle means finished, or never greeted and older than the grace period; the oldest idle
        // slot is preferred.
        const bool isIdle = live.finished || (!live.greeted && now - live.since >= grace);
        if (isIdle && (!idle || live.since < idle->since))
            idle = &live;
        const int holds = held.value(live.peer);
        // A peer holding at least two more slots than the newcomer gives one up. The most-holding
        // peer is picked, and among its slots the newest. For example, if the newcomer holds 0, A
        // holds 3 and B holds 2, A's newest slot goes.
        if (holds >= newcomerHolds + 2
            && (!surplus || holds > held.value(surplus->peer)
                || (holds == held.value(surplus->peer) && live.since >= surplus->since)))
            surplus = &live;
    }
    return idle ? idle : surplus;
}

double TWServer::socketShouldTimeoutRead(const SocketPtr &socket, long tag, double elapsed, size_t done)
{
    // Every server-side read is timed out: the socket then closes itself.
    if (const auto reader = queryReaderBySocket(socket))
        return reader->shouldTimeoutReadWithTag(tag, elapsed, done);
    // A socket without a handler answers 0.
    return 0;
}

void TWServer::socketDidDisconnect(const SocketPtr &socket, const MaybeError &)
{
    // The handler hears of the disconnect before it is removed and releases what it holds.
    if (const auto reader = queryReaderBySocket(socket))
        reader->didDisconnect();
    removeReaderBySocket(socket);
    std::lock_guard lock(connectionsMutex_);
    connections_.remove_if([&](const Connection &connection) { return connection.socket == socket; });
}

} // namespace sharing

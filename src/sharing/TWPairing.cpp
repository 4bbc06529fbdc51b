#include "sharing/TWPairing.h"

#include "logger/Logger.h"
#include "platform/foundation/DispatchSource.h"
#include "sharing/SharingWire.h"

#include <algorithm>
#include <cmath>

namespace sharing {

using namespace wire;

namespace {

enum Greeting : qint32 { GreetingBegin = 1, GreetingBusy = 2, GreetingNotOpen = 3 };

const QString serviceTag = QStringLiteral("TWMobileService");

std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

platform::dispatch::QueuePtr matchClientQueue()
{
    static const platform::dispatch::QueuePtr queue
        = platform::dispatch::createSerialQueue(QStringLiteral("TWMatchClientSocket"));
    return queue;
}

} // namespace

// ---- attempts

PairingAttempts::PairingAttempts(std::chrono::milliseconds firstPause, std::chrono::milliseconds longestPause, Now now,
    std::chrono::milliseconds quietSpell)
    : firstPause_(firstPause)
    , longestPause_(std::max(firstPause, longestPause))
    , quietSpell_(quietSpell)
    , now_(std::move(now))
{
}

bool PairingAttempts::mayTry(Clock::duration *wait) const
{
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    if (now >= nextTry_)
        return true;
    if (wait)
        *wait = nextTry_ - now;
    return false;
}

// Called with the lock held.
bool PairingAttempts::rowIsOver(Clock::time_point now) const
{
    return wrongCodesInARow_ == 0 || now - lastWrongCode_ >= quietSpell_;
}

PairingAttempts::Clock::time_point PairingAttempts::recordWrongCode()
{
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    wrongCodesInARow_ = rowIsOver(now) ? 1 : wrongCodesInARow_ + 1;
    lastWrongCode_ = now;
    // Doubling stops at the longest pause long before the shift could overflow.
    const int doublings = std::min(wrongCodesInARow_ - 1, 30);
    const auto pause = std::min<std::chrono::milliseconds::rep>(
        firstPause_.count() * (qint64(1) << doublings), longestPause_.count());
    nextTry_ = now + std::chrono::milliseconds(pause);
    return nextTry_;
}

int PairingAttempts::wrongCodesInARow() const
{
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    return rowIsOver(now) ? 0 : wrongCodesInARow_;
}

// ---- service

TWMobileService::TWMobileService(const QString &guid, qint32 dataServerPort, platform::dispatch::QueuePtr ownerQueue,
    std::shared_ptr<PairingAttempts> attempts)
    : dataServerPort_(dataServerPort)
    , publisher_(pairingServiceType,
          {{QStringLiteral("Name"), loginUserName().toUtf8()},
              {QStringLiteral("DataPort"), QByteArray::number(dataServerPort)},
              {QStringLiteral("GUID"), guid.toUtf8()}})
    , ownerQueue_(std::move(ownerQueue))
    // One serial queue, so the events of the pairing connection never
    // overtake each other.
    , socketEvents_(platform::dispatch::createSerialQueue(QStringLiteral("TWMobileService")))
    , attempts_(std::move(attempts))
{
}

std::shared_ptr<TWMobileService> TWMobileService::create(const QString &guid, qint32 dataServerPort,
    platform::dispatch::QueuePtr ownerQueue, std::shared_ptr<PairingAttempts> attempts)
{
    return std::shared_ptr<TWMobileService>(
        new TWMobileService(guid, dataServerPort, std::move(ownerQueue), std::move(attempts)));
}

TWMobileService::~TWMobileService()
{
    publisher_.withdraw();
    if (asyncSocket_)
        asyncSocket_->disconnect();
    if (matchingSocket_)
        matchingSocket_->disconnect();
}

bool TWMobileService::startService(SocketError *error)
{
    {
        std::lock_guard lock(mutex_);
        if (asyncSocket_)
            return true;
        SocketPtr socket = QWAsyncSocket::create(weak_from_this(), socketEvents_);
        if (!socket->acceptOnPort(0, error))
            return false;
        asyncSocket_ = socket;
    }
    publisher_.publish(listeningPort(), nullptr);
    return true;
}

void TWMobileService::stopService()
{
    publisher_.withdraw();
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        socket = std::move(asyncSocket_);
    }
    if (socket)
        socket->disconnect();
}

quint16 TWMobileService::listeningPort() const
{
    std::lock_guard lock(mutex_);
    return asyncSocket_ ? asyncSocket_->localPort() : 0;
}

std::weak_ptr<TWMatchServiceDelegate> TWMobileService::matchDelegate() const
{
    std::lock_guard lock(mutex_);
    return matchDelegate_;
}

void TWMobileService::setMatchDelegate(std::weak_ptr<TWMatchServiceDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    matchDelegate_ = std::move(delegate);
}

void TWMobileService::setPairingLimit(double seconds)
{
    std::lock_guard lock(mutex_);
    pairingLimit_ = seconds;
}

void TWMobileService::setMessageLimit(double seconds)
{
    std::lock_guard lock(mutex_);
    messageLimit_ = seconds;
}

void TWMobileService::setTurnRest(double seconds)
{
    std::lock_guard lock(mutex_);
    turnRest_ = seconds;
}

void TWMobileService::setSlotGrace(double seconds)
{
    std::lock_guard lock(mutex_);
    slotGrace_ = seconds;
}

// However slowly or little the peer sends, its pairing ends at the limit
// and the next device may come. Called with the lock held.
void TWMobileService::armDeadline(std::unique_ptr<platform::dispatch::OneShotTimer> &timer, const SocketPtr &socket,
    double seconds, const QString &why)
{
    std::weak_ptr<TWMobileService> weakService = weak_from_this();
    std::weak_ptr<QWAsyncSocket> weakSocket = socket;
    timer = std::make_unique<platform::dispatch::OneShotTimer>(socketEvents_, [weakService, weakSocket, why] {
        const auto service = weakService.lock();
        const SocketPtr late = weakSocket.lock();
        if (!service || !late)
            return;
        {
            std::lock_guard lock(service->mutex_);
            if (late != service->matchingSocket_)
                return;
        }
        LogMessage(serviceTag, 0, QStringLiteral("Closing a pairing: %@"), why);
        late->disconnect();
    });
    timer->arm(milliseconds(seconds));
}

void TWMobileService::toOwner(std::function<void(TWMatchServiceDelegate &)> call)
{
    std::shared_ptr<TWMatchServiceDelegate> owner;
    {
        std::lock_guard lock(mutex_);
        owner = matchDelegate_.lock();
    }
    if (owner)
        ownerQueue_->async([owner, call = std::move(call)] { call(*owner); });
}

namespace {

constexpr qsizetype addressesKept = 256;

// Keeps a table of addresses bounded: past its size the entry with the
// earliest time goes.
void insertBounded(QHash<QString, PairingAttempts::Clock::time_point> &table, const QString &address,
    PairingAttempts::Clock::time_point time)
{
    if (!table.contains(address) && table.size() >= addressesKept)
        table.erase(std::min_element(table.begin(), table.end()));
    table.insert(address, time);
}

} // namespace

void TWMobileService::rest(const QString &peer, Clock::time_point from)
{
    insertBounded(resting_, peer, from + milliseconds(turnRest_));
}

// None while a pause after wrong codes lasts. A free slot goes to whoever
// is there to ask: kept for a device holding a place, it would let a few
// patient addresses keep everyone else out without ever pairing. Only a
// resting address lets those holding a place go first.
bool TWMobileService::mayTakeSlot(const QString &peer, Clock::time_point now) const
{
    // After wrong codes every device waits; the pause says nothing of the code.
    if (!attempts_->mayTry())
        return false;
    if (matching_)
        return mayTakeOver(peer, now);
    return !resting_.contains(peer) || turns_.ahead(peer) == 0;
}

// A device that has waited longer than the one pairing takes the slot from
// it while nothing shows that a device is behind it: a device sends its
// message at once, a flood's silent connections never do. One that went
// ahead of a device holding a place gets no moment to send it, or a flood
// whose connections each close within that moment would keep the waiting
// device out.
bool TWMobileService::mayTakeOver(const QString &peer, Clock::time_point now) const
{
    return !messageIn_ && peer != matchingPeer_ && turns_.cameBefore(peer, matchingTicket_)
        && (matchingOutOfTurn_ || now - matchingSince_ >= milliseconds(slotGrace_));
}

qint32 TWMobileService::admit(const SocketPtr &socket, const QString &peer, SocketPtr *displaced)
{
    const Clock::time_point now = attempts_->now();
    resting_.removeIf([&](QHash<QString, Clock::time_point>::iterator entry) { return now >= entry.value(); });
    turns_.asks(peer, now);
    if (!mayTakeSlot(peer, now)) {
        // An address whose pairing ended without a verdict takes no place
        // until its rest is over.
        if (peer != matchingPeer_ && !resting_.contains(peer))
            turns_.turnedAway(peer, now);
        return GreetingBusy;
    }
    if (matching_) {
        LogMessage(serviceTag, 0, QStringLiteral("Giving the pairing slot of %@ to %@, who waited longer"),
            matchingPeer_, peer);
        *displaced = matchingSocket_;
        rest(matchingPeer_, now);
    }
    matchingTicket_ = turns_.ticket(peer);
    matchingOutOfTurn_ = turns_.ahead(peer) > 0;
    turns_.served(peer);
    resting_.remove(peer);
    matching_ = true;
    matched_ = false;
    verdictGiven_ = false;
    messageIn_ = false;
    matchingSince_ = now;
    matchingSocket_ = socket;
    matchingPeer_ = peer;
    bMatchingInfoHeaderReaded_ = false;
    armDeadline(pairingDeadline_, socket, pairingLimit_, QStringLiteral("it passed its time"));
    armDeadline(messageDeadline_, socket, messageLimit_, QStringLiteral("its message did not come in time"));
    return GreetingBegin;
}

void TWMobileService::socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket)
{
    const QString peer = socket->connectedHost();
    qint32 greeting = GreetingBegin;
    SocketPtr displaced;
    {
        std::lock_guard lock(mutex_);
        greeting = admit(socket, peer, &displaced);
    }
    if (displaced) {
        toOwner([](TWMatchServiceDelegate &owner) { owner.onTWMatchServiceMatchCancel(); });
        displaced->disconnect();
    }
    if (greeting != GreetingBegin) {
        // Nothing more is said to this peer: the connection ends here.
        socket->writeData(int32Data(greeting), 0, TagPairingGreeting);
        socket->disconnectAfterWriting();
        return;
    }
    socket->readDataToLength(4, requestTimeout, TagPairingMessage);
    socket->writeData(int32Data(GreetingBegin), 0, TagPairingGreeting);
}

void TWMobileService::socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag)
{
    bool matched = false;
    QString peer;
    {
        std::lock_guard lock(mutex_);
        if (socket != matchingSocket_)
            return;
        matched = matched_;
        peer = matchingPeer_;
    }
    if (tag == TagPairingMessage) {
        readMessage(socket, peer, data);
        return;
    }
    if (tag != TagPairingGreeting)
        return;
    if (!matched) {
        // Nothing a client says before its verdict is its result; the
        // connection stays watched.
        watchForResult(socket);
        return;
    }
    // The client's own result; this side reports its own comparison.
    const qint32 clientResult = readInt32(data);
    if (clientResult != 1)
        LogMessage(
            serviceTag, 0, QStringLiteral("The pairing client reported result %d for a matching code"), clientResult);
    toOwner([](TWMatchServiceDelegate &owner) { owner.onTWMatchServiceMatchDone(1); });
    endMatching();
    socket->disconnectAfterWriting();
}

// A read stays queued while the owner decides, so that a hang-up meanwhile
// is seen at once (with no read queued, the socket may stop looking at the
// connection until it next reads or writes): the pairing ends then without
// a verdict and the slot is free. The pairing's overall limit bounds the
// wait.
void TWMobileService::watchForResult(const SocketPtr &socket)
{
    socket->readDataToLength(4, -1, TagPairingGreeting);
}

void TWMobileService::readMessage(const SocketPtr &socket, const QString &peer, const QByteArray &data)
{
    bool headerRead = false;
    {
        std::lock_guard lock(mutex_);
        headerRead = bMatchingInfoHeaderReaded_;
        bMatchingInfoHeaderReaded_ = true;
    }
    if (!headerRead) {
        const qint32 length = readInt32(data);
        if (length <= 0 || length > maxArchiveLength) {
            LogMessage(serviceTag, 0, QStringLiteral("Closing a pairing: message length %d"), length);
            socket->disconnect();
            return;
        }
        socket->readDataToLength(static_cast<size_t>(length), requestTimeout, TagPairingMessage);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        messageIn_ = true;
        if (messageDeadline_)
            messageDeadline_->cancel();
    }
    QString error;
    const std::optional<QVariantMap> message = decodeParameter(data, &error);
    if (!message) {
        LogMessage(serviceTag, 0, QStringLiteral("Closing a pairing: %@"), error);
        socket->disconnect();
        return;
    }
    watchForResult(socket);
    std::weak_ptr<TWMobileService> weak = weak_from_this();
    platform::dispatch::globalQueue()->async([weak, socket, peer, message = *message] {
        if (const auto service = weak.lock())
            service->decide(socket, peer, message);
    });
}

// The owner names the code it expects; the service compares it with the
// one received and sends it back only when they match.
void TWMobileService::decide(const SocketPtr &socket, const QString &peer, const QVariantMap &message)
{
    std::shared_ptr<TWMatchServiceDelegate> owner;
    {
        std::lock_guard lock(mutex_);
        owner = matchDelegate_.lock();
    }
    const std::optional<qint32> expected
        = owner ? owner->onTWMatchServiceReceiveMatchInfo(message, socket) : std::nullopt;
    if (!expected) {
        LogMessage(serviceTag, 0, QStringLiteral("Closing a pairing: no owner takes it"));
        socket->disconnect();
        return;
    }
    const bool refusedByOwner = *expected == -1;
    const bool matches = !refusedByOwner
        && codesMatch(message.value(QStringLiteral("Code")).toString().toUtf8(), QByteArray::number(*expected));
    const bool wrongCode = !matches && !refusedByOwner;
    {
        std::lock_guard lock(mutex_);
        // The guesser's address rests until a while after its pause, so
        // those who asked during the pause go before it; a hang-up before
        // the verdict does not shorten its rest.
        if (wrongCode)
            rest(peer, attempts_->recordWrongCode());
        // The connection went while its owner was asked: the pairing now
        // under way, if any, is another's.
        if (socket != matchingSocket_)
            return;
        verdictGiven_ = true;
    }
    if (!matches) {
        if (wrongCode)
            LogMessage(serviceTag, 0, QStringLiteral("A wrong pairing code from %@, %d in a row"), peer,
                attempts_->wrongCodesInARow());
        // The next device may come as soon as this one reads the refusal.
        endMatching();
        socket->writeData(int32Data(-1), -1, TagPairingMessage);
        socket->disconnectAfterWriting();
        if (wrongCode)
            toOwner([](TWMatchServiceDelegate &delegate) { delegate.onTWMatchServiceMatchDone(0); });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        matched_ = true;
    }
    socket->writeData(int32Data(*expected), -1, TagPairingMessage);
}

void TWMobileService::socketDidDisconnect(const SocketPtr &socket, const MaybeError &)
{
    bool unfinished = false;
    {
        std::lock_guard lock(mutex_);
        if (socket != matchingSocket_)
            return;
        unfinished = !verdictGiven_;
    }
    toOwner([](TWMatchServiceDelegate &owner) { owner.onTWMatchServiceMatchCancel(); });
    endMatching(unfinished);
}

void TWMobileService::endMatching(bool unfinished)
{
    std::lock_guard lock(mutex_);
    for (const auto &timer : {pairingDeadline_.get(), messageDeadline_.get()})
        if (timer)
            timer->cancel();
    if (unfinished)
        rest(matchingPeer_, attempts_->now());
    matchingSocket_.reset();
    matchingPeer_.clear();
    matching_ = false;
    matched_ = false;
    verdictGiven_ = false;
    messageIn_ = false;
    bMatchingInfoHeaderReaded_ = false;
}

// ---- client socket

TWMatchClientSocket::TWMatchClientSocket(ServerInfo serverInfo, qint32 matchCode)
    : serverInfo_(std::move(serverInfo))
    , matchCode_(matchCode)
{
}

std::shared_ptr<TWMatchClientSocket> TWMatchClientSocket::create(const ServerInfo &serverInfo, qint32 matchCode)
{
    return std::shared_ptr<TWMatchClientSocket>(new TWMatchClientSocket(serverInfo, matchCode));
}

TWMatchClientSocket::~TWMatchClientSocket()
{
    // The result may still be on its way out when the driver lets go.
    if (asyncSocket_)
        asyncSocket_->disconnectAfterWriting();
}

std::weak_ptr<TWMatchClientSocketDelegate> TWMatchClientSocket::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TWMatchClientSocket::setDelegate(std::weak_ptr<TWMatchClientSocketDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool TWMatchClientSocket::beginMatch()
{
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        if (asyncSocket_)
            return true;
        asyncSocket_ = socket = QWAsyncSocket::create(weak_from_this(), matchClientQueue());
    }
    SocketError error;
    return socket->connectToHost(serverInfo_.address(), static_cast<quint16>(serverInfo_.port() & 0xFFFF), -1, &error);
}

void TWMatchClientSocket::cancelMatch()
{
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
        socket = asyncSocket_;
    }
    if (socket)
        socket->disconnect();
}

void TWMatchClientSocket::tell(const std::function<void(TWMatchClientSocketDelegate &)> &call)
{
    std::shared_ptr<TWMatchClientSocketDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate)
        call(*delegate);
}

void TWMatchClientSocket::socketDidConnectToHost(const SocketPtr &socket, const QString &, quint16)
{
    socket->readDataToLength(4, -1, TagPairingGreeting);
    QString error;
    const QByteArray framed = framedArchive({{QStringLiteral("Name"), clientName_}, {QStringLiteral("GUID"), guid_},
                                                {QStringLiteral("Code"), QString::number(matchCode_)}},
        &error);
    socket->writeData(framed, -1, TagPairingMessage);
}

void TWMatchClientSocket::socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag)
{
    const qint32 value = readInt32(data);
    if (tag == TagPairingGreeting) {
        switch (value) {
        case GreetingBegin:
            socket->readDataToLength(4, -1, TagPairingMessage);
            tell([this](TWMatchClientSocketDelegate &delegate) { delegate.onMatchClientBegging(this); });
            return;
        case GreetingBusy:
            tell([this](TWMatchClientSocketDelegate &delegate) { delegate.onMatchClientByServerMatching(this); });
            break;
        case GreetingNotOpen:
            tell([this](TWMatchClientSocketDelegate &delegate) { delegate.onMatchClientByServerNotOpen(this); });
            break;
        default:
            break;
        }
        socket->disconnect();
        return;
    }
    if (tag != TagPairingMessage)
        return;
    if (value == -1) {
        tell([this](TWMatchClientSocketDelegate &delegate) { delegate.onMatchClientByServerCancel(this); });
        socket->disconnect();
        return;
    }
    const bool success = value == matchCode_;
    socket->writeData(int32Data(success ? 1 : 0), -1, TagPairingGreeting);
    tell([this, success](TWMatchClientSocketDelegate &delegate) { delegate.onMatchClientFinisehd(this, success); });
    socket->disconnectAfterWriting();
}

// ---- client driver

TWMobileClient::TWMobileClient(platform::dispatch::QueuePtr ownerQueue)
    : ServiceBrowser(pairingServiceType, true, std::move(ownerQueue))
{
}

std::shared_ptr<TWMobileClient> TWMobileClient::create(platform::dispatch::QueuePtr ownerQueue)
{
    return std::shared_ptr<TWMobileClient>(new TWMobileClient(std::move(ownerQueue)));
}

void TWMobileClient::startMatchByServerInfo(
    const ServerInfo &server, const QString &name, const QString &guid, qint32 matchCode)
{
    std::shared_ptr<TWMatchClientSocket> client;
    {
        std::lock_guard lock(mutex_);
        if (matchingServer_)
            return;
        matchingServer_ = server;
        matchingObj_ = client = TWMatchClientSocket::create(server, matchCode);
    }
    client->setClientName(name);
    client->setGUID(guid);
    client->setDelegate(std::static_pointer_cast<TWMatchClientSocketDelegate>(shared_from_this()));
    client->beginMatch();
}

void TWMobileClient::canceMatching()
{
    std::shared_ptr<TWMatchClientSocket> client;
    {
        std::lock_guard lock(mutex_);
        if (!matchingServer_)
            return;
        client = std::move(matchingObj_);
        matchingServer_.reset();
    }
    if (client)
        client->cancelMatch();
}

bool TWMobileClient::isMatching() const
{
    std::lock_guard lock(mutex_);
    return matchingServer_.has_value();
}

void TWMobileClient::onMatchClientBegging(TWMatchClientSocket *client)
{
    std::optional<ServerInfo> server;
    {
        std::lock_guard lock(mutex_);
        if (matchingObj_.get() != client)
            return;
        server = matchingServer_;
    }
    const auto owner = matchDelegate_.lock();
    if (owner && server)
        queue()->async([owner, server] { owner->onTWMatchClientWillBeginMatch(*server); });
}

void TWMobileClient::finishMatching(TWMatchClientSocket *client, bool success, const MaybeError &error)
{
    std::optional<ServerInfo> server;
    std::shared_ptr<TWMatchClientSocket> ended;
    {
        std::lock_guard lock(mutex_);
        if (matchingObj_.get() != client)
            return;
        server = std::move(matchingServer_);
        matchingServer_.reset();
        ended = std::move(matchingObj_);
    }
    const auto owner = matchDelegate_.lock();
    if (owner && server)
        queue()->async([owner, server, success, error] { owner->onTWMatchClientMatchDone(*server, success, error); });
}

namespace {
SocketError matchError(int code)
{
    return SocketError {QStringLiteral("TWMatchClientSocket"), code, {}, {}, {}};
}
} // namespace

void TWMobileClient::onMatchClientByServerMatching(TWMatchClientSocket *client)
{
    finishMatching(client, false, matchError(MatchServiceBusy));
}

void TWMobileClient::onMatchClientByServerCancel(TWMatchClientSocket *client)
{
    finishMatching(client, false, matchError(MatchServiceRefused));
}

void TWMobileClient::onMatchClientByServerNotOpen(TWMatchClientSocket *client)
{
    finishMatching(client, false, matchError(MatchNotOpen));
}

void TWMobileClient::onMatchClientFinisehd(TWMatchClientSocket *client, bool success)
{
    finishMatching(client, success, std::nullopt);
}

void TWMobileClient::didFindServer(const ServerInfo &server)
{
    if (const auto delegate = delegate_.lock())
        delegate->onTWMobileClientFindServer(server);
}

void TWMobileClient::didRemoveServer(const ServerInfo &server)
{
    if (const auto delegate = delegate_.lock())
        delegate->onTWMobileClientRemoveServer(server);
}

} // namespace sharing

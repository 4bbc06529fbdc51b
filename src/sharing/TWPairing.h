#pragma once

#include "sharing/PeerTurns.h"
#include "sharing/QWAsyncSocket.h"
#include "sharing/TWDiscovery.h"

#include <QVariantMap>

#include <QHash>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sharing {

// The owner of a pairing service. The decision runs on a background queue,
// the reports on the owner's queue.
class TWMatchServiceDelegate {
public:
    virtual ~TWMatchServiceDelegate() = default;
    // The code this side expects for the message ({"Name", "GUID", "Code"}),
    // or -1 to refuse; nothing when the owner takes no pairing.
    virtual std::optional<qint32> onTWMatchServiceReceiveMatchInfo(const QVariantMap &, const SocketPtr &)
    {
        return std::nullopt;
    }
    // 1 when the codes matched, 0 when they did not.
    virtual void onTWMatchServiceMatchDone(int) { }
    virtual void onTWMatchServiceMatchCancel() { }
};

// How often a pairing code may be tried. Addresses are cheap, so wrong
// codes count together from wherever they come: after each one every
// device waits before the next code is taken, the first pause doubling with
// each further wrong code in a row up to the longest. A right code says
// nothing of whoever guesses beside it, so it leaves the row as it is; the
// row ends once no wrong code has come for a quiet spell (a day unless
// set), longer than a guesser's waits could make worth taking. The clock is
// the pairing service's (tests pass their own).
class PairingAttempts {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    explicit PairingAttempts(std::chrono::milliseconds firstPause = std::chrono::seconds(1),
        std::chrono::milliseconds longestPause = std::chrono::hours(1), Now now = Clock::now,
        std::chrono::milliseconds quietSpell = std::chrono::hours(24));
    Clock::time_point now() const { return now_(); }
    // Whether a code may be tried now; if not, `wait` gets how long until
    // one may.
    bool mayTry(Clock::duration *wait = nullptr) const;
    // Answers when the next code may be tried.
    Clock::time_point recordWrongCode();
    int wrongCodesInARow() const;

private:
    bool rowIsOver(Clock::time_point now) const;

    std::chrono::milliseconds firstPause_;
    std::chrono::milliseconds longestPause_;
    std::chrono::milliseconds quietSpell_;
    Now now_;
    mutable std::mutex mutex_;
    int wrongCodesInARow_ = 0;
    Clock::time_point lastWrongCode_;
    Clock::time_point nextTry_;
};

// Listens for pairing connections, publishes itself as
// "_tidewell_m_service._tcp." with the data server's port, and checks each
// pairing message's code against the one its owner expects. Wrong codes
// pause pairing for everyone (`PairingAttempts`, kept across restarts of the
// service); a device that comes during a pause or while another pairs is
// told the service is busy, so it tries again later. A free slot goes to
// whoever asks, never kept for a device that is not there. A device turned
// away holds its place once it asks again, for as long as it keeps asking
// (`PeerTurns`), and takes the slot from a connection that came after it
// while that one's message is not in: at once from one that went ahead of a
// device holding a place, else once it has had a moment to send it. A
// pairing connection must send its message within a few seconds and end
// within an overall limit, and an address whose pairing ended without a
// verdict, or with a wrong code, rests for a while: it takes no place, and
// a free slot goes to it only when no device holds one.
class TWMobileService : public QWAsyncSocketDelegate, public std::enable_shared_from_this<TWMobileService> {
public:
    // An owner that makes the service anew passes the same `attempts`, so
    // that a new service does not give new guesses.
    static std::shared_ptr<TWMobileService> create(const QString &guid, qint32 dataServerPort,
        platform::dispatch::QueuePtr ownerQueue = platform::dispatch::mainQueue(),
        std::shared_ptr<PairingAttempts> attempts = std::make_shared<PairingAttempts>());
    ~TWMobileService() override;

    // Listens on a port the system chooses and publishes it; a failed
    // publication is logged and leaves the service listening.
    bool startService(SocketError *error);
    void stopService();
    quint16 listeningPort() const;
    std::weak_ptr<TWMatchServiceDelegate> matchDelegate() const;
    void setMatchDelegate(std::weak_ptr<TWMatchServiceDelegate> delegate);
    // The longest a pairing connection may last from its accept; 30 s
    // unless set.
    void setPairingLimit(double seconds);
    // The longest from the accept until the pairing message is in; 5 s
    // unless set.
    void setMessageLimit(double seconds);
    // How long an address whose pairing ended without a verdict rests; 60 s
    // unless set. After a wrong code it counts from the end of the pause.
    void setTurnRest(double seconds);
    // How long a connection that took a free slot in its turn holds it
    // against a device that has waited longer before its message is in;
    // 0.5 s unless set. A device sends its message as soon as it connects.
    void setSlotGrace(double seconds);

    void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;
    void socketDidDisconnect(const SocketPtr &socket, const MaybeError &error) override;

private:
    TWMobileService(const QString &guid, qint32 dataServerPort, platform::dispatch::QueuePtr ownerQueue,
        std::shared_ptr<PairingAttempts> attempts);
    using Clock = PairingAttempts::Clock;
    // The greeting for a new connection from `peer`; a begun pairing takes
    // the slot, and `displaced` gets the connection it took it from. Called
    // with the lock held, as are the two below.
    qint32 admit(const SocketPtr &socket, const QString &peer, SocketPtr *displaced);
    bool mayTakeSlot(const QString &peer, Clock::time_point now) const;
    bool mayTakeOver(const QString &peer, Clock::time_point now) const;
    // The address of a pairing that ended without a verdict, or with a wrong
    // code, rests for the turn rest from `from`.
    void rest(const QString &peer, Clock::time_point from);
    void armDeadline(std::unique_ptr<platform::dispatch::OneShotTimer> &timer, const SocketPtr &socket, double seconds,
        const QString &why);
    void watchForResult(const SocketPtr &socket);
    // `peer` is the address of the pairing connection `socket`.
    void readMessage(const SocketPtr &socket, const QString &peer, const QByteArray &data);
    void decide(const SocketPtr &socket, const QString &peer, const QVariantMap &message);
    // Frees the slot; an unfinished pairing (no verdict) lets those turned
    // away meanwhile go first.
    void endMatching(bool unfinished = false);
    void toOwner(std::function<void(TWMatchServiceDelegate &)> call);

    qint32 dataServerPort_;
    ServicePublisher publisher_;
    platform::dispatch::QueuePtr ownerQueue_;
    platform::dispatch::QueuePtr socketEvents_;
    mutable std::mutex mutex_;
    SocketPtr asyncSocket_;
    bool matching_ = false;
    bool matched_ = false;
    bool verdictGiven_ = false;
    SocketPtr matchingSocket_;
    QString matchingPeer_;
    bool bMatchingInfoHeaderReaded_ = false;
    std::shared_ptr<PairingAttempts> attempts_;
    double pairingLimit_ = 30;
    double messageLimit_ = 5;
    double turnRest_ = 60;
    std::unique_ptr<platform::dispatch::OneShotTimer> pairingDeadline_;
    std::unique_ptr<platform::dispatch::OneShotTimer> messageDeadline_;
    double slotGrace_ = 0.5;
    // The pairing under way: since when, the place its device held (0 for
    // none), whether it went ahead of a device holding a place, and whether
    // its message is in.
    Clock::time_point matchingSince_ {};
    quint64 matchingTicket_ = 0;
    bool matchingOutOfTurn_ = false;
    bool messageIn_ = false;
    // Addresses told the slot was taken; resting addresses, with until when
    // they rest.
    PeerTurns turns_;
    QHash<QString, Clock::time_point> resting_;
    std::weak_ptr<TWMatchServiceDelegate> matchDelegate_;
};

class TWMatchClientSocket;

// What a pairing client tells its driver.
class TWMatchClientSocketDelegate {
public:
    virtual ~TWMatchClientSocketDelegate() = default;
    virtual void onMatchClientBegging(TWMatchClientSocket *) { }
    virtual void onMatchClientByServerMatching(TWMatchClientSocket *) { }
    virtual void onMatchClientByServerNotOpen(TWMatchClientSocket *) { }
    virtual void onMatchClientByServerCancel(TWMatchClientSocket *) { }
    virtual void onMatchClientFinisehd(TWMatchClientSocket *, bool) { }
};

// Runs one pairing with one service: sends the pairing message, compares
// the service's verdict with its own code and sends the result.
class TWMatchClientSocket : public QWAsyncSocketDelegate, public std::enable_shared_from_this<TWMatchClientSocket> {
public:
    static std::shared_ptr<TWMatchClientSocket> create(const ServerInfo &serverInfo, qint32 matchCode);
    ~TWMatchClientSocket() override;
    bool beginMatch();
    void cancelMatch();
    std::weak_ptr<TWMatchClientSocketDelegate> delegate() const;
    void setDelegate(std::weak_ptr<TWMatchClientSocketDelegate> delegate);
    QString clientName() const { return clientName_; }
    void setClientName(const QString &name) { clientName_ = name; }
    QString GUID() const { return guid_; }
    void setGUID(const QString &guid) { guid_ = guid; }

    void socketDidConnectToHost(const SocketPtr &socket, const QString &, quint16) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;

private:
    TWMatchClientSocket(ServerInfo serverInfo, qint32 matchCode);
    void tell(const std::function<void(TWMatchClientSocketDelegate &)> &call);

    ServerInfo serverInfo_;
    qint32 matchCode_;
    QString clientName_;
    QString guid_;
    mutable std::mutex mutex_;
    SocketPtr asyncSocket_;
    std::weak_ptr<TWMatchClientSocketDelegate> delegate_;
};

// Errors of a pairing, domain "TWMatchClientSocket".
enum MatchErrorCode { MatchServiceBusy = 1, MatchServiceRefused = 2, MatchNotOpen = 3 };

// The owner of a pairing client.
class TWMatchClientDelegate {
public:
    virtual ~TWMatchClientDelegate() = default;
    virtual void onTWMatchClientWillBeginMatch(const ServerInfo &) { }
    virtual void onTWMatchClientMatchDone(const ServerInfo &, bool, const MaybeError &) { }
};

class TWMobileClientDelegate {
public:
    virtual ~TWMobileClientDelegate() = default;
    virtual void onTWMobileClientFindServer(const ServerInfo &) { }
    virtual void onTWMobileClientRemoveServer(const ServerInfo &) { }
};

// Finds pairing services of other machines and runs one pairing at a time,
// reporting to its owner on the owner's queue.
class TWMobileClient : public ServiceBrowser,
                       public TWMatchClientSocketDelegate,
                       public std::enable_shared_from_this<TWMobileClient> {
public:
    static std::shared_ptr<TWMobileClient> create(
        platform::dispatch::QueuePtr ownerQueue = platform::dispatch::mainQueue());
    std::weak_ptr<TWMobileClientDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TWMobileClientDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<TWMatchClientDelegate> matchDelegate() const { return matchDelegate_; }
    void setMatchDelegate(std::weak_ptr<TWMatchClientDelegate> delegate) { matchDelegate_ = std::move(delegate); }
    void startMatchByServerInfo(const ServerInfo &server, const QString &name, const QString &guid, qint32 matchCode);
    void canceMatching();
    bool isMatching() const;

    void onMatchClientBegging(TWMatchClientSocket *) override;
    void onMatchClientByServerMatching(TWMatchClientSocket *) override;
    void onMatchClientByServerNotOpen(TWMatchClientSocket *) override;
    void onMatchClientByServerCancel(TWMatchClientSocket *) override;
    void onMatchClientFinisehd(TWMatchClientSocket *, bool success) override;

protected:
    void didFindServer(const ServerInfo &server) override;
    void didRemoveServer(const ServerInfo &server) override;

private:
    explicit TWMobileClient(platform::dispatch::QueuePtr ownerQueue);
    // Ends the pairing and reports its outcome to the owner.
    void finishMatching(TWMatchClientSocket *client, bool success, const MaybeError &error);

    mutable std::mutex mutex_;
    std::weak_ptr<TWMobileClientDelegate> delegate_;
    std::weak_ptr<TWMatchClientDelegate> matchDelegate_;
    std::optional<ServerInfo> matchingServer_;
    std::shared_ptr<TWMatchClientSocket> matchingObj_;
};

} // namespace sharing

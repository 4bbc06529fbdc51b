#pragma once

#include "sharing/QWAsyncSocket.h"
#include "sharing/TWDiscovery.h"

#include <QVariantMap>

#include <QHash>

#include <chrono>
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

// The wrong pairing codes each peer address has sent: after each one the
// address waits longer before it may try again (the first wait, doubled for
// every further wrong code, up to the longest). Since addresses are cheap,
// wrong codes are also bounded in all: a few at once, then one more for
// every `refillEvery`, whichever addresses they come from; the owner's own
// device pairs again once that pause has passed. At most `addressesKept`
// addresses are remembered, those whose wait ended longest ago going first.
class PairingAttempts {
public:
    using Clock = std::chrono::steady_clock;
    explicit PairingAttempts(std::chrono::milliseconds firstWait = std::chrono::seconds(1),
        std::chrono::milliseconds longestWait = std::chrono::hours(1), int wrongCodesAtOnce = 5,
        std::chrono::milliseconds refillEvery = std::chrono::minutes(1), int addressesKept = 1024);
    bool mayTry(const QString &address, Clock::time_point now = Clock::now()) const;
    void recordWrongCode(const QString &address, Clock::time_point now = Clock::now());
    void recordMatch(const QString &address);
    int wrongCodes(const QString &address) const;
    int addressCount() const;

private:
    struct Record {
        int wrongCodes = 0;
        Clock::time_point nextTry;
    };
    bool mayTryInAll(Clock::time_point now) const;
    void forgetOneAddress();

    std::chrono::milliseconds firstWait_;
    std::chrono::milliseconds longestWait_;
    int wrongCodesAtOnce_;
    std::chrono::milliseconds refillEvery_;
    int addressesKept_;
    mutable std::mutex mutex_;
    QHash<QString, Record> records_;
    // When every wrong code allowed in all is available again: each wrong
    // code pushes it one `refillEvery` further.
    Clock::time_point allowanceFullAt_;
};

// Listens for pairing connections, publishes itself as
// "_tidewell_m_service._tcp." with the data server's port, and checks each
// pairing message's code against the one its owner expects. Wrong codes
// slow down their own peer address and, fewer, every address together
// (`PairingAttempts`, kept across restarts of the service), and a pairing
// connection has an overall limit.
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
    void setMatchDelegate(std::weak_ptr<TWMatchServiceDelegate> delegate);
    // The longest a pairing connection may last from its accept; 30 s
    // unless set.
    void setPairingLimit(double seconds);

    void socketDidAcceptNewSocket(const SocketPtr &, const SocketPtr &socket) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;
    void socketDidDisconnect(const SocketPtr &socket, const MaybeError &error) override;

private:
    TWMobileService(const QString &guid, qint32 dataServerPort, platform::dispatch::QueuePtr ownerQueue,
        std::shared_ptr<PairingAttempts> attempts);
    void startPairingDeadline(const SocketPtr &socket);
    void readMessage(const SocketPtr &socket, const QByteArray &data);
    void decide(const SocketPtr &socket, const QVariantMap &message);
    void endMatching();
    void toOwner(std::function<void(TWMatchServiceDelegate &)> call);

    qint32 dataServerPort_;
    ServicePublisher publisher_;
    platform::dispatch::QueuePtr ownerQueue_;
    platform::dispatch::QueuePtr socketEvents_;
    mutable std::mutex mutex_;
    SocketPtr asyncSocket_;
    bool matching_ = false;
    bool matched_ = false;
    SocketPtr matchingSocket_;
    QString matchingPeer_;
    bool bMatchingInfoHeaderReaded_ = false;
    std::shared_ptr<PairingAttempts> attempts_;
    double pairingLimit_ = 30;
    std::unique_ptr<platform::dispatch::OneShotTimer> pairingDeadline_;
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
    void setDelegate(std::weak_ptr<TWMatchClientSocketDelegate> delegate);
    void setClientName(const QString &name) { clientName_ = name; }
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
    std::mutex mutex_;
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
    void setDelegate(std::weak_ptr<TWMobileClientDelegate> delegate) { delegate_ = std::move(delegate); }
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

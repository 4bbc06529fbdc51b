#pragma once

#include "platform/bonjour/ServiceRegistry.h"
#include "platform/foundation/Dispatch.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace sharing {

inline const QString dataServiceType = QStringLiteral("_paperloft2_service._tcp.");
inline const QString pairingServiceType = QStringLiteral("_tidewell_m_service._tcp.");
inline const QString serviceDomain = QStringLiteral("local.");

// The login name published as TXT "Name".
QString loginUserName();

// A peer found on the local network, made from one resolved service.
class ServerInfo {
public:
    // Nothing when the service resolved to no IPv4 address.
    static std::optional<ServerInfo> fromResolvedService(const platform::bonjour::ResolvedService &service);
    QString serviceName() const { return serviceName_; }
    QString address() const { return address_; }
    qint32 port() const { return port_; }
    QString serverName() const { return serverName_; }
    QString GUID() const { return guid_; }
    qint32 dataPort() const { return port_; }

private:
    QString serviceName_;
    QString address_;
    qint32 port_ = 0;
    QString serverName_;
    QString guid_;
};

// Publishes one service with its TXT record until stopped.
class ServicePublisher {
public:
    ServicePublisher(QString type, platform::bonjour::TxtRecord txt);
    // Publishes anew. False with `error` set when discovery is unavailable
    // or the registry refused the record.
    bool publish(quint16 port, QString *error);
    void withdraw();

private:
    QString type_;
    platform::bonjour::TxtRecord txt_;
    std::unique_ptr<platform::bonjour::Publication> netService_;
};

// Publishes a running data server as "_paperloft2_service._tcp." with TXT
// "Name" and "GUID".
class TWService {
public:
    TWService(const QString &guid, qint32 dataServerPort);
    bool startService(QString *error = nullptr);
    void stopService();

private:
    qint32 dataServerPort_;
    ServicePublisher publisher_;
};

// Browses for one service type, resolves what it finds (3 seconds each) and
// keeps the peers in the order they resolved. Reports run on its queue.
class ServiceBrowser {
public:
    virtual ~ServiceBrowser();
    // False with `error` set when discovery is unavailable. Searching again
    // starts a new search; peers found before stay listed.
    bool startSearch(QString *error = nullptr);
    // Ends the search: nothing more is found or reported, not even a
    // service whose resolving was under way; the peers found stay listed.
    void stopSearch();
    QList<ServerInfo> bonjourServers() const;

protected:
    ServiceBrowser(QString type, bool ignoreOwnMachine, platform::dispatch::QueuePtr queue);
    virtual void didFindServer(const ServerInfo &server) = 0;
    virtual void didRemoveServer(const ServerInfo &server) = 0;
    platform::dispatch::QueuePtr queue() const { return queue_; }

private:
    struct Shared;
    // `search` counts the stops before the search that reported.
    void serviceFound(const platform::bonjour::ServiceName &service, int search);
    void serviceResolved(const std::optional<platform::bonjour::ResolvedService> &resolved);
    void serviceRemoved(const platform::bonjour::ServiceName &service, int search);

    QString type_;
    bool ignoreOwnMachine_;
    platform::dispatch::QueuePtr queue_;
    std::shared_ptr<platform::bonjour::ServiceRegistry> registry_;
    std::unique_ptr<platform::bonjour::Browse> serviceBroswer_;
    std::shared_ptr<Shared> shared_;
};

// The owner of a data-server browser.
class TWClientDelegate {
public:
    virtual ~TWClientDelegate() = default;
    virtual void onTWClientFindServer(const ServerInfo &) { }
    virtual void onTWClientRemoveServer(const ServerInfo &) { }
};

// Finds the data servers of other machines.
class TWClient : public ServiceBrowser {
public:
    explicit TWClient(platform::dispatch::QueuePtr queue = platform::dispatch::mainQueue());
    std::weak_ptr<TWClientDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TWClientDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    void didFindServer(const ServerInfo &server) override;
    void didRemoveServer(const ServerInfo &server) override;

private:
    std::weak_ptr<TWClientDelegate> delegate_;
};

} // namespace sharing

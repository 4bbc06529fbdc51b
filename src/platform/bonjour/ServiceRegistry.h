#pragma once

#include "platform/foundation/Dispatch.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Publishing and finding services on the local network (DNS service
// discovery). The system's registry is the Avahi daemon; a loopback registry
// inside the process stands in for it in tests.
namespace platform::bonjour {

using TxtRecord = QMap<QString, QByteArray>;

// A service as it is published: an empty name stands for the computer's name.
struct ServiceRecord {
    QString name;
    QString type; // e.g. "_example._tcp."
    QString domain = QStringLiteral("local.");
    quint16 port = 0;
    TxtRecord txt;
};

// A found service's identity as the browser reports it.
struct ServiceName {
    QString name;
    QString type;
    QString domain;
    bool operator==(const ServiceName &) const = default;
};

// What resolving a found service yields.
struct ResolvedService {
    ServiceName service;
    QString hostName;
    // Socket addresses (sockaddr_in or sockaddr_in6 bytes), first found first.
    QList<QByteArray> addresses;
    quint16 port = 0;
    TxtRecord txt;
};

// A published service; withdrawn when destroyed.
class Publication {
public:
    virtual ~Publication() = default;
};

// A running search; stops when destroyed.
class Browse {
public:
    virtual ~Browse() = default;
};

struct BrowseHandlers {
    std::function<void(const ServiceName &)> found;
    std::function<void(const ServiceName &)> removed;
};

using ResolveHandler = std::function<void(const std::optional<ResolvedService> &, const QString &error)>;

// A place services are published to and found in. Handlers run on the queue
// given with them.
class ServiceRegistry {
public:
    virtual ~ServiceRegistry() = default;
    virtual std::unique_ptr<Publication> publish(const ServiceRecord &record, QString *error) = 0;
    virtual std::unique_ptr<Browse> browse(const QString &type, const QString &domain, const dispatch::QueuePtr &queue,
        BrowseHandlers handlers, QString *error)
        = 0;
    // Calls `handler` once: with the service, or with nothing and a reason
    // when it cannot be resolved within `timeout`.
    virtual void resolve(const ServiceName &service, std::chrono::milliseconds timeout, const dispatch::QueuePtr &queue,
        ResolveHandler handler)
        = 0;
};

// The registry services are published to: the one set for this process, or
// the Avahi daemon's. Null with `error` set when there is none (no daemon
// running): discovery is then unavailable.
std::shared_ptr<ServiceRegistry> sharedRegistry(QString *error);
// Replaces the shared registry (tests install a loopback one); null goes
// back to the daemon's.
void setSharedRegistry(std::shared_ptr<ServiceRegistry> registry);

// A registry that lives inside this process: services published to it are
// found by its browsers at once and resolve to the loopback address.
std::shared_ptr<ServiceRegistry> makeLoopbackRegistry();
// A registry on the Avahi daemon; null with `error` set when the daemon
// cannot be reached.
std::shared_ptr<ServiceRegistry> makeAvahiRegistry(QString *error);

} // namespace platform::bonjour

/*
 * Keeps published service records and live browse watchers in two maps guarded by one mutex, with
 * ids drawn from a single counter. Publishing or withdrawing a record posts the found or removed
 * handler of each watcher of the same type onto that watcher's queue. A new browse at once reports
 * the matching records already present. Publication and Browse handles hold a shared pointer to
 * the registry, so it must be owned by one, and they undo their registration when destroyed.
 * Resolving matches name, type and domain exactly and answers on the queue with the loopback
 * address.
 */
#include "platform/bonjour/ServiceRegistry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <mutex>

namespace platform::bonjour {

namespace {

QString computerName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

QByteArray loopbackAddress(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return QByteArray(reinterpret_cast<const char *>(&address), sizeof address);
}

class LoopbackRegistry : public ServiceRegistry, public std::enable_shared_from_this<LoopbackRegistry> {
public:
    struct Watcher {
        QString type;
        dispatch::QueuePtr queue;
        BrowseHandlers handlers;
    };

    std::unique_ptr<Publication> publish(const ServiceRecord &given, QString *error) override;
    std::unique_ptr<Browse> browse(const QString &type, const QString &, const dispatch::QueuePtr &queue,
        BrowseHandlers handlers, QString *) override;
    void resolve(const ServiceName &service, std::chrono::milliseconds, const dispatch::QueuePtr &queue,
        ResolveHandler handler) override;

    void withdraw(quint64 id);
    void stopWatching(quint64 id);

private:
    void tell(const ServiceRecord &record, bool found);

    std::mutex mutex_;
    // One counter serves both maps, so a publication id never equals a browse id; the first id
    // handed out is 1.
    quint64 lastId_ = 0;
    QMap<quint64, ServiceRecord> records_;
    QMap<quint64, std::shared_ptr<Watcher>> watchers_;
};

class LoopbackPublication : public Publication {
public:
    LoopbackPublication(std::shared_ptr<LoopbackRegistry> registry, quint64 id)
        : registry_(std::move(registry))
        , id_(id)
    {
    }
    ~LoopbackPublication() override { registry_->withdraw(id_); }

private:
    std::shared_ptr<LoopbackRegistry> registry_;
    quint64 id_;
};

class LoopbackBrowse : public Browse {
public:
    LoopbackBrowse(std::shared_ptr<LoopbackRegistry> registry, quint64 id)
        : registry_(std::move(registry))
        , id_(id)
    {
    }
    ~LoopbackBrowse() override { registry_->stopWatching(id_); }

private:
    std::shared_ptr<LoopbackRegistry> registry_;
    quint64 id_;
};

ServiceName nameOf(const ServiceRecord &record)
{
    return {record.name, record.type, record.domain};
}

std::unique_ptr<Publication> LoopbackRegistry::publish(const ServiceRecord &given, QString *error)
{
    ServiceRecord record = given;
    if (record.name.isEmpty())
        record.name = computerName();
    quint64 id = 0;
    {
        std::lock_guard lock(mutex_);
        // Only name, type and domain decide a clash: the same name under another type is accepted,
        // whatever the port or TXT data.
        for (const ServiceRecord &existing : std::as_const(records_)) {
            if (nameOf(existing) == nameOf(record)) {
                *error = QStringLiteral("the service %1 is already published").arg(record.name);
                return nullptr;
            }
        }
        id = ++lastId_;
        records_.insert(id, record);
    }
    // Called after the lock is released, because tell locks the same non-recursive mutex and would
    // deadlock otherwise.
    tell(record, true);
    return std::make_unique<LoopbackPublication>(shared_from_this(), id);
}

void LoopbackRegistry::withdraw(quint64 id)
{
    ServiceRecord record;
    {
        std::lock_guard lock(mutex_);
        record = records_.take(id);
    }
    tell(record, false);
}

void LoopbackRegistry::tell(const ServiceRecord &record, bool found)
{
    QList<std::shared_ptr<Watcher>> watchers;
    {
        std::lock_guard lock(mutex_);
        // Copies the shared pointers under the lock and notifies outside it. A watcher removed
        // meanwhile stays alive through this copy and can still get this notification.
        watchers = watchers_.values();
    }
    for (const auto &watcher : watchers) {
        if (watcher->type != record.type)
            continue;
        const auto &handler = found ? watcher->handlers.found : watcher->handlers.removed;
        // The handler is copied into the task, so it still runs on the queue even if the browse
        // ends before the task does.
        if (handler)
            watcher->queue->async([handler, name = nameOf(record)] { handler(name); });
    }
}

std::unique_ptr<Browse> LoopbackRegistry::browse(
    const QString &type, const QString &, const dispatch::QueuePtr &queue, BrowseHandlers handlers, QString *)
{
    auto watcher = std::make_shared<Watcher>(Watcher {type, queue, std::move(handlers)});
    quint64 id = 0;
    QList<ServiceRecord> present;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        watchers_.insert(id, watcher);
        // The snapshot is taken under the same lock that adds the watcher, so a record published
        // concurrently is either in it or seen by that publish's own tell.
        present = records_.values();
    }
    for (const ServiceRecord &record : present)
        if (record.type == type && watcher->handlers.found)
            queue->async([watcher, name = nameOf(record)] { watcher->handlers.found(name); });
    return std::make_unique<LoopbackBrowse>(shared_from_this(), id);
}

void LoopbackRegistry::stopWatching(quint64 id)
{
    std::lock_guard lock(mutex_);
    // Notifications already posted to the watcher's queue are not withdrawn and may still run
    // after this.
    watchers_.remove(id);
}

void LoopbackRegistry::resolve(
    const ServiceName &service, std::chrono::milliseconds, const dispatch::QueuePtr &queue, ResolveHandler handler)
{
    std::optional<ResolvedService> resolved;
    {
        std::lock_guard lock(mutex_);
        for (const ServiceRecord &record : std::as_const(records_)) {
            if (nameOf(record) == service) {
                resolved = ResolvedService {
                    service, QStringLiteral("localhost"), {loopbackAddress(record.port)}, record.port, record.txt};
                break;
            }
        }
    }
    // The handler is always called once, on the queue, and never synchronously. When no record
    // matches, it gets nullopt and a reason. The timeout plays no part here.
    queue->async([handler, resolved] {
        handler(resolved, resolved ? QString() : QStringLiteral("the service is not published"));
    });
}

} // namespace

std::shared_ptr<ServiceRegistry> makeLoopbackRegistry()
{
    return std::make_shared<LoopbackRegistry>();
}

} // namespace platform::bonjour

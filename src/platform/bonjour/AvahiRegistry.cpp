/*
 * Implements the service registry over the Avahi client library. A threaded poll runs the daemon's
 * callbacks on its own thread, and calls from other threads take the poll lock. Publications,
 * browses and resolves each hold the registry through a shared pointer, so the client outlives
 * them, and they deliver results on the caller's dispatch queue. Types and domains lose their
 * trailing dot on the way to the daemon and get it back on the way out.
 */
#include "platform/bonjour/ServiceRegistry.h"

#include "platform/foundation/Log.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QHash>

#include <cstring>
#include <mutex>

#include <netinet/in.h>

namespace platform::bonjour {

namespace {

const QString logTag = QStringLiteral("Bonjour");

// The daemon takes types and domains without the trailing dot.
QByteArray withoutDot(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Only one trailing dot is removed: "_http._tcp." becomes "_http._tcp".
    if (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}

QString withDot(const char *text)
{
    QString result = QString::fromUtf8(text ? text : "");
    if (!result.endsWith(QLatin1Char('.')))
        result += QLatin1Char('.');
    return result;
}

TxtRecord readTxt(AvahiStringList *list)
{
    TxtRecord txt;
    for (AvahiStringList *entry = list; entry; entry = avahi_string_list_get_next(entry)) {
        char *key = nullptr;
        char *value = nullptr;
        size_t size = 0;
        // An entry that cannot be split into a pair is skipped; the key and value strings belong
        // to the caller and are freed below.
        if (avahi_string_list_get_pair(entry, &key, &value, &size) != 0)
            continue;
        // A key without "=" has a null value and maps to a null byte array; the explicit size
        // keeps a value with embedded NULs whole.
        txt.insert(QString::fromUtf8(key), value ? QByteArray(value, static_cast<qsizetype>(size)) : QByteArray());
        avahi_free(key);
        avahi_free(value);
    }
    return txt;
}

QByteArray socketAddress(const AvahiAddress *address, quint16 port)
{
    // Only IPv4 addresses become socket addresses; any other gives an empty array, which the
    // resolve callback leaves out.
    if (!address || address->proto != AVAHI_PROTO_INET)
        return {};
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    // Avahi keeps the IPv4 address in network byte order already, so it is copied as is, while the
    // port is converted with htons.
    result.sin_addr.s_addr = address->data.ipv4.address;
    return QByteArray(reinterpret_cast<const char *>(&result), sizeof result);
}

class AvahiRegistry : public ServiceRegistry, public std::enable_shared_from_this<AvahiRegistry> {
public:
    AvahiRegistry(AvahiThreadedPoll *poll, AvahiClient *client)
        : poll_(poll)
        , client_(client)
    {
    }
    ~AvahiRegistry() override
    {
        // The poll thread is stopped first so no callback runs while the client is freed, and the
        // client is freed before the poll it runs on.
        avahi_threaded_poll_stop(poll_);
        avahi_client_free(client_);
        avahi_threaded_poll_free(poll_);
    }

    // Holds the poll thread's lock: every call into the client library made
    // from another thread must.
    class Lock {
    public:
        explicit Lock(AvahiThreadedPoll *poll)
            : poll_(poll)
        {
            avahi_threaded_poll_lock(poll_);
        }
        ~Lock() { avahi_threaded_poll_unlock(poll_); }

    private:
        AvahiThreadedPoll *poll_;
    };

    std::unique_ptr<Publication> publish(const ServiceRecord &record, QString *error) override;
    std::unique_ptr<Browse> browse(const QString &type, const QString &domain, const dispatch::QueuePtr &queue,
        BrowseHandlers handlers, QString *error) override;
    void resolve(const ServiceName &service, std::chrono::milliseconds timeout, const dispatch::QueuePtr &queue,
        ResolveHandler handler) override;

    AvahiThreadedPoll *poll() const { return poll_; }
    QString lastError() const { return QString::fromUtf8(avahi_strerror(avahi_client_errno(client_))); }

private:
    AvahiThreadedPoll *poll_;
    AvahiClient *client_;
};

class AvahiPublication : public Publication {
public:
    AvahiPublication(std::shared_ptr<AvahiRegistry> registry, AvahiEntryGroup *group)
        : registry_(std::move(registry))
        , group_(group)
    {
    }
    ~AvahiPublication() override
    {
        // Freed under the poll lock, as every client call from this thread must be.
        AvahiRegistry::Lock lock(registry_->poll());
        avahi_entry_group_free(group_);
    }

private:
    std::shared_ptr<AvahiRegistry> registry_;
    AvahiEntryGroup *group_;
};

std::unique_ptr<Publication> AvahiRegistry::publish(const ServiceRecord &record, QString *error)
{
    Lock lock(poll_);
    // No callback is passed, so state changes of the group, such as a name collision, are not
    // watched.
    AvahiEntryGroup *group = avahi_entry_group_new(client_, nullptr, nullptr);
    if (!group) {
        *error = lastError();
        return nullptr;
    }
    AvahiStringList *txt = nullptr;
    for (auto entry = record.txt.cbegin(); entry != record.txt.cend(); ++entry)
        txt = avahi_string_list_add_pair_arbitrary(txt, entry.key().toUtf8().constData(),
            reinterpret_cast<const uint8_t *>(entry.value().constData()), static_cast<size_t>(entry.value().size()));
    const QByteArray name
        = record.name.isEmpty() ? QByteArray(avahi_client_get_host_name(client_)) : record.name.toUtf8();
    const int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags(0), name.constData(), withoutDot(record.type).constData(),
        withoutDot(record.domain).constData(), nullptr, record.port, txt);
    avahi_string_list_free(txt);
    // A failed add or commit frees the group, so no half-made group is left behind.
    if (result < 0 || avahi_entry_group_commit(group) < 0) {
        *error = lastError();
        avahi_entry_group_free(group);
        return nullptr;
    }
    // The publication holds the registry, so the client and the poll stay alive until the group is
    // freed.
    return std::make_unique<AvahiPublication>(shared_from_this(), group);
}

// A browse's state; the daemon reports a service once for each interface
// and family it is seen on, which is counted into one found and one removed.
struct BrowseState {
    dispatch::QueuePtr queue;
    BrowseHandlers handlers;
    QHash<QString, int> sightings;
};

void browseCallback(AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char *name,
    const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
{
    auto *state = static_cast<BrowseState *>(userdata);
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
        return;
    const ServiceName service {QString::fromUtf8(name), withDot(type), withDot(domain)};
    const QString key = service.name + QLatin1Char('\n') + service.type + QLatin1Char('\n') + service.domain;
    int &count = state->sightings[key];
    const bool isNew = event == AVAHI_BROWSER_NEW;
    count += isNew ? 1 : -1;
    // Only the first sighting reports found and only the last removal reports removed: two NEW
    // events then one REMOVE leave a count of 1 and report nothing; a second REMOVE brings it to 0
    // and reports once.
    const bool tell = isNew ? count == 1 : count == 0;
    // Counts at or below zero are erased; a REMOVE for an unseen key goes to -1, is not reported,
    // and leaves no entry.
    if (count <= 0)
        state->sightings.remove(key);
    const auto &handler = isNew ? state->handlers.found : state->handlers.removed;
    if (tell && handler)
        state->queue->async([handler, service] { handler(service); });
}

class AvahiBrowse : public Browse {
public:
    AvahiBrowse(std::shared_ptr<AvahiRegistry> registry, std::unique_ptr<BrowseState> state)
        : registry_(std::move(registry))
        , state_(std::move(state))
    {
    }
    void setBrowser(AvahiServiceBrowser *browser) { browser_ = browser; }
    ~AvahiBrowse() override
    {
        // The browser is freed under the lock in the body, before state_, which it points into, is
        // destroyed with the members.
        AvahiRegistry::Lock lock(registry_->poll());
        if (browser_)
            avahi_service_browser_free(browser_);
    }

private:
    std::shared_ptr<AvahiRegistry> registry_;
    std::unique_ptr<BrowseState> state_;
    AvahiServiceBrowser *browser_ = nullptr;
};

std::unique_ptr<Browse> AvahiRegistry::browse(const QString &type, const QString &domain,
    const dispatch::QueuePtr &queue, BrowseHandlers handlers, QString *error)
{
    auto state = std::make_unique<BrowseState>(BrowseState {queue, std::move(handlers), {}});
    // This raw pointer becomes the callback's user data, while ownership of the state moves into
    // the browse object.
    BrowseState *raw = state.get();
    // Made before the browser, so a failure below just destroys it with a null browser.
    auto browse = std::make_unique<AvahiBrowse>(shared_from_this(), std::move(state));
    Lock lock(poll_);
    AvahiServiceBrowser *browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
        withoutDot(type).constData(), withoutDot(domain).constData(), AvahiLookupFlags(0), browseCallback, raw);
    if (!browser) {
        *error = lastError();
        return nullptr;
    }
    browse->setBrowser(browser);
    return browse;
}

// One resolve under way: answered once, by the daemon or by the time-out.
struct ResolveState {
    std::shared_ptr<AvahiRegistry> registry;
    dispatch::QueuePtr queue;
    ResolveHandler handler;
    AvahiServiceResolver *resolver = nullptr;
    bool answered = false;

    // Called with the poll lock held.
    void answer(const std::optional<ResolvedService> &result, const QString &error)
    {
        // The daemon's answer and the time-out may both come; this flag lets only the first
        // through.
        if (answered)
            return;
        answered = true;
        // The resolver is freed at the first answer, so the daemon calls this state back no more.
        if (resolver)
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
        // The handler is copied, so the task does not depend on this state staying alive.
        queue->async([handler = handler, result, error] { handler(result, error); });
    }
};

void resolveCallback(AvahiServiceResolver *, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char *name,
    const char *type, const char *domain, const char *hostName, const AvahiAddress *address, uint16_t port,
    AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
{
    // The user data is the heap-held shared pointer made in resolve, which keeps the state alive.
    auto &state = *static_cast<std::shared_ptr<ResolveState> *>(userdata);
    // Any event but FOUND, such as a failure, answers with the client's last error.
    if (event != AVAHI_RESOLVER_FOUND) {
        state->answer(std::nullopt, state->registry->lastError());
        return;
    }
    ResolvedService resolved;
    resolved.service = {QString::fromUtf8(name), withDot(type), withDot(domain)};
    resolved.hostName = QString::fromUtf8(hostName ? hostName : "");
    const QByteArray socket = socketAddress(address, port);
    if (!socket.isEmpty())
        resolved.addresses.append(socket);
    resolved.port = port;
    resolved.txt = readTxt(txt);
    state->answer(resolved, QString());
}

void AvahiRegistry::resolve(const ServiceName &service, std::chrono::milliseconds timeout,
    const dispatch::QueuePtr &queue, ResolveHandler handler)
{
    auto state = std::make_shared<ResolveState>();
    state->registry = shared_from_this();
    state->queue = queue;
    state->handler = std::move(handler);
    // The library keeps this holder as its user data until the resolver is
    // freed; it lives as long as the registry at most.
    auto *holder = new std::shared_ptr<ResolveState>(state);
    {
        Lock lock(poll_);
        state->resolver = avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
            service.name.toUtf8().constData(), withoutDot(service.type).constData(),
            withoutDot(service.domain).constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0), resolveCallback, holder);
        if (!state->resolver) {
            // answer needs the poll lock, which is held here; the holder was never handed to the
            // library, so it is deleted at once.
            state->answer(std::nullopt, lastError());
            delete holder;
            return;
        }
    }
    std::weak_ptr<ResolveState> weak = state;
    // The holder keeps the state alive until this task runs; the task answers with a time-out if
    // the daemon has not answered yet, then deletes the holder.
    dispatch::after(timeout, queue, [weak, holder] {
        const std::shared_ptr<ResolveState> current = weak.lock();
        if (!current)
            return;
        {
            Lock lock(current->registry->poll());
            current->answer(std::nullopt, QStringLiteral("the service was not resolved in time"));
        }
        delete holder;
    });
}

} // namespace

std::shared_ptr<ServiceRegistry> makeAvahiRegistry(QString *error)
{
    AvahiThreadedPoll *poll = avahi_threaded_poll_new();
    if (!poll) {
        *error = QStringLiteral("Discovery is unavailable: the event loop for the Avahi daemon cannot be made");
        return nullptr;
    }
    int failure = 0;
    AvahiClient *client
        = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &failure);
    if (!client) {
        *error = QStringLiteral("Discovery is unavailable: the Avahi daemon cannot be reached (%1)")
                     .arg(QString::fromUtf8(avahi_strerror(failure)));
        platform::log(logTag, LogError, *error);
        avahi_threaded_poll_free(poll);
        return nullptr;
    }
    // The poll thread starts only once the client exists; from then on, calls from other threads
    // need the poll lock.
    if (avahi_threaded_poll_start(poll) < 0) {
        *error = QStringLiteral("Discovery is unavailable: the Avahi event thread cannot start");
        avahi_client_free(client);
        avahi_threaded_poll_free(poll);
        return nullptr;
    }
    // Held through a shared pointer because publish, browse and resolve call shared_from_this.
    return std::make_shared<AvahiRegistry>(poll, client);
}

} // namespace platform::bonjour

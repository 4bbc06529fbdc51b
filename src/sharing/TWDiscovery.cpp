/*
 * Publishes this machine's services over Bonjour and browses for those of others, turning each
 * resolved service into a ServerInfo. A ServiceBrowser gives the registry callbacks that hold a
 * weak pointer to its Shared state and the stop count at the start of the search; a report acts
 * only while that count is unchanged and the browser still exists. Resolved peers are filtered and
 * appended under Shared::mutex and announced to the subclass outside it, while removals are
 * announced later on the browser's queue.
 */
#include "sharing/TWDiscovery.h"

#include "logger/Logger.h"
#include "sharing/QWAsyncSocket.h"

#include <QSet>

#include <functional>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

namespace sharing {

namespace bonjour = platform::bonjour;

namespace {

constexpr std::chrono::milliseconds resolveTimeout(3000);

// Collects the text of every IPv4 address on this machine's interfaces; the set is empty when the
// interfaces cannot be listed.
QSet<QString> ownAddresses()
{
    QSet<QString> addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            addresses.insert(QWAsyncSocket::hostFromAddress(
                QByteArray(reinterpret_cast<const char *>(entry->ifa_addr), sizeof(sockaddr_in))));
    ::freeifaddrs(list);
    return addresses;
}

} // namespace

QString loginUserName()
{
    // The password entry of the real user id comes first; USER is read only when there is no such
    // entry.
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

std::optional<ServerInfo> ServerInfo::fromResolvedService(const bonjour::ResolvedService &service)
{
    // The first IPv4 address: a service may list an IPv6 one first.
    for (const QByteArray &address : service.addresses) {
        // A sockaddr_in6 fails the size test, so it is skipped before its family field is read.
        if (address.size() != sizeof(sockaddr_in)
            || reinterpret_cast<const sockaddr *>(address.constData())->sa_family != AF_INET)
            continue;
        ServerInfo info;
        info.serviceName_ = service.service.name;
        info.address_ = QWAsyncSocket::hostFromAddress(address);
        info.port_ = QWAsyncSocket::portFromAddress(address);
        info.serverName_ = QString::fromUtf8(service.txt.value(QStringLiteral("Name")));
        info.guid_ = QString::fromUtf8(service.txt.value(QStringLiteral("GUID")));
        return info;
    }
    return std::nullopt;
}

// ---- publication

ServicePublisher::ServicePublisher(QString type, bonjour::TxtRecord txt)
    : type_(std::move(type))
    , txt_(std::move(txt))
{
}

bool ServicePublisher::publish(quint16 port, QString *error)
{
    QString failure;
    // Any earlier publication is dropped first, so a failed republish leaves nothing published.
    netService_.reset();
    const auto registry = bonjour::sharedRegistry(&failure);
    if (registry)
        netService_ = registry->publish({QString(), type_, serviceDomain, port, txt_}, &failure);
    if (!netService_) {
        LogMessage(QStringLiteral("Sharing"), 0, QStringLiteral("Cannot publish %@: %@"), type_, failure);
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

void ServicePublisher::withdraw()
{
    netService_.reset();
}

TWService::TWService(const QString &guid, qint32 dataServerPort)
    : dataServerPort_(dataServerPort)
    , publisher_(dataServiceType,
          {{QStringLiteral("Name"), loginUserName().toUtf8()}, {QStringLiteral("GUID"), guid.toUtf8()}})
{
}

bool TWService::startService(QString *error)
{
    return publisher_.publish(static_cast<quint16>(dataServerPort_), error);
}

void TWService::stopService()
{
    publisher_.withdraw();
}

// ---- browsing

// What the registry's reports reach: they may arrive after the browser is
// gone or its search has stopped, and then find nothing.
struct ServiceBrowser::Shared {
    std::mutex mutex;
    // Held while a report runs and while a search stops, so that once
    // `stopSearch` has returned no report is under way or still to come. A
    // report may itself stop the search.
    std::recursive_mutex reporting;
    ServiceBrowser *browser = nullptr;
    QList<ServerInfo> bonjourServers;
    // Counts the stops: whatever the registry reports for an earlier search
    // is dropped.
    int search = 0;

    // Runs `report` on the browser while the search `from` is still on.
    void reportTo(int from, const std::function<void(ServiceBrowser &)> &report)
    {
        // The report lock is taken first and held across the call. The plain mutex guards only the
        // reading of `browser` and `search`, so `report` may lock it again, as serviceResolved
        // does.
        std::lock_guard reportLock(reporting);
        ServiceBrowser *current = nullptr;
        {
            std::lock_guard lock(mutex);
            if (from == search)
                current = browser;
        }
        if (current)
            report(*current);
    }
};

ServiceBrowser::ServiceBrowser(QString type, bool ignoreOwnMachine, platform::dispatch::QueuePtr queue)
    : type_(std::move(type))
    , ignoreOwnMachine_(ignoreOwnMachine)
    , queue_(std::move(queue))
    , shared_(std::make_shared<Shared>())
{
    shared_->browser = this;
}

ServiceBrowser::~ServiceBrowser()
{
    // The browse is released first. Taking the report lock then waits out any report still
    // running, and clearing `browser` makes every later report find nothing.
    serviceBroswer_.reset();
    std::lock_guard reportLock(shared_->reporting);
    std::lock_guard lock(shared_->mutex);
    shared_->browser = nullptr;
}

bool ServiceBrowser::startSearch(QString *error)
{
    QString failure;
    if (!registry_)
        registry_ = bonjour::sharedRegistry(&failure);
    if (registry_) {
        std::weak_ptr<Shared> weak = shared_;
        int search = 0;
        {
            std::lock_guard lock(shared_->mutex);
            // The current stop count becomes this search's number. After one stopSearch, callbacks
            // carrying the old number 0 no longer match the counter, which is now 1.
            search = shared_->search;
        }
        // Builds a registry callback for a member. It holds only a weak pointer, so a callback
        // that outlives the browser does nothing, and it calls the member with the mutex held.
        const auto forward = [weak, search](void (ServiceBrowser::*member)(const bonjour::ServiceName &, int)) {
            return [weak, search, member](const bonjour::ServiceName &service) {
                const auto shared = weak.lock();
                if (!shared)
                    return;
                std::lock_guard lock(shared->mutex);
                if (shared->browser && search == shared->search)
                    (shared->browser->*member)(service, search);
            };
        };
        serviceBroswer_ = registry_->browse(type_, serviceDomain, queue_,
            {forward(&ServiceBrowser::serviceFound), forward(&ServiceBrowser::serviceRemoved)}, &failure);
    }
    if (!serviceBroswer_) {
        LogMessage(QStringLiteral("Sharing"), 0, QStringLiteral("Cannot search for %@: %@"), type_, failure);
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

void ServiceBrowser::stopSearch()
{
    {
        std::lock_guard reportLock(shared_->reporting);
        std::lock_guard lock(shared_->mutex);
        // Both locks are held while the count moves, so a report already past its check finishes
        // before stopSearch goes on, and none passes the check afterwards.
        ++shared_->search;
    }
    serviceBroswer_.reset();
}

QList<ServerInfo> ServiceBrowser::bonjourServers() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->bonjourServers;
}

// Called with the shared lock held.
void ServiceBrowser::serviceFound(const bonjour::ServiceName &service, int search)
{
    // The resolution reports later through reportTo with the number of the search that found the
    // service, so a stop before it resolves drops the result.
    std::weak_ptr<Shared> weak = shared_;
    registry_->resolve(service, resolveTimeout, queue_,
        [weak, search](const std::optional<bonjour::ResolvedService> &resolved, const QString &) {
            if (const auto shared = weak.lock())
                shared->reportTo(search, [&](ServiceBrowser &browser) { browser.serviceResolved(resolved); });
        });
}

// Called while the search is on, with the report lock held.
void ServiceBrowser::serviceResolved(const std::optional<bonjour::ResolvedService> &resolved)
{
    std::optional<ServerInfo> info;
    {
        std::lock_guard lock(shared_->mutex);
        if (!resolved)
            return;
        info = ServerInfo::fromResolvedService(*resolved);
        // The interfaces are listed again for each resolved service. A peer at one of this
        // machine's IPv4 addresses is skipped only when ignoreOwnMachine_ is set.
        if (!info || (ignoreOwnMachine_ && ownAddresses().contains(info->address())))
            return;
        shared_->bonjourServers.append(*info);
    }
    // The subclass is told after the mutex is released, so it may call bonjourServers without
    // blocking on a lock this thread holds.
    didFindServer(*info);
}

// Called with the shared lock held.
void ServiceBrowser::serviceRemoved(const bonjour::ServiceName &service, int search)
{
    // Only the first entry with that service name is removed, and nothing is reported when no
    // entry matches.
    for (qsizetype index = 0; index < shared_->bonjourServers.size(); ++index) {
        if (shared_->bonjourServers.at(index).serviceName() == service.name) {
            const ServerInfo removed = shared_->bonjourServers.takeAt(index);
            // The report goes to the queue instead of running here, because the mutex is held. It
            // later runs under the report lock and is dropped if the search has stopped by then.
            queue_->async([weak = std::weak_ptr<Shared>(shared_), removed, search] {
                if (const auto shared = weak.lock())
                    shared->reportTo(search, [&](ServiceBrowser &browser) { browser.didRemoveServer(removed); });
            });
            return;
        }
    }
}

TWClient::TWClient(platform::dispatch::QueuePtr queue)
    : ServiceBrowser(dataServiceType, false, std::move(queue))
{
}

void TWClient::didFindServer(const ServerInfo &server)
{
    if (const auto delegate = delegate_.lock())
        delegate->onTWClientFindServer(server);
}

void TWClient::didRemoveServer(const ServerInfo &server)
{
    if (const auto delegate = delegate_.lock())
        delegate->onTWClientRemoveServer(server);
}

} // namespace sharing

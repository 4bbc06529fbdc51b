/*
 * Builds, reads and finds socket addresses kept as the raw bytes of a sockaddr_in or sockaddr_in6
 * in a QByteArray. make and loopback fill a zeroed structure with the port in network order,
 * ofDescriptor copies what the kernel reports for a socket, and host and port read an address back
 * after checking its size and family. ofInterface and lookUpHost turn an interface description or
 * a host name into at most one IPv4 and one IPv6 address.
 */
#include "sharing/SocketAddress.h"

#include <QStringList>

#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sharing::socketaddress {

namespace {

// A resolver code becomes an error in the netdb domain that carries gai_strerror's text; the last
// two fields stay empty.
SocketError gaiError(int code)
{
    return SocketError {netDbErrorDomain, code, QString::fromLocal8Bit(gai_strerror(code)), {}, {}};
}

} // namespace

QByteArray make(int family, const void *address, quint16 port)
{
    // Any family other than AF_INET is built as IPv6, so `address` must then point at an in6_addr.
    if (family == AF_INET) {
        sockaddr_in result {};
        result.sin_family = AF_INET;
        // htons stores port 8080 as the bytes 0x1F 0x90, whatever the host's byte order.
        result.sin_port = htons(port);
        std::memcpy(&result.sin_addr, address, sizeof result.sin_addr);
        return QByteArray(reinterpret_cast<const char *>(&result), sizeof result);
    }
    sockaddr_in6 result {};
    result.sin6_family = AF_INET6;
    result.sin6_port = htons(port);
    std::memcpy(&result.sin6_addr, address, sizeof result.sin6_addr);
    return QByteArray(reinterpret_cast<const char *>(&result), sizeof result);
}

QByteArray loopback(int family, quint16 port)
{
    if (family == AF_INET) {
        // INADDR_LOOPBACK is in host order and needs htonl; in6addr_loopback is already in network
        // order.
        const in_addr address {htonl(INADDR_LOOPBACK)};
        return make(AF_INET, &address, port);
    }
    return make(AF_INET6, &in6addr_loopback, port);
}

QByteArray ofDescriptor(int descriptor, bool peer)
{
    sockaddr_storage storage {};
    // The call shrinks `length` to the bytes it filled, so the result has the size of the family's
    // structure, not of the whole storage.
    socklen_t length = sizeof storage;
    const int result = peer ? ::getpeername(descriptor, reinterpret_cast<sockaddr *>(&storage), &length)
                            : ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&storage), &length);
    if (descriptor < 0 || result != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(&storage), static_cast<qsizetype>(length));
}

QString host(const QByteArray &address)
{
    // Anything shorter than a sockaddr_in gives no text, and an IPv6 address must also hold a
    // whole sockaddr_in6, so a truncated one gives an empty string as well.
    if (address.size() < static_cast<qsizetype>(sizeof(sockaddr_in)))
        return {};
    const auto *generic = reinterpret_cast<const sockaddr *>(address.constData());
    char text[INET6_ADDRSTRLEN] = {};
    if (generic->sa_family == AF_INET) {
        const auto *four = reinterpret_cast<const sockaddr_in *>(generic);
        if (!::inet_ntop(AF_INET, &four->sin_addr, text, sizeof text))
            return QString();
        return QString::fromLatin1(text);
    }
    if (generic->sa_family == AF_INET6 && address.size() >= static_cast<qsizetype>(sizeof(sockaddr_in6))) {
        const auto *six = reinterpret_cast<const sockaddr_in6 *>(generic);
        if (!::inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text))
            return QString();
        return QString::fromLatin1(text);
    }
    return {};
}

quint16 port(const QByteArray &address)
{
    // These are the same size and family checks as in host; 0 means no port, so it cannot be told
    // apart from a stored port 0.
    if (address.size() < static_cast<qsizetype>(sizeof(sockaddr_in)))
        return 0;
    const auto *generic = reinterpret_cast<const sockaddr *>(address.constData());
    if (generic->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(generic)->sin_port);
    if (generic->sa_family == AF_INET6 && address.size() >= static_cast<qsizetype>(sizeof(sockaddr_in6)))
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(generic)->sin6_port);
    return 0;
}

void ofInterface(const QString &description, quint16 port, QByteArray *address4, QByteArray *address6)
{
    // A description is "interface" or "interface:port". For "eth0:8080" with `port` 0, the port
    // becomes 8080. A nonzero `port` argument wins, and a suffix outside 1 to 65535 or not a
    // number leaves 0.
    const QStringList parts = description.split(QLatin1Char(':'));
    const QString interface = parts.value(0);
    if (parts.size() >= 2 && port == 0) {
        const uint value = parts.at(1).toUInt();
        if (value >= 1 && value <= 65535)
            port = static_cast<quint16>(value);
    }
    if (interface.isEmpty()) {
        const in_addr any4 {htonl(INADDR_ANY)};
        *address4 = make(AF_INET, &any4, port);
        *address6 = make(AF_INET6, &in6addr_any, port);
        return;
    }
    if (interface == QLatin1String("localhost") || interface == QLatin1String("loopback")) {
        *address4 = loopback(AF_INET, port);
        *address6 = loopback(AF_INET6, port);
        return;
    }
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        QByteArray *target = family == AF_INET ? address4 : family == AF_INET6 ? address6 : nullptr;
        // Only an output that is still empty is filled, so the first matching entry of each family
        // wins and the caller must pass empty arrays; entries of other families are skipped.
        if (!target || !target->isEmpty())
            continue;
        const qsizetype length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        QByteArray candidate(reinterpret_cast<const char *>(entry->ifa_addr), length);
        if (interface == QString::fromLocal8Bit(entry->ifa_name) || interface == host(candidate)) {
            if (family == AF_INET)
                reinterpret_cast<sockaddr_in *>(candidate.data())->sin_port = htons(port);
            else
                reinterpret_cast<sockaddr_in6 *>(candidate.data())->sin6_port = htons(port);
            *target = candidate;
        }
    }
    ::freeifaddrs(list);
}

Lookup lookUpHost(const QString &host, quint16 port)
{
    Lookup found;
    if (host == QLatin1String("localhost") || host == QLatin1String("loopback")) {
        found.address4 = loopback(AF_INET, port);
        found.address6 = loopback(AF_INET6, port);
    } else {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo *results = nullptr;
        const int code
            = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &results);
        for (addrinfo *entry = results; code == 0 && entry; entry = entry->ai_next) {
            QByteArray &target = entry->ai_family == AF_INET ? found.address4 : found.address6;
            if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) && target.isEmpty())
                target = QByteArray(
                    reinterpret_cast<const char *>(entry->ai_addr), static_cast<qsizetype>(entry->ai_addrlen));
        }
        if (results)
            ::freeaddrinfo(results);
        // A resolver failure reports its own code; success with no IPv4 or IPv6 address is
        // reported as EAI_FAIL.
        if (code != 0)
            found.error = gaiError(code);
        else if (found.address4.isEmpty() && found.address6.isEmpty())
            found.error = gaiError(EAI_FAIL);
    }
    return found;
}

} // namespace sharing::socketaddress

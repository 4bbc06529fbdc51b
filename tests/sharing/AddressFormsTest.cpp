/*
 * Checks QWAsyncSocket's address helpers and the delegate and name accessors of the sharing
 * classes. Raw sockaddr bytes count as recognised only when the family and length fit IPv4 or
 * IPv6. A recognised address gives its host as text and its port in host order. A rejected one
 * leaves the caller's outputs unchanged, and the one-value helpers return empty results. The
 * second part sets each owner, name and GUID and reads it back, and checks that cancelMatch drops
 * the match socket's owner.
 */
#include "sharing/QWAsyncSocket.h"
#include "sharing/TWDiscovery.h"
#include "sharing/TWPairing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace sharing;

namespace {

QByteArray bytesOf(const void *data, size_t size)
{
    // Copies exactly size bytes.
    return QByteArray(static_cast<const char *>(data), static_cast<qsizetype>(size));
}

QByteArray address4(const char *text, quint16 port)
{
    // Zero-initialised, so padding and unused fields are zero in the bytes.
    sockaddr_in four {};
    four.sin_family = AF_INET;
    // Stored in network byte order, as in a real sockaddr.
    four.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &four.sin_addr);
    return bytesOf(&four, sizeof four);
}

QByteArray address6(const char *text, quint16 port)
{
    sockaddr_in6 six {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &six.sin6_addr);
    return bytesOf(&six, sizeof six);
}

// Bytes of the right length whose family is neither IPv4 nor IPv6.
QByteArray ofFamily(sa_family_t family, qsizetype size)
{
    QByteArray bytes(size, '\0');
    // Only the family field is written, at its offset in sockaddr. Every other byte stays zero.
    // memcpy avoids unaligned or aliased writes into the buffer.
    std::memcpy(bytes.data() + offsetof(sockaddr, sa_family), &family, sizeof family);
    return bytes;
}

struct AddressCase {
    const char *name;
    QByteArray address;
    // Whether getHost should accept the bytes. host and port hold the output values expected after
    // the call.
    bool recognised;
    QString host;
    quint16 port;
};

} // namespace

TEST(SharingAddressForms, RecognisedAddressDataIsToldApartFromAnyOtherData)
{
    // Sentinel values, "untouched" and port 7, placed in the outputs before each call. They must
    // still be there when the bytes are rejected.
    const QString untouched = QStringLiteral("untouched");
    const AddressCase cases[] = {
        {"IPv4", address4("192.168.1.10", 8080), true, QStringLiteral("192.168.1.10"), 8080},
        {"IPv6", address6("fe80::1", 443), true, QStringLiteral("fe80::1"), 443},
        {"IPv6 loopback, port 0", address6("::1", 0), true, QStringLiteral("::1"), 0},
        {"IPv6 family in only 16 bytes", address6("::1", 9).left(sizeof(sockaddr_in)), false, untouched, 7},
        {"IPv4 cut short", address4("10.0.0.1", 9).left(8), false, untouched, 7},
        {"empty", QByteArray(), false, untouched, 7},
        {"unix family", ofFamily(AF_UNIX, sizeof(sockaddr_in6)), false, untouched, 7},
        {"unspecified family", ofFamily(AF_UNSPEC, sizeof(sockaddr_in)), false, untouched, 7},
    };
    for (const AddressCase &c : cases) {
        QString host = untouched;
        quint16 port = 7;
        EXPECT_EQ(QWAsyncSocket::getHost(&host, &port, c.address), c.recognised) << c.name;
        EXPECT_EQ(host, c.host) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
        // Either result may be left out.
        EXPECT_EQ(QWAsyncSocket::getHost(nullptr, nullptr, c.address), c.recognised) << c.name;
        EXPECT_EQ(QWAsyncSocket::hostFromAddress(c.address), c.recognised ? c.host : QString()) << c.name;
        // A rejected address gives an empty string and port 0.
        EXPECT_EQ(QWAsyncSocket::portFromAddress(c.address), c.recognised ? c.port : 0) << c.name;
    }
}

TEST(SharingAddressForms, SystemAddressStructuresGiveTheirHostAndPortInHostOrder)
{
    sockaddr_in four {};
    four.sin_family = AF_INET;
    // 51234 is stored in network order, and the helpers must return it in host order.
    four.sin_port = htons(51234);
    ::inet_pton(AF_INET, "127.0.0.1", &four.sin_addr);
    EXPECT_EQ(QWAsyncSocket::hostFromSockaddr4(four), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QWAsyncSocket::portFromSockaddr4(four), 51234);

    sockaddr_in6 six {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(2);
    ::inet_pton(AF_INET6, "2001:db8::7", &six.sin6_addr);
    EXPECT_EQ(QWAsyncSocket::hostFromSockaddr6(six), QStringLiteral("2001:db8::7"));
    EXPECT_EQ(QWAsyncSocket::portFromSockaddr6(six), 2);
}

namespace {

// These owner types have empty bodies. Only their identity is compared.
class ClientOwner : public TWClientDelegate, public TWMobileClientDelegate { };
class MatchClientOwner : public TWMatchClientDelegate { };
class MatchServiceOwner : public TWMatchServiceDelegate { };
class MatchDriver : public TWMatchClientSocketDelegate { };

ServerInfo peer()
{
    platform::bonjour::ResolvedService service;
    service.service.name = QStringLiteral("peer");
    service.addresses = {address4("127.0.0.1", 4242)};
    service.port = 4242;
    // Dereferences the result of fromResolvedService, so the test relies on it succeeding for a
    // resolved service with one IPv4 address.
    return *ServerInfo::fromResolvedService(service);
}

} // namespace

TEST(SharingOwnerAccessors, EachOwnerAndNameSetIsTheOneRead)
{
    const auto owner = std::make_shared<ClientOwner>();
    const auto matchOwner = std::make_shared<MatchClientOwner>();
    const auto serviceOwner = std::make_shared<MatchServiceOwner>();
    const auto driver = std::make_shared<MatchDriver>();

    TWClient client;
    // The delegate is held as a weak pointer, and it starts empty.
    EXPECT_EQ(client.delegate().lock(), nullptr);
    client.setDelegate(owner);
    EXPECT_EQ(client.delegate().lock(), owner);

    const auto mobile = TWMobileClient::create();
    EXPECT_EQ(mobile->delegate().lock(), nullptr);
    EXPECT_EQ(mobile->matchDelegate().lock(), nullptr);
    mobile->setDelegate(owner);
    mobile->setMatchDelegate(matchOwner);
    EXPECT_EQ(mobile->delegate().lock(), owner);
    EXPECT_EQ(mobile->matchDelegate().lock(), matchOwner);

    const auto service = TWMobileService::create(QStringLiteral("SERVICE"), 4242);
    EXPECT_EQ(service->matchDelegate().lock(), nullptr);
    service->setMatchDelegate(serviceOwner);
    EXPECT_EQ(service->matchDelegate().lock(), serviceOwner);

    const auto matching = TWMatchClientSocket::create(peer(), 1234);
    EXPECT_EQ(matching->delegate().lock(), nullptr);
    EXPECT_EQ(matching->clientName(), QString());
    EXPECT_EQ(matching->GUID(), QString());
    matching->setDelegate(driver);
    matching->setClientName(QStringLiteral("Anna's desktop"));
    matching->setGUID(QStringLiteral("GUID-1"));
    EXPECT_EQ(matching->delegate().lock(), driver);
    EXPECT_EQ(matching->clientName(), QStringLiteral("Anna's desktop"));
    EXPECT_EQ(matching->GUID(), QStringLiteral("GUID-1"));
    // Cancelling clears the owner, so that nothing more is reported.
    matching->cancelMatch();
    EXPECT_EQ(matching->delegate().lock(), nullptr);
}

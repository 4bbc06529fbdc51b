#pragma once

#include "sharing/QWAsyncSocket.h"

#include <QByteArray>
#include <QString>

// Socket addresses as the asynchronous socket keeps them (the bytes of a
// sockaddr_in or sockaddr_in6): making, formatting, the addresses of an
// interface and the lookup of a host name.
namespace sharing::socketaddress {

// An address of `family` (AF_INET or AF_INET6) from its raw address bytes.
QByteArray make(int family, const void *address, quint16 port);
QByteArray loopback(int family, quint16 port);
// The local (or, with `peer`, the remote) address of a socket; empty when
// there is none.
QByteArray ofDescriptor(int descriptor, bool peer);
QString host(const QByteArray &address);
quint16 port(const QByteArray &address);
// The addresses of an interface description, as
// QWAsyncSocket::interfaceAddresses.
void ofInterface(const QString &description, quint16 port, QByteArray *address4, QByteArray *address6);

// The first IPv4 and IPv6 address of a host, or the lookup's error.
struct Lookup {
    QByteArray address4;
    QByteArray address6;
    MaybeError error;
};
// Blocks for the system's resolver: call it off the socket queue.
Lookup lookUpHost(const QString &host, quint16 port);

} // namespace sharing::socketaddress

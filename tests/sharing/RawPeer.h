#pragma once

#include <QByteArray>

#include <functional>

// A plain blocking TCP connection that plays a scripted peer: it sends
// exactly the bytes a test gives, split as the test likes.
namespace sharingtest {

class RawPeer {
public:
    enum Family { IPv4, IPv6 };
    explicit RawPeer(quint16 port, Family family = IPv4);
    // An IPv4 peer from another loopback address (such as "127.0.0.2"),
    // so that tests can play many peer addresses.
    RawPeer(quint16 port, const char *sourceAddress);
    // A peer that holds its descriptor now and connects later; a receive
    // buffer size above 0 is set before connecting.
    explicit RawPeer(Family family, int receiveBuffer = 0);
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connectTo(quint16 port);
    bool isConnected() const { return connected_; }
    bool send(const QByteArray &bytes);
    // Sends one byte at a time.
    bool sendSlowly(const QByteArray &bytes);
    // Exactly `length` bytes, or fewer when the peer closed or went silent
    // for the time-out.
    QByteArray receive(qsizetype length, int timeoutMilliseconds = 20000);
    // Whether the server closed the connection within the time-out.
    bool waitForClose(int timeoutMilliseconds = 20000);

private:
    int descriptor_ = -1;
    Family family_;
    const char *sourceAddress_ = nullptr;
    bool connected_ = false;
};

QByteArray int32(qint32 value);
QByteArray int64(qint64 value);
// Whether `condition` came to hold, looked at until it does or for up to
// 30 s, for what another thread does.
bool waitUntil(const std::function<bool()> &condition);

} // namespace sharingtest

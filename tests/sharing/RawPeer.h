#pragma once

#include <QByteArray>

// A plain blocking TCP connection that plays a scripted peer: it sends
// exactly the bytes a test gives, split as the test likes.
namespace sharingtest {

class RawPeer {
public:
    explicit RawPeer(quint16 port);
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool isConnected() const { return descriptor_ >= 0; }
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
};

QByteArray int32(qint32 value);
QByteArray int64(qint64 value);

} // namespace sharingtest

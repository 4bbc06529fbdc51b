#pragma once

#include "sharing/QWAsyncSocket.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace sharingtest {

// A socket delegate that writes down every event and lets a test wait for
// one, with a time-out, instead of sleeping.
class SocketRecorder : public sharing::QWAsyncSocketDelegate {
public:
    struct Read {
        QByteArray data;
        long tag;
    };

    // Waits until `condition` holds over the recorder (checked under its lock).
    bool waitFor(const std::function<bool(SocketRecorder &)> &condition, int milliseconds = 20000);
    bool waitForReads(size_t count)
    {
        return waitFor([count](SocketRecorder &r) { return r.reads.size() >= count; });
    }
    bool waitForDisconnect()
    {
        return waitFor([](SocketRecorder &r) { return r.disconnected; });
    }

    void socketDidAcceptNewSocket(const sharing::SocketPtr &, const sharing::SocketPtr &socket) override;
    void socketDidConnectToHost(const sharing::SocketPtr &, const QString &host, quint16 port) override;
    void socketDidReadData(const sharing::SocketPtr &, const QByteArray &data, long tag) override;
    void socketDidReadPartialData(const sharing::SocketPtr &, size_t length, long tag) override;
    double socketShouldTimeoutRead(const sharing::SocketPtr &, long tag, double elapsed, size_t done) override;
    void socketDidWriteData(const sharing::SocketPtr &, long tag) override;
    void socketDidSecure(const sharing::SocketPtr &) override;
    void socketDidCloseReadStream(const sharing::SocketPtr &) override;
    void socketDidDisconnect(const sharing::SocketPtr &, const sharing::MaybeError &error) override;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<sharing::SocketPtr> accepted;
    QString connectedHost;
    bool connected = false;
    std::vector<Read> reads;
    size_t partialBytes = 0;
    std::vector<long> writes;
    std::vector<double> timeoutQuestions;
    std::vector<double> extensions; // answers given in turn, then 0
    bool secured = false;
    bool readStreamClosed = false;
    bool disconnected = false;
    int disconnects = 0;
    sharing::MaybeError error;
    // Runs on the delegate queue on every read, e.g. to queue the next one.
    std::function<void(const sharing::SocketPtr &, const QByteArray &, long)> onRead;

private:
    template<typename F> void record(F change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

} // namespace sharingtest

#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <sys/types.h>

namespace platform::helper {

// The outcome of one exchange: the reply body, or why there is none.
struct ExchangeResult {
    QByteArray body;
    QString error;
    // The exchange failed because its time was up.
    bool overran = false;
    bool ok() const { return error.isEmpty(); }
};

// One running paperloft2-helper, talked to over a socket pair. Not
// thread-safe: HelperClient hands each instance to one caller at a time.
// Whenever an exchange fails (the helper died, overran its time, sent too
// much or something malformed) the process is killed and reaped; the next
// exchange starts a fresh one.
class HelperProcess {
public:
    // Address space the helper may use; big enough for a 4096-pixel preview
    // and the libraries, small enough that a decoder bomb fails inside it.
    static constexpr qint64 kAddressSpaceLimit = 1536LL * 1024 * 1024;

    explicit HelperProcess(QString executablePath);
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    // Sends one request frame and waits for the reply frame, at most
    // `timeoutMs` milliseconds in all (not counting the helper's time waiting
    // for a processor on a busy machine), and gives up early when `cancel`
    // becomes true.
    ExchangeResult exchange(const QByteArray &requestFrame, int timeoutMs, const std::atomic_bool *cancel);
    // Calls off the exchange under way from another thread: it ends at once
    // as a cancelled one does, and the helper with it, so that what it had
    // open is closed. clearCallOff forgets one made before the next exchange.
    void callOffExchange();
    void clearCallOff();

    bool isRunning();
    // Starts the helper unless it runs; false with `error` set when it
    // cannot be started. It is ready for requests only once it says so.
    bool ensureStarted(QString *error);
    // Waits at most `timeoutMs` milliseconds for a started helper to say it
    // is ready, unless it has said so before; on failure the helper is
    // stopped and `error` tells why. An exchange waits for it by itself.
    bool awaitReady(int timeoutMs, QString *error);
    pid_t processId() const { return pid_; }
    // The descriptor on which the helper's replies arrive, or -1. After a
    // start it becomes readable when the helper is ready, or has died.
    int channel() const { return socket_; }

    // Ending a helper: a closed channel makes it leave on its own; one still
    // there at the deadline (monotonic milliseconds) is killed. Closing the
    // channels of several helpers before waiting for any lets them all leave
    // within one grace period.
    void closeChannel();
    void endBy(qint64 deadlineMs);
    // The deadline of an end that starts now. The helper holds nothing that
    // must be saved, so the grace is short: a helper in the middle of its
    // warm-up or a request is killed rather than waited for.
    static qint64 endDeadline();

private:
    bool start(QString *error);
    void stop();
    void kill();
    enum class Wait { Ready, TimedOut, Cancelled, Failed };
    static QString describeWait(Wait wait);
    // Monotonic milliseconds less the helper's time waiting for a processor,
    // read afresh from the system.
    qint64 helperClockMs() const;
    // What is left before `deadlineMs` by the helper's clock.
    qint64 remainingMs(qint64 deadlineMs) const;
    Wait waitFor(short events, qint64 deadlineMs, const std::atomic_bool *cancel) const;
    QString sendAll(const QByteArray &data, qint64 deadlineMs, const std::atomic_bool *cancel);
    QString receiveExactly(QByteArray &buffer, qsizetype count, qint64 deadlineMs, const std::atomic_bool *cancel);
    QString receiveReady(qint64 deadlineMs, const std::atomic_bool *cancel);
    QString describeExit();
    void drainCallOffSignal() const;

    QString executablePath_;
    std::atomic<pid_t> pid_ = -1;
    int socket_ = -1;
    bool ready_ = false;
    std::atomic_bool calledOff_ = false;
    // Readable once the exchange is called off: its waits wake at once.
    int callOffSignal_ = -1;
    // The helper's time waiting for a processor, as helperClockMs last read it.
    mutable qint64 queuedMs_ = 0;
};

} // namespace platform::helper

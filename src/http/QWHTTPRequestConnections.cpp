/*
 * Keeps a shared table of persistent connections and class-wide bandwidth throttling state.
 * chooseConnection expires idle entries, then reuses the request's own entry or a free one with
 * the same host, scheme and port, or adds a new one; it then marks the entry with the request ID
 * and read stream. releaseConnectionMark clears that mark and sets an expiry. Received bytes add
 * to the current one-second window, and measuring folds that window into a short history of
 * per-second totals. performThrottling unschedules reading until a wake-up time after the limit
 * was passed.
 */
#include "http/ConnectionTable.h"
#include "http/QWHTTPRequest.h"

#include "platform/foundation/Clock.h"

#include <QList>

#include <numeric>

namespace {

// Class-wide throttling state, under the bandwidth lock.
struct Bandwidth {
    std::mutex lock;
    quint64 maxPerSecond = 0;
    quint64 usedInLastSecond = 0;
    QDateTime measurementDate;
    QDateTime wakeUpTime;
    QList<quint64> usageTracker;
    quint64 averagePerSecond = 0;
};

Bandwidth &bandwidth()
{
    // A function-local static, created on first use.
    static Bandwidth state;
    return state;
}

void recordUsageLocked(Bandwidth &state)
{
    // A window with no use clears the history, so the average falls to 0.
    if (state.usedInLastSecond == 0) {
        state.usageTracker.clear();
    } else {
        const QDateTime now = platform::clock::now();
        // The interval is negative by the number of seconds since the window ended. For example,
        // 2.5 s late gives -2.5, so up to three oldest totals are dropped. The history is also
        // trimmed to five entries before the append, so at most six remain.
        double interval = state.measurementDate.isValid() ? double(state.measurementDate.msecsTo(now)) / -1000.0 : 0;
        while ((interval < 0 || state.usageTracker.size() > 5) && !state.usageTracker.isEmpty()) {
            state.usageTracker.removeFirst();
            interval += 1;
        }
    }
    state.usageTracker.append(state.usedInLastSecond);
    // The next window ends one second from now.
    state.measurementDate = platform::clock::now().addMSecs(1000);
    state.usedInLastSecond = 0;
    const quint64 total = std::accumulate(state.usageTracker.begin(), state.usageTracker.end(), quint64(0));
    // The history is never empty after the append, so this division is never by zero. The result
    // is an integer average.
    state.averagePerSecond = total / quint64(state.usageTracker.size());
}

void measureUsageLocked(Bandwidth &state)
{
    if (!state.measurementDate.isValid() || state.measurementDate <= platform::clock::now())
        recordUsageLocked(state);
    // For example, a maximum of 1000 with 1500 used gives an excess of 0.5, so the wake-up time is
    // 500 ms after the window ends.
    if (state.maxPerSecond > 0 && state.usedInLastSecond > state.maxPerSecond) {
        const double excess = double(state.usedInLastSecond - state.maxPerSecond) / double(state.maxPerSecond);
        state.wakeUpTime = state.measurementDate.addMSecs(qint64(excess * 1000.0));
    }
}

} // namespace

// ---- the connection table

void QWHTTPRequest::expirePersistentConnections()
{
    std::lock_guard lock(requestshared::connectionLock());
    const QDateTime now = platform::clock::now();
    auto &table = requestshared::connectionTable();
    // Walking backwards keeps removeAt from skipping entries.
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        const auto &entry = table[i];
        // Only entries not held by a request and with an expiry that has passed are closed.
        if (entry->request == 0 && entry->expires.isValid() && entry->expires <= now) {
            if (entry->stream)
                entry->stream->close();
            table.removeAt(i);
        }
    }
}

void QWHTTPRequest::chooseConnection()
{
    expirePersistentConnections();
    std::lock_guard lock(requestshared::connectionLock());
    auto &table = requestshared::connectionTable();
    // A URL without a host or scheme never uses a persistent connection.
    if (url_.host().isEmpty() || url_.scheme().isEmpty()) {
        connectionInfo_.reset();
        shouldAttemptPersistentConnection = false;
    }
    if (!shouldAttemptPersistentConnection)
        return;
    const QString host = url_.host().toLower();
    const QString scheme = url_.scheme().toLower();
    // An unspecified port, which QUrl gives as -1, is stored as 0.
    const int port = std::max(url_.port(), 0);
    if (connectionInfo_) {
        // The request's own entry is dropped if it points elsewhere, has expired (it is then
        // removed from the table too), or is held by another request.
        const bool same
            = connectionInfo_->host == host && connectionInfo_->scheme == scheme && connectionInfo_->port == port;
        if (!same) {
            connectionInfo_.reset();
        } else if (connectionInfo_->expires.isValid() && connectionInfo_->expires <= platform::clock::now()) {
            table.removeAll(connectionInfo_);
            connectionInfo_.reset();
        } else if (connectionInfo_->request != 0) {
            connectionInfo_.reset();
        }
    }
    // The loop does not stop early, so the last free matching entry wins.
    if (!connectionInfo_)
        for (const auto &entry : table)
            if (entry->request == 0 && entry->host == host && entry->scheme == scheme && entry->port == port)
                connectionInfo_ = entry;
    // The reused entry's old stream is remembered in streamToCloseAfterOpen_.
    if (connectionInfo_ && connectionInfo_->stream)
        streamToCloseAfterOpen_ = connectionInfo_->stream;
    if (!connectionInfo_) {
        connectionInfo_ = std::make_shared<ConnectionEntry>();
        connectionInfo_->id = requestshared::nextConnectionID();
        connectionInfo_->host = host;
        connectionInfo_->port = port;
        connectionInfo_->scheme = scheme;
        table.append(connectionInfo_);
    }
    // The request ID is assigned once, on first use.
    if (requestID_ == 0)
        requestID_ = requestshared::nextRequestID();
    connectionInfo_->request = requestID_;
    connectionInfo_->stream = readStream_;
    // An invalid expiry marks the entry as in use, so expirePersistentConnections skips it.
    connectionInfo_->expires = QDateTime();
    readStream_->setPersistentConnection(connectionInfo_->id);
}

void QWHTTPRequest::releaseConnectionMark(bool removeEntry)
{
    std::lock_guard lock(requestshared::connectionLock());
    // A connection that cannot be reused stops being read, even when the entry itself stays.
    if (!removeEntry && !connectionCanBeReused_)
        unscheduleReadStream();
    if (!connectionInfo_)
        return;
    connectionInfo_->request = 0;
    if (removeEntry) {
        requestshared::connectionTable().removeAll(connectionInfo_);
        // The entry's stream is closed here only when it is not the request's own read stream.
        if (connectionInfo_->stream && connectionInfo_->stream != readStream_)
            connectionInfo_->stream->close();
        connectionInfo_->stream.reset();
    }
    // For example, a timeout of 60 seconds sets the expiry 60000 ms from now. A removed,
    // non-reusable entry gets no expiry.
    if (!removeEntry || connectionCanBeReused_)
        connectionInfo_->expires = platform::clock::now().addMSecs(qint64(persistentConnectionTimeoutSeconds * 1000));
}

QList<QWHTTPRequest::ConnectionSnapshot> QWHTTPRequest::persistentConnections()
{
    std::lock_guard lock(requestshared::connectionLock());
    QList<ConnectionSnapshot> snapshot;
    for (const auto &entry : requestshared::connectionTable())
        snapshot.append({entry->id, entry->host, entry->port, entry->scheme, entry->request != 0});
    return snapshot;
}

// ---- scheduling

void QWHTTPRequest::scheduleReadStream()
{
    // The flag makes each schedule add to runningRequestCount once, matching the single decrement
    // in unscheduleReadStream.
    if (!readStream_ || readStreamIsScheduled_)
        return;
    {
        std::lock_guard lock(requestshared::connectionLock());
        ++requestshared::runningRequestCount();
    }
    lastActivityTime_ = platform::clock::now();
    readStream_->schedule(*runLoop_, runLoopMode_);
    readStreamIsScheduled_ = true;
}

void QWHTTPRequest::unscheduleReadStream()
{
    if (!readStream_ || !readStreamIsScheduled_)
        return;
    {
        std::lock_guard lock(requestshared::connectionLock());
        --requestshared::runningRequestCount();
    }
    readStream_->unschedule();
    readStreamIsScheduled_ = false;
}

bool QWHTTPRequest::isNetworkInUse()
{
    std::lock_guard lock(requestshared::connectionLock());
    return requestshared::runningRequestCount() != 0;
}

void QWHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool)
{
    // Nothing is shown on this platform.
}

// ---- throttling

void QWHTTPRequest::setMaxBandwidthPerSecond(quint64 bytes)
{
    std::lock_guard lock(bandwidth().lock);
    bandwidth().maxPerSecond = bytes;
}

quint64 QWHTTPRequest::maxBandwidthPerSecond()
{
    std::lock_guard lock(bandwidth().lock);
    return bandwidth().maxPerSecond;
}

bool QWHTTPRequest::isBandwidthThrottled()
{
    return maxBandwidthPerSecond() != 0;
}

quint64 QWHTTPRequest::averageBandwidthUsedPerSecond()
{
    std::lock_guard lock(bandwidth().lock);
    return bandwidth().averagePerSecond;
}

void QWHTTPRequest::incrementBandwidthUsedInLastSecond(quint64 bytes)
{
    std::lock_guard lock(bandwidth().lock);
    bandwidth().usedInLastSecond += bytes;
}

void QWHTTPRequest::measureBandwidthUsage()
{
    std::lock_guard lock(bandwidth().lock);
    measureUsageLocked(bandwidth());
}

void QWHTTPRequest::recordBandwidthUsage()
{
    std::lock_guard lock(bandwidth().lock);
    recordUsageLocked(bandwidth());
}

bool QWHTTPRequest::isThrottleWakeUpPending()
{
    std::lock_guard lock(bandwidth().lock);
    return bandwidth().wakeUpTime.isValid() && bandwidth().wakeUpTime > platform::clock::now();
}

quint64 QWHTTPRequest::maxUploadReadLength()
{
    std::lock_guard lock(bandwidth().lock);
    Bandwidth &state = bandwidth();
    // Each read gets a quarter of the limit, capped by what remains in the window. For example, a
    // maximum of 1000 with 900 used gives 250, cut to 100.
    quint64 toRead = state.maxPerSecond / 4;
    if (state.usedInLastSecond + toRead > state.maxPerSecond)
        toRead = state.maxPerSecond > state.usedInLastSecond ? state.maxPerSecond - state.usedInLastSecond : 0;
    // With nothing left to read, or the window over, reading waits until the window's end.
    if (toRead == 0 || !state.measurementDate.isValid() || state.measurementDate <= platform::clock::now())
        state.wakeUpTime = state.measurementDate;
    return toRead;
}

qsizetype QWHTTPRequest::readSizeUnderThrottle(qsizetype bufferSize)
{
    std::lock_guard lock(bandwidth().lock);
    const Bandwidth &state = bandwidth();
    // With no limit the whole buffer is used.
    if (state.maxPerSecond == 0)
        return bufferSize;
    // At or over the limit the read shrinks to one byte but never to zero.
    if (state.usedInLastSecond >= state.maxPerSecond)
        return 1;
    // For example, a maximum of 1000 with 200 used gives 800 / 4 = 200, further capped by the
    // buffer size.
    const quint64 quarter = (state.maxPerSecond - state.usedInLastSecond) / 4;
    return std::max<qsizetype>(1, std::min<qsizetype>(bufferSize, qsizetype(quarter)));
}

void QWHTTPRequest::performThrottling()
{
    if (!readStream_)
        return;
    std::lock_guard lock(bandwidth().lock);
    Bandwidth &state = bandwidth();
    measureUsageLocked(state);
    // A future wake-up time pauses reading, and a past one schedules it again.
    if (state.maxPerSecond > 0 && state.wakeUpTime.isValid()) {
        if (state.wakeUpTime > platform::clock::now())
            unscheduleReadStream();
        else
            scheduleReadStream();
    } else if (state.maxPerSecond == 0) {
        scheduleReadStream();
    }
}

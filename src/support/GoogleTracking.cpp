/*
 * Runs as a queued operation: after a one-second wait it fetches the public address, stores it in
 * the request and derives the hit's address, both under the mutex the getters take.
 */
#include "support/GoogleTracking.h"

#include "support/PublicIP.h"

#include <QThread>

#include <chrono>

namespace {

constexpr auto kDelay = std::chrono::milliseconds(1000);

} // namespace

TrackingRequest GoogleTracking::request() const
{
    std::lock_guard lock(mutex_);
    return request_;
}

QString GoogleTracking::trackingURL() const
{
    std::lock_guard lock(mutex_);
    return trackingURL_;
}

void GoogleTracking::main()
{
    QThread::currentThread()->setPriority(QThread::LowestPriority);
    if (waitUnlessCancelled(kDelay))
        return;
    const QString address = PublicIP::getIPAddress();
    // The address lookup happens before locking, so the getters are not held up while it runs.
    std::lock_guard lock(mutex_);
    request_.requestedByIpAddress = address;
    trackingURL_ = request_.trackingGifURL();
}

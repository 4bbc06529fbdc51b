#include "support/GoogleTracking.h"

#include "support/PublicIP.h"

#include <QThread>

#include <chrono>
#include <thread>

namespace {

constexpr auto kDelay = std::chrono::seconds(1);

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
    std::this_thread::sleep_for(kDelay);
    if (isCancelled())
        return;
    const QString address = PublicIP::getIPAddress();
    std::lock_guard lock(mutex_);
    request_.requestedByIpAddress = address;
    trackingURL_ = request_.trackingGifURL();
}

#pragma once

#include "platform/foundation/OperationQueue.h"
#include "support/TrackingRequest.h"

#include <mutex>

// Prepares one analytics hit in the background: waits a moment, looks up the
// public address and builds the hit's address. Nothing is sent.
class GoogleTracking : public platform::Operation {
public:
    explicit GoogleTracking(TrackingRequest request)
        : request_(std::move(request))
    {
    }

    TrackingRequest request() const;
    // The hit's address once the operation has run.
    QString trackingURL() const;

protected:
    void main() override;

private:
    mutable std::mutex mutex_;
    TrackingRequest request_;
    QString trackingURL_;
};

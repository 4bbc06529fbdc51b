#pragma once

#include "http/QWHTTPRequestDelegate.h"

#include "platform/foundation/OperationQueue.h"

#include <QVariantMap>

#include <memory>

class QWHTTPRequest;

// A queue of requests that tells one delegate of their events, adds up
// their progress into one pair of indicators, and by default cancels the
// rest when one fails. It starts suspended: nothing runs until go().
// Its counters and callbacks are used on the main thread only.
class QWNetworkQueue {
public:
    // The delegate's operations for the queue's events; each may be left empty.
    struct Delegate {
        std::function<void(QWHTTPRequest &)> requestDidStart;
        std::function<void(QWHTTPRequest &, const QWHeaders &)> requestDidReceiveResponseHeaders;
        std::function<void(QWHTTPRequest &, const QUrl &)> requestWillRedirect;
        std::function<void(QWHTTPRequest &)> requestDidFinish;
        std::function<void(QWHTTPRequest &)> requestDidFail;
        std::function<void(QWNetworkQueue &)> queueDidFinish;
        std::function<void(QWHTTPRequest &)> authenticationNeeded;
        std::function<void(QWHTTPRequest &)> proxyAuthenticationNeeded;
    };

    static std::unique_ptr<QWNetworkQueue> queue();
    QWNetworkQueue();
    ~QWNetworkQueue();
    std::unique_ptr<QWNetworkQueue> copy() const;

    void go();
    void setSuspended(bool suspended) { operations_.setSuspended(suspended); }
    bool isSuspended() const { return operations_.isSuspended(); }
    void setMaxConcurrentOperationCount(int count) { operations_.setMaxConcurrentOperationCount(count); }
    // Refuses (false, with a logged reason) an operation that is not a request.
    bool addOperation(const std::shared_ptr<platform::Operation> &operation);
    static constexpr const char *invalidRequestName = "AttemptToAddInvalidRequest";
    static constexpr const char *invalidRequestReason
        = "Attempted to add an object that was not a QWHTTPRequest to a QWNetworkQueue";
    void addHEADOperation(const std::shared_ptr<platform::Operation> &operation);
    void cancelAllOperations();
    void reset();
    platform::OperationQueue &operationQueue() { return operations_; }

    Delegate *delegate = nullptr;
    QVariantMap userInfo;
    bool shouldCancelAllRequestsOnFailure = true;
    bool showAccurateProgress = false;
    void setUploadProgressDelegate(QWProgressDelegate *delegate);
    void setDownloadProgressDelegate(QWProgressDelegate *delegate);
    QWProgressDelegate *uploadProgressDelegate() const { return uploadProgressDelegate_; }
    QWProgressDelegate *downloadProgressDelegate() const { return downloadProgressDelegate_; }

    int requestsCount() const { return requestsCount_; }
    quint64 bytesUploadedSoFar() const { return bytesUploadedSoFar_; }
    quint64 totalBytesToUpload() const { return totalBytesToUpload_; }
    quint64 bytesDownloadedSoFar() const { return bytesDownloadedSoFar_; }
    quint64 totalBytesToDownload() const { return totalBytesToDownload_; }

    // What its requests tell it, on the main thread.
    void requestStarted(QWHTTPRequest &request);
    void requestReceivedResponseHeaders(QWHTTPRequest &request, const QWHeaders &headers);
    void requestWillRedirectToURL(QWHTTPRequest &request, const QUrl &url);
    void requestFinished(QWHTTPRequest &request);
    void requestFailed(QWHTTPRequest &request);
    void authenticationNeededForRequest(QWHTTPRequest &request);
    void proxyAuthenticationNeededForRequest(QWHTTPRequest &request);
    bool respondsToWillRedirect() const { return delegate && delegate->requestWillRedirect; }
    bool respondsToAuthenticationNeeded() const { return delegate && delegate->authenticationNeeded; }
    bool respondsToProxyAuthenticationNeeded() const { return delegate && delegate->proxyAuthenticationNeeded; }
    void requestDidReceiveBytes(QWHTTPRequest &request, qint64 bytes);
    void requestDidSendBytes(QWHTTPRequest &request, qint64 bytes);
    void requestIncrementDownloadSizeBy(QWHTTPRequest &request, qint64 bytes);
    void requestIncrementUploadSizeBy(QWHTTPRequest &request, qint64 bytes);

private:
    void resetProgressDelegate(QWProgressDelegate *delegate);
    static void updateIndicator(QWProgressDelegate *delegate, quint64 progress, quint64 total);

    platform::OperationQueue operations_;
    QWProgressDelegate *uploadProgressDelegate_ = nullptr;
    QWProgressDelegate *downloadProgressDelegate_ = nullptr;
    int requestsCount_ = 0;
    quint64 bytesUploadedSoFar_ = 0;
    quint64 totalBytesToUpload_ = 0;
    quint64 bytesDownloadedSoFar_ = 0;
    quint64 totalBytesToDownload_ = 0;
};

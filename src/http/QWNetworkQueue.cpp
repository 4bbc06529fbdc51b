/*
 * Runs QWHTTPRequest operations on a named operation queue, at most four at a time, and pools
 * their progress and outcome for one delegate. The queue starts suspended, so requests can be
 * added and sized before go() lets them run. addOperation counts each request and adds its
 * expected upload to running totals, plus a HEAD probe for a GET under accurate progress. Requests
 * report back through the request methods, which add to byte counters, move the indicators and
 * fire queueDidFinish when the outstanding count reaches zero.
 */
#include "http/QWNetworkQueue.h"

#include "http/QWHTTPRequest.h"

#include "platform/foundation/Log.h"

std::unique_ptr<QWNetworkQueue> QWNetworkQueue::queue()
{
    return std::make_unique<QWNetworkQueue>();
}

QWNetworkQueue::QWNetworkQueue()
    : operations_(QStringLiteral("QWNetworkQueue"))
{
    operations_.setMaxConcurrentOperationCount(4);
    operations_.setSuspended(true);
}

QWNetworkQueue::~QWNetworkQueue()
{
    for (const auto &operation : operations_.operations())
        if (auto request = std::dynamic_pointer_cast<QWHTTPRequest>(operation))
            request->setQueue(nullptr);
    // Requests still waiting are let go without running.
    operations_.cancelAllOperations();
    operations_.setSuspended(false);
}

std::unique_ptr<QWNetworkQueue> QWNetworkQueue::copy() const
{
    // Copies settings and delegates only; the new queue has no operations, zero counters and
    // starts suspended.
    auto other = queue();
    other->delegate = delegate;
    other->uploadProgressDelegate_ = uploadProgressDelegate_;
    other->downloadProgressDelegate_ = downloadProgressDelegate_;
    other->shouldCancelAllRequestsOnFailure = shouldCancelAllRequestsOnFailure;
    other->showAccurateProgress = showAccurateProgress;
    other->userInfo = userInfo;
    return other;
}

void QWNetworkQueue::go()
{
    operations_.setSuspended(false);
}

bool QWNetworkQueue::addOperation(const std::shared_ptr<platform::Operation> &operation)
{
    auto request = std::dynamic_pointer_cast<QWHTTPRequest>(operation);
    // Anything but a QWHTTPRequest is logged and refused, leaving the counters unchanged.
    if (!request) {
        platform::log(QStringLiteral("QWNetworkQueue"), platform::LogError,
            QStringLiteral("%1: %2").arg(QLatin1String(invalidRequestName), QLatin1String(invalidRequestReason)));
        return false;
    }
    ++requestsCount_;
    if (showAccurateProgress) {
        // The body is built now so that postLength is known for the upload total.
        request->buildPostBody();
        // Only a GET added before go() gets a HEAD probe. The dependency makes the GET wait for
        // the HEAD, whose Content-Length sizes the download.
        if (request->requestMethod() == QLatin1String("GET") && operations_.isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
            if (request->shouldResetDownloadProgress) {
                resetProgressDelegate(downloadProgressDelegate_);
                request->shouldResetDownloadProgress = false;
            }
        }
        totalBytesToUpload_ += request->postLength();
    } else {
        // Without accurate progress, each request counts as one unit in each direction.
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    if (request->shouldResetUploadProgress) {
        resetProgressDelegate(uploadProgressDelegate_);
        request->shouldResetUploadProgress = false;
    }
    request->showAccurateProgress = showAccurateProgress;
    request->setQueue(this);
    operations_.addOperation(request);
    return true;
}

void QWNetworkQueue::addHEADOperation(const std::shared_ptr<platform::Operation> &operation)
{
    auto request = std::dynamic_pointer_cast<QWHTTPRequest>(operation);
    if (!request)
        return;
    request->setRequestMethod(QStringLiteral("HEAD"));
    request->setQueuePriority(10);
    request->showAccurateProgress = true;
    request->setQueue(this);
    operations_.addOperation(request);
}

void QWNetworkQueue::cancelAllOperations()
{
    // Counters are zeroed along with cancelling, so the indicators restart from 0 for the next
    // batch.
    bytesUploadedSoFar_ = totalBytesToUpload_ = bytesDownloadedSoFar_ = totalBytesToDownload_ = 0;
    operations_.cancelAllOperations();
}

void QWNetworkQueue::reset()
{
    // Beyond cancelling, reset drops every delegate and suspends again, so go() is needed before
    // new requests run.
    cancelAllOperations();
    uploadProgressDelegate_ = nullptr;
    downloadProgressDelegate_ = nullptr;
    delegate = nullptr;
    operations_.setSuspended(true);
}

void QWNetworkQueue::setUploadProgressDelegate(QWProgressDelegate *progress)
{
    uploadProgressDelegate_ = progress;
    resetProgressDelegate(progress);
}

void QWNetworkQueue::setDownloadProgressDelegate(QWProgressDelegate *progress)
{
    downloadProgressDelegate_ = progress;
    resetProgressDelegate(progress);
}

void QWNetworkQueue::resetProgressDelegate(QWProgressDelegate *progress)
{
    if (!progress)
        return;
    if (progress->setMaxValue)
        progress->setMaxValue(1.0);
    if (progress->setDoubleValue)
        progress->setDoubleValue(0.0);
}

void QWNetworkQueue::updateIndicator(QWProgressDelegate *progress, quint64 done, quint64 total)
{
    if (progress && progress->setDoubleValue)
        progress->setDoubleValue(total > 0 ? double(done) / double(total) : 0);
}

void QWNetworkQueue::requestStarted(QWHTTPRequest &request)
{
    if (delegate && delegate->requestDidStart)
        delegate->requestDidStart(request);
}

void QWNetworkQueue::requestReceivedResponseHeaders(QWHTTPRequest &request, const QWHeaders &headers)
{
    if (delegate && delegate->requestDidReceiveResponseHeaders)
        delegate->requestDidReceiveResponseHeaders(request, headers);
}

void QWNetworkQueue::requestWillRedirectToURL(QWHTTPRequest &request, const QUrl &url)
{
    if (delegate && delegate->requestWillRedirect)
        delegate->requestWillRedirect(request, url);
}

void QWNetworkQueue::requestFinished(QWHTTPRequest &request)
{
    // The count drops before the delegate hears, so queueDidFinish follows the last request's own
    // callback.
    --requestsCount_;
    if (delegate && delegate->requestDidFinish)
        delegate->requestDidFinish(request);
    if (requestsCount_ == 0 && delegate && delegate->queueDidFinish)
        delegate->queueDidFinish(*this);
}

void QWNetworkQueue::requestFailed(QWHTTPRequest &request)
{
    --requestsCount_;
    if (delegate && delegate->requestDidFail)
        delegate->requestDidFail(request);
    if (requestsCount_ == 0 && delegate && delegate->queueDidFinish)
        delegate->queueDidFinish(*this);
    // After a failure with requests still outstanding, the rest are cancelled when the flag is
    // set; queueDidFinish is not sent on that path.
    if (shouldCancelAllRequestsOnFailure && requestsCount_ > 0)
        cancelAllOperations();
}

void QWNetworkQueue::authenticationNeededForRequest(QWHTTPRequest &request)
{
    if (delegate && delegate->authenticationNeeded)
        delegate->authenticationNeeded(request);
}

void QWNetworkQueue::proxyAuthenticationNeededForRequest(QWHTTPRequest &request)
{
    if (delegate && delegate->proxyAuthenticationNeeded)
        delegate->proxyAuthenticationNeeded(request);
}

void QWNetworkQueue::requestDidReceiveBytes(QWHTTPRequest &, qint64 bytes)
{
    // The indicator moves toward the total gathered from addOperation and the size increments.
    bytesDownloadedSoFar_ += quint64(bytes);
    updateIndicator(downloadProgressDelegate_, bytesDownloadedSoFar_, totalBytesToDownload_);
}

void QWNetworkQueue::requestDidSendBytes(QWHTTPRequest &, qint64 bytes)
{
    bytesUploadedSoFar_ += quint64(bytes);
    updateIndicator(uploadProgressDelegate_, bytesUploadedSoFar_, totalBytesToUpload_);
}

void QWNetworkQueue::requestIncrementDownloadSizeBy(QWHTTPRequest &, qint64 bytes)
{
    totalBytesToDownload_ += quint64(bytes);
}

void QWNetworkQueue::requestIncrementUploadSizeBy(QWHTTPRequest &, qint64 bytes)
{
    totalBytesToUpload_ += quint64(bytes);
}

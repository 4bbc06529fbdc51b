/*
 * Implements the HTTP request: copying its settings, locked accessors, and running it either
 * synchronously on the caller's run loop or through a shared operation queue and a request thread.
 * `main` builds the message, checks the download cache and proxies, then `startRequest` opens a
 * read stream. The stream's events and a repeating status timer then drive reading, timeouts,
 * retries, redirects and authentication resumes until `handleStreamComplete` or `failWithError`
 * ends the request in `markAsFinished`. Most per-request state is guarded by `cancelledLock_`, the
 * class defaults by `classLock`, connection info by the shared connection lock, and progress by
 * the progress lock. Delegate, block and queue notifications are posted to the main thread and
 * read the current delegates when they run.
 */
#include "http/QWHTTPRequest.h"

#include "http/ConnectionTable.h"
#include "http/HTTPAuthentication.h"
#include "http/HTTPTemporaryFile.h"
#include "http/QWDataDecompressor.h"
#include "http/QWInputStream.h"
#include "http/QWNetworkQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QFileInfo>

#include <exception>

// Mode that `startSynchronous` runs the caller's run loop in; the status timer and work from
// `performOnRequestThread` are scheduled in the same mode, so they fire while it waits.
const QString QWHTTPRequest::runLoopMode = QStringLiteral("QWHTTPRequestRunLoopMode");

namespace {

// Guards the two process-wide defaults below, which any thread may read or change.
std::mutex classLock;
// Copied into `timeOutSeconds` by the constructor, so changing it affects only requests made
// afterwards.
double defaultTimeOut = 10;
QWCacheDelegate *defaultCacheDelegate = nullptr;

// Gives the longer text only for errors in the TLS domain whose code lies in the closed range
// -9818 to -9800. For example, -9807 gets it and -9819 does not; a null error gets the short text.
QString tlsText(const QWErrorPtr &error)
{
    const QString connectionFailure = QStringLiteral("A connection failure occurred");
    if (error && error->domain == QWTLSErrorDomain && error->code >= -9818 && error->code <= -9800)
        return QStringLiteral("%1: SSL problem (Possible causes may include a bad/expired/self-signed certificate, "
                              "clock set to wrong date)")
            .arg(connectionFailure);
    return connectionFailure;
}

} // namespace

std::shared_ptr<QWHTTPRequest> QWHTTPRequest::requestWithURL(const QUrl &url)
{
    return std::make_shared<QWHTTPRequest>(url);
}

// Overrides the default cache the constructor picked up. The policy is a bit set tested with `&`
// in `mainLocked`, and `QWUseDefaultCachePolicy` is replaced there by the cache's own default.
std::shared_ptr<QWHTTPRequest> QWHTTPRequest::requestWithURL(const QUrl &url, QWCacheDelegate *cache, int policy)
{
    auto request = requestWithURL(url);
    request->downloadCache = cache;
    request->cachePolicy = policy;
    return request;
}

// Reads both class defaults at construction under `classLock`, so each request keeps the values
// current when it was made.
QWHTTPRequest::QWHTTPRequest(const QUrl &url)
    : timeOutSeconds(defaultTimeOutSeconds())
    , maxInflatedResponseLength(QWDataDecompressor::defaultMemoryLimit)
    , downloadCache(defaultCache())
    , url_(url)
{
}

// `authenticationNeeded_` is cleared first because `cancelLoad` keeps temporary body files while
// it is non-zero; clearing it lets them be removed.
QWHTTPRequest::~QWHTTPRequest()
{
    authenticationNeeded_ = 0;
    stopStatusTimer();
    cancelLoad();
}

// Copies configuration only, not per-attempt state such as the response, stream or error. Of the
// server challenge only the scheme goes across, so credentials and authentication are rebuilt.
// `downloadCache` and `cachePolicy` are not copied.
void QWHTTPRequest::copySettingsTo(QWHTTPRequest &other) const
{
    other.delegate_ = delegate_;
    other.requestMethod_ = requestMethod_;
    body_.copyTo(other.body_);
    other.requestHeaders_ = requestHeaders_;
    other.requestCookies = requestCookies;
    other.useCookiePersistence = useCookiePersistence;
    other.useKeychainPersistence = useKeychainPersistence;
    other.useSessionPersistence = useSessionPersistence;
    other.allowCompressedResponse = allowCompressedResponse;
    other.downloadDestinationPath = downloadDestinationPath;
    other.temporaryFileDownloadPath = temporaryFileDownloadPath;
    other.username = username;
    other.password = password;
    other.domain = domain;
    other.proxyHost = proxyHost;
    other.proxyPort = proxyPort;
    other.proxyType = proxyType;
    other.proxyUsername = proxyUsername;
    other.proxyPassword = proxyPassword;
    other.proxyDomain = proxyDomain;
    other.uploadProgressDelegate_ = uploadProgressDelegate_;
    other.downloadProgressDelegate_ = downloadProgressDelegate_;
    other.shouldPresentAuthenticationDialog = shouldPresentAuthenticationDialog;
    other.shouldPresentProxyAuthenticationDialog = shouldPresentProxyAuthenticationDialog;
    other.haveBuiltPostBody_ = haveBuiltPostBody_;
    other.timeOutSeconds = timeOutSeconds;
    other.shouldResetUploadProgress = shouldResetUploadProgress;
    other.shouldResetDownloadProgress = shouldResetDownloadProgress;
    other.showAccurateProgress = showAccurateProgress;
    other.defaultResponseEncoding = defaultResponseEncoding;
    other.allowResumeForFileDownloads = allowResumeForFileDownloads;
    other.userInfo = userInfo;
    other.tag = tag;
    other.useHTTPVersionOne = useHTTPVersionOne;
    other.shouldRedirect = shouldRedirect;
    other.validatesSecureCertificate = validatesSecureCertificate;
    other.clientCertificateIdentity = clientCertificateIdentity;
    other.clientCertificates = clientCertificates;
    other.PACurl = PACurl;
    other.shouldPresentCredentialsBeforeChallenge = shouldPresentCredentialsBeforeChallenge;
    other.numberOfTimesToRetryOnTimeout = numberOfTimesToRetryOnTimeout;
    other.shouldUseRFC2616RedirectBehaviour = shouldUseRFC2616RedirectBehaviour;
    other.shouldAttemptPersistentConnection = shouldAttemptPersistentConnection;
    other.persistentConnectionTimeoutSeconds = persistentConnectionTimeoutSeconds;
    other.serverChallenge_.scheme = serverChallenge_.scheme;
}

// The URL goes to the constructor, so the copy starts with the default cache and timeout before
// `copySettingsTo` overwrites the timeout.
std::shared_ptr<QWHTTPRequest> QWHTTPRequest::copy() const
{
    auto other = std::make_shared<QWHTTPRequest>(url());
    copySettingsTo(*other);
    return other;
}

// Makes a companion HEAD request whose `mainRequest_` points back here. It shares headers,
// credentials, proxy and TLS settings but not the body, delegates, blocks or download paths.
// Because `mainRequest` is set, `mainLocked` skips `buildPostBody`, the notification methods
// return early, and `failWithError` reports through this request. `this` must already be owned by
// a `shared_ptr`.
std::shared_ptr<QWHTTPRequest> QWHTTPRequest::HEADRequest()
{
    auto head = std::make_shared<QWHTTPRequest>(url());
    head->mainRequest_ = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    head->requestMethod_ = QStringLiteral("HEAD");
    head->requestHeaders_ = requestHeaders_;
    head->requestCookies = requestCookies;
    head->useCookiePersistence = useCookiePersistence;
    head->useKeychainPersistence = useKeychainPersistence;
    head->useSessionPersistence = useSessionPersistence;
    head->allowCompressedResponse = allowCompressedResponse;
    head->username = username;
    head->password = password;
    head->domain = domain;
    head->proxyHost = proxyHost;
    head->proxyPort = proxyPort;
    head->proxyType = proxyType;
    head->proxyUsername = proxyUsername;
    head->proxyPassword = proxyPassword;
    head->proxyDomain = proxyDomain;
    head->shouldPresentAuthenticationDialog = shouldPresentAuthenticationDialog;
    head->shouldPresentProxyAuthenticationDialog = shouldPresentProxyAuthenticationDialog;
    head->timeOutSeconds = timeOutSeconds;
    head->useHTTPVersionOne = useHTTPVersionOne;
    head->validatesSecureCertificate = validatesSecureCertificate;
    head->clientCertificateIdentity = clientCertificateIdentity;
    head->clientCertificates = clientCertificates;
    head->PACurl = PACurl;
    head->shouldPresentCredentialsBeforeChallenge = shouldPresentCredentialsBeforeChallenge;
    head->numberOfTimesToRetryOnTimeout = numberOfTimesToRetryOnTimeout;
    head->shouldUseRFC2616RedirectBehaviour = shouldUseRFC2616RedirectBehaviour;
    head->shouldAttemptPersistentConnection = shouldAttemptPersistentConnection;
    head->persistentConnectionTimeoutSeconds = persistentConnectionTimeoutSeconds;
    return head;
}

// ---- accessors under the request's lock

QUrl QWHTTPRequest::url() const
{
    std::lock_guard lock(cancelledLock_);
    return url_;
}

// An unchanged URL keeps the built message and challenges. A new one drops the message, both
// challenges' authentication and the redirect target, so `mainLocked` rebuilds them for the new
// address.
void QWHTTPRequest::setURL(const QUrl &url)
{
    std::lock_guard lock(cancelledLock_);
    if (url == url_)
        return;
    url_ = url;
    message_.reset();
    serverChallenge_.authentication.reset();
    proxyChallenge_.authentication.reset();
    redirects_.forgetTarget();
}

QString QWHTTPRequest::requestMethod() const
{
    std::lock_guard lock(cancelledLock_);
    return requestMethod_;
}

// The flag is only ever cleared here, never set back, so changing the method back to GET
// afterwards leaves persistent connections off.
void QWHTTPRequest::setRequestMethod(const QString &method)
{
    std::lock_guard lock(cancelledLock_);
    requestMethod_ = method;
    // Bodies that change things are never sent on a connection that may have gone stale.
    if (method == QLatin1String("POST") || method == QLatin1String("PUT") || body_.hasContent())
        shouldAttemptPersistentConnection = false;
}

void QWHTTPRequest::setDelegate(QWHTTPRequestDelegate *delegate)
{
    std::lock_guard lock(cancelledLock_);
    delegate_ = delegate;
}

QWHTTPRequestDelegate *QWHTTPRequest::delegate() const
{
    std::lock_guard lock(cancelledLock_);
    return delegate_;
}

void QWHTTPRequest::setQueue(QWNetworkQueue *queue)
{
    std::lock_guard lock(cancelledLock_);
    queue_ = queue;
}

QWNetworkQueue *QWHTTPRequest::queue() const
{
    std::lock_guard lock(cancelledLock_);
    return queue_;
}

QWProgressDelegate *QWHTTPRequest::uploadProgressDelegate() const
{
    std::lock_guard lock(cancelledLock_);
    return uploadProgressDelegate_;
}

QWProgressDelegate *QWHTTPRequest::downloadProgressDelegate() const
{
    std::lock_guard lock(cancelledLock_);
    return downloadProgressDelegate_;
}

bool QWHTTPRequest::isCancelled() const
{
    std::lock_guard lock(cancelledLock_);
    return cancelled_;
}

QWErrorPtr QWHTTPRequest::error() const
{
    std::lock_guard lock(cancelledLock_);
    return error_;
}

QWHeaders QWHTTPRequest::responseHeaders() const
{
    std::lock_guard lock(cancelledLock_);
    return responseHeaders_;
}

// Like the setters below, this holds `classLock` only for the single read or write.
double QWHTTPRequest::defaultTimeOutSeconds()
{
    std::lock_guard lock(classLock);
    return defaultTimeOut;
}

void QWHTTPRequest::setDefaultTimeOutSeconds(double seconds)
{
    std::lock_guard lock(classLock);
    defaultTimeOut = seconds;
}

void QWHTTPRequest::setDefaultCache(QWCacheDelegate *cache)
{
    std::lock_guard lock(classLock);
    defaultCacheDelegate = cache;
}

QWCacheDelegate *QWHTTPRequest::defaultCache()
{
    std::lock_guard lock(classLock);
    return defaultCacheDelegate;
}

// Built once on first use, guarded by the language's static-initialisation rule, and never
// deleted. It runs at most 4 operations at the same time.
platform::OperationQueue &QWHTTPRequest::sharedQueue()
{
    static platform::OperationQueue *queue = [] {
        auto *made = new platform::OperationQueue(QStringLiteral("QWHTTPRequest shared queue"));
        made->setMaxConcurrentOperationCount(4);
        return made;
    }();
    return *queue;
}

// Uses the shared connection lock rather than the request's lock, and reports 0 when no connection
// has been chosen.
int QWHTTPRequest::connectionID() const
{
    std::lock_guard lock(requestshared::connectionLock());
    return connectionInfo_ ? connectionInfo_->id : 0;
}

bool QWHTTPRequest::removeFileAtPath(const QString &path, QWErrorPtr *error)
{
    return httptemporary::remove(path, error);
}

// ---- running

void QWHTTPRequest::startSynchronous()
{
    {
        // These are set together under the lock because `performOnRequestThread` reads `runLoop_`
        // and `isSynchronous_` to route work onto this caller's run loop.
        std::lock_guard lock(cancelledLock_);
        isSynchronous_ = true;
        runLoopMode_ = runLoopMode;
        runLoop_ = &RunLoop::current();
        inProgress_ = true;
    }
    // `main` only starts the work. The loop then pumps this thread's run loop until `complete_` is
    // set by completion, failure or cancellation, each `runOnce` allowing up to 1e10 seconds.
    if (!isCancelled() && !complete_) {
        main();
        while (!complete_)
            runLoop_->runOnce(runLoopMode_, 1e10);
    }
    inProgress_ = false;
}

void QWHTTPRequest::startAsynchronous()
{
    // Requires the request to be owned by a `shared_ptr`, since `shared_from_this` hands the queue
    // shared ownership.
    sharedQueue().addOperation(shared_from_this());
}

void QWHTTPRequest::start()
{
    {
        // Asynchronous requests run on the shared request thread's run loop in its default mode,
        // which the status timer also uses.
        std::lock_guard lock(cancelledLock_);
        runLoopMode_ = RunLoop::defaultMode;
        runLoop_ = &RequestThread::shared().runLoop();
        inProgress_ = true;
    }
    setExecuting();
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    // The lambda holds a strong pointer, so the request lives at least until `main` has run.
    performOnRequestThread([self] { self->main(); });
}

// Work for a synchronous request goes to its caller's run loop; all other work goes to the shared
// request thread. Stream events, timers and cancellation for one request therefore run on one
// thread.
void QWHTTPRequest::performOnRequestThread(std::function<void()> work)
{
    std::lock_guard lock(cancelledLock_);
    if (runLoop_ && isSynchronous_)
        runLoop_->perform(runLoopMode_, std::move(work));
    else
        RequestThread::shared().perform(std::move(work));
}

// Only queues the cancellation; it takes effect when `cancelOnRequestThread` runs, which may be
// after the request has already completed.
void QWHTTPRequest::cancel()
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    performOnRequestThread([self] { self->cancelOnRequestThread(); });
}

// Notifications already posted to the main thread read the delegate, queue and blocks when they
// run, so after this they find them cleared and call nothing.
void QWHTTPRequest::clearDelegatesAndCancel()
{
    {
        std::lock_guard lock(cancelledLock_);
        delegate_ = nullptr;
        queue_ = nullptr;
        uploadProgressDelegate_ = nullptr;
        downloadProgressDelegate_ = nullptr;
        startedBlock_ = completionBlock_ = failureBlock_ = authenticationNeededBlock_ = proxyAuthenticationNeededBlock_
            = requestRedirectedBlock_ = nullptr;
        headersReceivedBlock_ = nullptr;
        bytesReceivedBlock_ = bytesSentBlock_ = nullptr;
        downloadSizeIncrementedBlock_ = uploadSizeIncrementedBlock_ = nullptr;
        dataReceivedBlock_ = nullptr;
    }
    cancel();
}

void QWHTTPRequest::cancelOnRequestThread()
{
    std::lock_guard lock(cancelledLock_);
    // A request that has finished or already been cancelled is left as it is.
    if (cancelled_ || complete_)
        return;
    // `failWithError` runs before `cancelled_` is set because it returns early once `cancelled_`
    // is true. This order records and reports the cancellation error.
    failWithError(makeRequestError(QWRequestCancelledErrorType, QStringLiteral("The request was cancelled")));
    complete_ = true;
    cancelLoad();
    cancelled_ = true;
    Operation::cancel();
}

// Called once a redirect has been confirmed. The URL is recorded under the lock, and the redirect
// itself runs on the request thread.
void QWHTTPRequest::redirectToURL(const QUrl &url)
{
    {
        std::lock_guard lock(cancelledLock_);
        redirects_.confirm(url);
    }
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    performOnRequestThread([self] { self->performRedirect(); });
}

void QWHTTPRequest::main()
{
    // The lock is held for the whole setup, including nested calls that take it again on the same
    // thread.
    std::lock_guard lock(cancelledLock_);
    try {
        mainLocked();
    } catch (const std::exception &exception) {
        const QString name = QString::fromLatin1(typeid(exception).name());
        auto underlying = makeRequestError(QWUnhandledExceptionError, QString::fromUtf8(exception.what()));
        auto error = std::make_shared<QWError>(QWError {QWHTTPRequestErrorDomain, QWUnhandledExceptionError, name,
            QString::fromUtf8(exception.what()), underlying});
        failWithError(error);
    }
}

void QWHTTPRequest::mainLocked()
{
    // An error recorded earlier, for example by a failed body build or a cancellation, finishes
    // the request without sending anything.
    if (error_) {
        complete_ = true;
        markAsFinished();
        return;
    }
    complete_ = false;
    didUseCachedResponse_ = false;
    const QString scheme = url_.scheme().toLower();
    if (!url_.isValid() || url_.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failWithError(
            makeRequestError(QWUnableToCreateRequestErrorType, QStringLiteral("Unable to create request (bad url?)")));
        return;
    }
    auto head = mainRequest();
    // Only a request without a main request builds its own body; a companion HEAD request sends
    // none.
    if (!head) {
        buildPostBody();
        if (error_)
            return;
    }
    // Only GET may use the cache. Any other method drops the cache from this request for good.
    if (requestMethod_ != QLatin1String("GET"))
        downloadCache = nullptr;
    message_ = HTTPRequestMessage {requestMethod_, url_, useHTTPVersionOne, {}};
    if (head)
        head->buildRequestHeaders();
    buildRequestHeaders();
    // A cached answer the cache accepts ends the request without touching the network.
    if (downloadCache) {
        if (cachePolicy == QWUseDefaultCachePolicy)
            cachePolicy = downloadCache->defaultCachePolicy();
        if (downloadCache->canUseCachedDataForRequest(*this)) {
            useDataFromCache();
            return;
        }
        // For revalidating policies the stored validators become conditional headers, so the
        // server can answer that the cached copy is still current.
        if (cachePolicy & (QWAskServerIfModifiedWhenStaleCachePolicy | QWAskServerIfModifiedCachePolicy)) {
            const QWHeaders cached = downloadCache->cachedResponseHeadersForURL(url_);
            if (cached.contains(QStringLiteral("Etag")))
                addRequestHeader(QStringLiteral("If-None-Match"), cached.value(QStringLiteral("Etag")));
            if (cached.contains(QStringLiteral("Last-Modified")))
                addRequestHeader(QStringLiteral("If-Modified-Since"), cached.value(QStringLiteral("Last-Modified")));
        }
    }
    applyAuthorizationHeader();
    // A caller's own proxy credentials are for the proxy, as those of a challenge.
    for (const auto &[name, value] : requestHeaders_.fields())
        (name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0 ? message_->proxyHeaders
                                                                                      : message_->headers)
            .set(name, value);
    // The request is sent now only when `configureProxies` returns true.
    if (configureProxies())
        startRequest();
}

// Also used for every retry and timeout restart, so it resets the per-attempt counters, redirect
// attempt, response headers and progress before opening a new stream.
void QWHTTPRequest::startRequest()
{
    if (cancelled_ || error_)
        return;
    requestStarted();
    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_ = 0;
    lastBytesRead_ = 0;
    headersRead_ = false;
    redirects_.startAttempt(url_);
    if (lastBytesSent_ > 0)
        removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    contentLength_ = 0;
    responseHeaders_.clear();
    // When writing to a destination file the partial download is kept, which lets a timeout retry
    // resume it with a Range header.
    if (downloadDestinationPath.isEmpty()) {
        // A body in memory starts afresh with each attempt, its inflater too.
        memoryBody_.clear();
        dataDecompressor_.reset();
    }
    readStreamIsScheduled_ = false;

    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    // A fresh body stream is made for each attempt so a retried or re-authenticated request sends
    // the whole body again.
    postBodyReadStream_ = body_.streamForAttempt(self);
    readStream_ = std::make_shared<HTTPReadStream>(*message_, postBodyReadStream_);
    if (url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        readStream_->setTLSSettings(tlsSettings());

    // A proxy is used only when both host and a non-zero port are set. An empty type defaults to
    // HTTP, and a non-SOCKS proxy becomes HTTPS for https URLs.
    if (!proxyHost.isEmpty() && proxyPort != 0) {
        if (proxyType.isEmpty())
            proxyType = QStringLiteral("HTTP");
        HTTPProxySettings proxy;
        proxy.host = proxyHost;
        proxy.port = proxyPort;
        proxy.type = proxyType == QLatin1String("SOCKS")                              ? HTTPProxySettings::SOCKS
            : url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? HTTPProxySettings::HTTPS
                                                                                      : HTTPProxySettings::HTTP;
        readStream_->setProxy(proxy);
    }
    chooseConnection();
    // The stream callback and the timer hold only weak pointers, so neither keeps a finished
    // request alive.
    std::weak_ptr<QWHTTPRequest> weak = self;
    readStream_->setClient([weak](HTTPReadStream::Event event) {
        if (auto request = weak.lock())
            request->handleNetworkEvent(event);
    });
    const bool opened = readStream_->open();
    // The older stream is closed only after the new one has tried to open, whatever the outcome.
    if (streamToCloseAfterOpen_) {
        streamToCloseAfterOpen_->close();
        streamToCloseAfterOpen_.reset();
    }
    if (!opened) {
        // Marking the connection as not reusable makes `destroyReadStream` close it instead of
        // leaving it open.
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(makeRequestError(
            QWInternalErrorWhileBuildingRequestType, QStringLiteral("Unable to start HTTP connection")));
        return;
    }
    if (!isThrottleWakeUpPending())
        scheduleReadStream();
    if (!mainRequest())
        resetProgressDelegates();
    lastActivityTime_ = platform::clock::now();
    bytesReceivedSeen_ = readStream_->bytesReceived();
    stopStatusTimer();
    // Checks timeouts and progress every 0.25 seconds on the request's own run loop and mode, and
    // stops itself once the request is no longer in progress.
    statusTimer_ = runLoop_->addTimer(0.25, true, runLoopMode_, [weak] {
        if (auto request = weak.lock()) {
            request->checkRequestStatus();
            if (!request->inProgress_)
                request->stopStatusTimer();
        }
    });
}

platform::tls::Settings QWHTTPRequest::tlsSettings() const
{
    platform::tls::Settings settings;
    settings.peerName = url_.host();
    // Turning validation off relaxes expiry, root, chain and host-name checks together.
    if (!validatesSecureCertificate) {
        settings.allowsExpiredCertificates = true;
        settings.allowsAnyRoot = true;
        settings.validatesCertificateChain = false;
        settings.allowsAnyHostName = true;
    }
    // A client certificate chain is sent only when an identity is set.
    if (clientCertificateIdentity) {
        settings.identity = clientCertificateIdentity;
        settings.chainCertificates = clientCertificates;
    }
    return settings;
}

// Safe to call repeatedly: a zero `statusTimer_` means there is no timer to remove.
void QWHTTPRequest::stopStatusTimer()
{
    if (statusTimer_ != 0 && runLoop_)
        runLoop_->removeSource(statusTimer_);
    statusTimer_ = 0;
}

void QWHTTPRequest::handleNetworkEvent(HTTPReadStream::Event event)
{
    // A strong reference keeps the request alive while handlers run, even if they drop other
    // references to it.
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    {
        std::lock_guard lock(cancelledLock_);
        if (complete_ || cancelled_)
            return;
        switch (event) {
        case HTTPReadStream::HasBytesAvailable:
            handleBytesAvailable();
            break;
        case HTTPReadStream::ErrorOccurred:
            handleStreamError();
            break;
        case HTTPReadStream::EndEncountered:
            handleStreamComplete();
            break;
        }
        performThrottling();
    }
    // Follow-up steps run after the lock is released. A pending redirect is handled first, then
    // proxy authentication (value 2), then server authentication (value 1).
    if (downloadComplete_ && redirects_.isPending()) {
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
    } else if (downloadComplete_ && authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
    } else if (downloadComplete_ && authenticationNeeded_ == 1) {
        attemptToApplyCredentialsAndResume();
    }
}

// Ends one attempt. It reads any unread headers, then finalises sent-byte counts, decompression,
// the response body and caching under the progress lock.
void QWHTTPRequest::handleStreamComplete()
{
    stopStatusTimer();
    downloadComplete_ = true;
    if (!headersRead_)
        readResponseHeaders();
    if (didUseCachedResponse_)
        return;
    {
        std::lock_guard progress(requestshared::progressLock());
        lastBytesSent_ = totalBytesSent_;
        totalBytesSent_ = quint64(readStream_ ? readStream_->requestBytesWritten() : 0);
        complete_ = true;
        // Without a declared length the bytes actually read stand in. For example, a response of
        // 5000 bytes with no length gives `contentLength_` = 5000.
        if (contentLength_ == 0)
            contentLength_ = totalBytesRead_;
        updateProgressIndicators();
        if (postBodyReadStream_) {
            postBodyReadStream_->close();
            postBodyReadStream_.reset();
        }
        // The first file error is kept; finishing the decompressor cannot replace it.
        if (dataDecompressor_ && !fileError_)
            fileError_ = dataDecompressor_->finishStream();
        dataDecompressor_.reset();
        // The body goes again after a redirect that keeps the method, or
        // with the credentials a challenge asks for: its files stay till the end.
        if (!isInterimResponse())
            removeTemporaryBodyFiles();
        finishResponseBody();
        if (downloadCache && !didUseCachedResponse_ && !fileError_)
            downloadCache->storeResponseForRequest(*this, secondsToCache);
    }
    releaseConnectionMark(false);
    // While authentication is pending the stream is kept, so credentials can be applied to it.
    if (!authenticationNeeded_)
        destroyReadStream();
    // Redirects and challenges that lead to another attempt neither report nor finish the request
    // here.
    if (!isInterimResponse() && !didUseCachedResponse_) {
        if (fileError_)
            failWithError(fileError_);
        else
            requestFinished();
        markAsFinished();
    }
}

void QWHTTPRequest::handleStreamError()
{
    const QWErrorPtr streamError = readStream_ ? readStream_->error() : nullptr;
    // When an error has already been recorded, only cleanup and a status check remain; nothing
    // more is reported.
    if (error_) {
        cancelLoad();
        checkRequestStatus();
        return;
    }
    // A kept-alive connection the server closed meanwhile is no failure of
    // the request: it goes again on a new one, however often that happens.
    const bool staleConnection = readStream_ && readStream_->reusedConnection();
    if (isConnectionLostError(streamError) && retryUsingNewConnection(!staleConnection))
        return;
    cancelLoad();
    failWithError(makeRequestError(QWConnectionFailureErrorType, tlsText(streamError), streamError));
    checkRequestStatus();
}

// A counted retry is allowed only while `retryCount_` is 0. For example, the first lost fresh
// connection retries and sets it to 1; a second one returns false and the caller fails the
// request.
bool QWHTTPRequest::retryUsingNewConnection(bool counted)
{
    if (counted && retryCount_ != 0)
        return false;
    // `willRetryRequest_` is set only around `cancelLoad`, so the temporary body files are kept
    // for the new attempt.
    willRetryRequest_ = true;
    cancelLoad();
    willRetryRequest_ = false;
    releaseConnectionMark(true);
    connectionInfo_.reset();
    if (counted)
        ++retryCount_;
    startRequest();
    return true;
}

bool QWHTTPRequest::isIdempotent() const
{
    // Compared after `toUpper`, so "get" matches; POST, PATCH and unknown methods count as not
    // idempotent.
    static const QStringList safe {QStringLiteral("GET"), QStringLiteral("HEAD"), QStringLiteral("PUT"),
        QStringLiteral("DELETE"), QStringLiteral("OPTIONS"), QStringLiteral("TRACE")};
    return safe.contains(requestMethod_.toUpper());
}

void QWHTTPRequest::checkRequestStatus()
{
    std::lock_guard lock(cancelledLock_);
    if (cancelled_ || complete_)
        return;
    performThrottling();
    noteBytesReceived();
    if (shouldTimeOut()) {
        // Only a request that may safely be sent twice is sent again by itself.
        if (retryCount_ >= numberOfTimesToRetryOnTimeout || !isIdempotent()) {
            failWithError(makeRequestError(QWRequestTimedOutErrorType, QStringLiteral("The request timed out")));
            cancelLoad();
            complete_ = true;
            return;
        }
        downloadFile_.flush();
        updatePartialDownloadSize();
        // Resumes from the bytes already saved. For example, 4096 bytes on disk sends `Range:
        // bytes=4096-`.
        if (partialDownloadSize_ > 0 && message_)
            message_->headers.set(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(partialDownloadSize_));
        ++retryCount_;
        unscheduleReadStream();
        releaseConnectionMark(true);
        connectionInfo_.reset();
        if (readStream_) {
            readStream_->close();
            readStream_.reset();
        }
        startRequest();
        return;
    }
    if (readStream_) {
        // Upload activity also counts as progress against the timeout, and it feeds the bandwidth
        // count.
        if (body_.length() > 0) {
            lastBytesSent_ = totalBytesSent_;
            totalBytesSent_ = quint64(readStream_->requestBytesWritten());
            if (totalBytesSent_ > lastBytesSent_) {
                lastActivityTime_ = platform::clock::now();
                incrementBandwidthUsedInLastSecond(totalBytesSent_ - lastBytesSent_);
            }
        }
        updateProgressIndicators();
    }
}

void QWHTTPRequest::noteBytesReceived()
{
    // Any byte that arrives is activity: a slow head, a proxy's answer and
    // the TLS handshake as much as the body.
    if (!readStream_ || readStream_->bytesReceived() == bytesReceivedSeen_)
        return;
    bytesReceivedSeen_ = readStream_->bytesReceived();
    lastActivityTime_ = platform::clock::now();
}

bool QWHTTPRequest::shouldTimeOut() const
{
    // No timeout applies without a scheduled stream, a recorded activity time or a positive limit.
    if (!readStream_ || !readStreamIsScheduled_ || !lastActivityTime_ || timeOutSeconds <= 0)
        return false;
    const double idle = double(lastActivityTime_->msecsTo(platform::clock::now())) / 1000.0;
    if (idle <= timeOutSeconds)
        return false;
    // An upload still within its first buffer gets 50% more time. For example, with a 10-second
    // limit and 12 seconds idle, a body-less GET times out, while such an upload waits until more
    // than 15 seconds.
    if (body_.length() == 0 || (uploadBufferSize_ > 0 && totalBytesSent_ > uploadBufferSize_))
        return true;
    return idle > timeOutSeconds * 1.5;
}

void QWHTTPRequest::performRedirect()
{
    std::lock_guard lock(cancelledLock_);
    const QUrl target = redirects_.target();
    // Whether the origin changed is decided before `setURL` replaces `url_`.
    const bool crossOrigin = !HTTPRedirectPolicy::sameOrigin(target, url_);
    setURL(target);
    // Credentials belong to their own origin, cookies to the jar's answer for the new URL.
    if (crossOrigin) {
        requestHeaders_.remove(QStringLiteral("Authorization"));
        requestHeaders_.remove(QStringLiteral("Proxy-Authorization"));
        serverChallenge_.credentials.reset();
        serverChallenge_.scheme.clear();
    }
    // The Cookie header is rebuilt only when headers were built before, so that the new URL's
    // cookies are used.
    if (haveBuiltRequestHeaders_) {
        requestHeaders_.remove(QStringLiteral("Cookie"));
        applyCookieHeader();
    }
    complete_ = true;
    // The redirect allowance is exhausted when `count()` is zero; otherwise `main` rebuilds and
    // sends the request to the new URL.
    if (!redirects_.count()) {
        failWithError(makeRequestError(
            QWTooMuchRedirectionErrorType, QStringLiteral("The request failed because it redirected too many times")));
        complete_ = true;
        return;
    }
    main();
}

bool QWHTTPRequest::willAskDelegateToConfirmRedirect()
{
    std::lock_guard lock(cancelledLock_);
    QWHTTPRequestDelegate *target = delegate_;
    // When a delegate or the queue can answer, the target is handed over and the request waits for
    // `redirectToURL`; otherwise the caller redirects at once.
    const bool delegateAnswers = target && target->willRedirectToURL;
    const bool queueAnswers = queue_ && queue_->respondsToWillRedirect();
    if (!delegateAnswers && !queueAnswers)
        return false;
    requestWillRedirectToURL(redirects_.takeTargetForConfirmation());
    return true;
}

void QWHTTPRequest::cancelLoad()
{
    // Any proxy-configuration request is cancelled first, then the streams are closed and the
    // partial download is discarded.
    if (PACFileRequest_) {
        PACFileRequest_->clearDelegatesAndCancel();
        PACFileRequest_.reset();
    }
    destroyReadStream();
    if (postBodyReadStream_) {
        postBodyReadStream_->close();
        postBodyReadStream_.reset();
    }
    discardDownload();
    // Body files are kept while authentication is pending or a retry follows, because those
    // attempts resend the body.
    if (!authenticationNeeded_ && !willRetryRequest_)
        removeTemporaryBodyFiles();
}

void QWHTTPRequest::destroyReadStream()
{
    if (!readStream_)
        return;
    unscheduleReadStream();
    // A reusable connection is left open with its client detached, so it sends no further events
    // here; any other connection is closed.
    if (!connectionCanBeReused_)
        readStream_->close();
    else
        readStream_->setClient(nullptr);
    readStream_.reset();
}

void QWHTTPRequest::markAsFinished()
{
    // Holds a strong reference so that releasing members cannot destroy the request mid-call.
    auto self = shared_from_this();
    message_.reset();
    serverChallenge_.authentication.reset();
    proxyChallenge_.authentication.reset();
    const bool wasInProgress = inProgress_;
    inProgress_ = false;
    finished_ = true;
    stopStatusTimer();
    // The operation is finished only if it was in progress or is asynchronous.
    if (wasInProgress || !isSynchronous_)
        Operation::markFinished();
}

void QWHTTPRequest::failWithError(QWErrorPtr error)
{
    complete_ = true;
    // Authentication and redirect-count errors leave the connection mark and stream in place;
    // every other error releases them.
    if (error && error->code != QWAuthenticationErrorType && error->code != QWTooMuchRedirectionErrorType) {
        releaseConnectionMark(true);
        destroyReadStream();
    }
    // The first error wins. Later errors, or errors arriving after a cancellation, are not
    // recorded or reported.
    if (cancelled_ || error_)
        return;
    // With the fallback policy bit set, a usable cached answer replaces the failure.
    if (downloadCache && (cachePolicy & QWFallbackToCacheIfLoadFailsCachePolicy)
        && downloadCache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    error_ = error;
    auto head = mainRequest();
    if (head)
        head->error_ = error;
    // A companion HEAD request reports through its main request, which also receives the error. A
    // proxy-configuration request reports inline; others report on the main thread.
    QWHTTPRequest *reporter = head ? head.get() : this;
    if (isPACFileRequest_)
        reporter->reportFailure();
    else {
        auto keep = reporter->shared_from_this();
        onMainThread([keep, reporter] { reporter->reportFailure(); });
    }
    if (inProgress_)
        markAsFinished();
}

// ---- delivery

void QWHTTPRequest::onMainThread(std::function<void()> work, bool waitWhenOnMain) const
{
    // Runs inline only when already on the main thread and `waitWhenOnMain` is true; otherwise it
    // is queued asynchronously.
    if (platform::dispatch::isMainThread() && waitWhenOnMain)
        work();
    else
        platform::dispatch::mainQueue()->async(std::move(work));
}

void QWHTTPRequest::requestStarted()
{
    // Companion HEAD requests and failed requests send no notifications. Otherwise the delegate,
    // the block and the queue are called in that order on the main thread.
    if (error_ || mainRequest())
        return;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self] {
        if (auto *target = self->delegate(); target && target->requestStarted)
            target->requestStarted(*self);
        if (self->startedBlock_)
            self->startedBlock_();
        if (auto *queue = self->queue())
            queue->requestStarted(*self);
    });
}

void QWHTTPRequest::requestReceivedResponseHeaders(const QWHeaders &headers)
{
    if (error_ || mainRequest())
        return;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, headers] {
        if (auto *target = self->delegate(); target && target->didReceiveResponseHeaders)
            target->didReceiveResponseHeaders(*self, headers);
        if (self->headersReceivedBlock_)
            self->headersReceivedBlock_(headers);
        if (auto *queue = self->queue())
            queue->requestReceivedResponseHeaders(*self, headers);
    });
}

void QWHTTPRequest::requestRedirected()
{
    if (error_ || mainRequest())
        return;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self] {
        if (auto *target = self->delegate(); target && target->requestRedirected)
            target->requestRedirected(*self);
        if (self->requestRedirectedBlock_)
            self->requestRedirectedBlock_();
    });
}

void QWHTTPRequest::requestWillRedirectToURL(const QUrl &url)
{
    // The delegate takes precedence: the queue is asked only when the delegate has no handler, so
    // at most one of them is told.
    if (error_ || mainRequest())
        return;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, url] {
        if (auto *target = self->delegate(); target && target->willRedirectToURL)
            target->willRedirectToURL(*self, url);
        else if (auto *queue = self->queue(); queue && queue->respondsToWillRedirect())
            queue->requestWillRedirectToURL(*self, url);
    });
}

void QWHTTPRequest::requestFinished()
{
    if (error_ || mainRequest())
        return;
    // A proxy-configuration request reports inline, without going through the main thread.
    if (isPACFileRequest_) {
        reportFinished();
        return;
    }
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self] { self->reportFinished(); });
}

void QWHTTPRequest::reportFinished()
{
    if (auto *target = delegate(); target && target->requestFinished)
        target->requestFinished(*this);
    if (completionBlock_)
        completionBlock_();
    if (auto *owner = queue())
        owner->requestFinished(*this);
}

void QWHTTPRequest::reportFailure()
{
    if (auto *target = delegate(); target && target->requestFailed)
        target->requestFailed(*this);
    if (failureBlock_)
        failureBlock_();
    if (auto *owner = queue())
        owner->requestFailed(*this);
}

// Each chunk is captured by value. Unlike the other notifications, this one has no error or
// companion-request check.
void QWHTTPRequest::passOnReceivedData(const QByteArray &data)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, data] {
        if (auto *target = self->delegate(); target && target->didReceiveData)
            target->didReceiveData(*self, data);
        if (self->dataReceivedBlock_)
            self->dataReceivedBlock_(data);
    });
}

#pragma once

#include "http/HTTPCredentialStore.h"
#include "http/HTTPDownloadFile.h"
#include "http/HTTPReadStream.h"
#include "http/HTTPRedirectPolicy.h"
#include "http/HTTPRequestBody.h"
#include "http/HTTPResponseBody.h"
#include "http/QWCookieStorage.h"
#include "http/QWCredentials.h"
#include "http/QWDataDecompressor.h"
#include "http/QWError.h"
#include "http/QWHTTPRequestDelegate.h"
#include "http/QWHeaders.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/tls/TlsSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringConverter>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QWInputStream;
class QWNetworkQueue;
struct ConnectionEntry;
struct ProxyEntry;

// One HTTP or HTTPS exchange, as an operation: run synchronously on the
// caller's thread, or asynchronously on the shared request thread through the
// shared queue (or a QWNetworkQueue). It follows redirects, answers
// authentication challenges, reuses connections, retries on time-out, stores
// the response in memory or a file, reports progress, and tells its delegate,
// blocks and queue on the main thread. The body it sends, the file it
// downloads to, the body it keeps in memory, its redirects and what it knows
// of each challenge are objects of their own that it owns.
class QWHTTPRequest : public platform::Operation {
public:
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const QWHeaders &)>;
    using ProgressBlock = std::function<void(qint64 bytes, qint64 total)>;
    using SizeBlock = std::function<void(qint64 size)>;
    using DataBlock = std::function<void(const QByteArray &data)>;

    static const QString runLoopMode; // "QWHTTPRequestRunLoopMode"

    static std::shared_ptr<QWHTTPRequest> requestWithURL(const QUrl &url);
    static std::shared_ptr<QWHTTPRequest> requestWithURL(
        const QUrl &url, QWCacheDelegate *cache, int cachePolicy = QWUseDefaultCachePolicy);
    explicit QWHTTPRequest(const QUrl &url);
    ~QWHTTPRequest() override;

    // A new request of the same settings (see the body of copy()).
    virtual std::shared_ptr<QWHTTPRequest> copy() const;
    // A HEAD request that finds the size of this one's answer.
    std::shared_ptr<QWHTTPRequest> HEADRequest();

    // Running.
    void startSynchronous();
    void startAsynchronous();
    void start() override;
    bool isConcurrent() const override { return true; }
    void cancel() override;
    bool isCancelled() const override;
    void clearDelegatesAndCancel();
    void redirectToURL(const QUrl &url);
    bool isInProgress() const { return inProgress_; }
    bool complete() const { return complete_; }
    bool isFinishedRequest() const { return finished_; }

    // Target and identity.
    QUrl url() const;
    void setURL(const QUrl &url);
    QUrl originalURL() const { return redirects_.originalURL(); }
    QString requestMethod() const;
    void setRequestMethod(const QString &method);
    int requestID() const { return requestID_; }
    QVariantMap userInfo;
    qint64 tag = 0;
    bool useHTTPVersionOne = false;
    std::shared_ptr<QWHTTPRequest> mainRequest() const { return mainRequest_.lock(); }
    int connectionID() const;

    // Callbacks: the delegate and the queue are not owned and are read again
    // on the main thread before each call.
    void setDelegate(QWHTTPRequestDelegate *delegate);
    QWHTTPRequestDelegate *delegate() const;
    void setQueue(QWNetworkQueue *queue);
    QWNetworkQueue *queue() const;
    void setUploadProgressDelegate(QWProgressDelegate *delegate);
    void setDownloadProgressDelegate(QWProgressDelegate *delegate);
    QWProgressDelegate *uploadProgressDelegate() const;
    QWProgressDelegate *downloadProgressDelegate() const;
    void setStartedBlock(Block block) { startedBlock_ = std::move(block); }
    void setHeadersReceivedBlock(HeadersBlock block) { headersReceivedBlock_ = std::move(block); }
    void setCompletionBlock(Block block) { completionBlock_ = std::move(block); }
    void setFailedBlock(Block block) { failureBlock_ = std::move(block); }
    void setBytesReceivedBlock(ProgressBlock block) { bytesReceivedBlock_ = std::move(block); }
    void setBytesSentBlock(ProgressBlock block) { bytesSentBlock_ = std::move(block); }
    void setDownloadSizeIncrementedBlock(SizeBlock block) { downloadSizeIncrementedBlock_ = std::move(block); }
    void setUploadSizeIncrementedBlock(SizeBlock block) { uploadSizeIncrementedBlock_ = std::move(block); }
    void setDataReceivedBlock(DataBlock block) { dataReceivedBlock_ = std::move(block); }
    void setAuthenticationNeededBlock(Block block) { authenticationNeededBlock_ = std::move(block); }
    void setProxyAuthenticationNeededBlock(Block block) { proxyAuthenticationNeededBlock_ = std::move(block); }
    void setRequestRedirectedBlock(Block block) { requestRedirectedBlock_ = std::move(block); }

    // Timing, retries and connections.
    double timeOutSeconds;
    int numberOfTimesToRetryOnTimeout = 0;
    int retryCount() const { return retryCount_; }
    bool shouldAttemptPersistentConnection = true;
    double persistentConnectionTimeoutSeconds = 60;
    bool connectionCanBeReused() const { return connectionCanBeReused_; }
    // NO relaxes the checks of the server's certificate for this request
    // alone (the TLS layer logs a warning).
    bool validatesSecureCertificate = true;
    std::optional<platform::tls::Identity> clientCertificateIdentity;
    QList<QByteArray> clientCertificates;
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);

    // Headers, cookies and redirects.
    void addRequestHeader(const QString &name, const QString &value);
    QWHeaders requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(const QWHeaders &headers) { requestHeaders_ = headers; }
    void buildRequestHeaders();
    void applyCookieHeader();
    QList<QWCookie> requestCookies;
    bool useCookiePersistence = true;
    QString userAgentString;
    bool allowCompressedResponse = true;
    bool shouldRedirect = true;
    bool shouldUseRFC2616RedirectBehaviour = false;
    int redirectCount() const { return redirects_.redirectCount(); }
    QStringConverter::Encoding defaultResponseEncoding = QStringConverter::Latin1;

    // The response.
    int responseStatusCode() const { return responseStatusCode_; }
    QString responseStatusMessage() const { return responseStatusMessage_; }
    QWHeaders responseHeaders() const;
    QList<QWCookie> responseCookies() const { return responseCookies_; }
    QStringConverter::Encoding responseEncoding() const { return responseEncoding_; }
    QWErrorPtr error() const;
    QByteArray responseData();
    QString responseString();
    bool isResponseCompressed() const;
    bool didUseCachedResponse() const { return didUseCachedResponse_; }
    quint64 contentLength() const { return contentLength_; }
    quint64 totalBytesRead() const { return totalBytesRead_; }
    quint64 partialDownloadSize() const { return partialDownloadSize_; }

    // Authentication.
    QString username, password, domain;
    QString proxyUsername, proxyPassword, proxyDomain;
    QString authenticationScheme() const { return serverChallenge_.scheme; }
    // "Basic" here sends the user name and password before any challenge.
    void setAuthenticationScheme(const QString &scheme) { serverChallenge_.scheme = scheme; }
    // Sends the user name and password as a Basic "Authorization" header
    // and makes Basic the scheme.
    void addBasicAuthenticationHeaderWithUsername(const QString &user, const QString &pass);
    QString authenticationRealm() const { return serverChallenge_.realm; }
    bool shouldPresentCredentialsBeforeChallenge = true;
    bool shouldPresentAuthenticationDialog = false;
    bool shouldPresentProxyAuthenticationDialog = true;
    bool useKeychainPersistence = false;
    bool useSessionPersistence = true;
    int authenticationNeeded() const { return authenticationNeeded_; }
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();

    // Proxies.
    QString proxyHost;
    int proxyPort = 0;
    QString proxyType; // "HTTP", "HTTPS" or "SOCKS"
    QUrl PACurl;

    // Body.
    void appendPostData(const QByteArray &data);
    void appendPostDataFromFile(const QString &path);
    void setPostBody(const QByteArray &body);
    QByteArray postBody() const { return body_.data(); }
    void setPostBodyFilePath(const QString &path);
    void setShouldStreamPostDataFromDisk(bool stream) { body_.setStreamsFromDisk(stream); }
    bool shouldStreamPostDataFromDisk() const { return body_.streamsFromDisk(); }
    void setShouldCompressRequestBody(bool compress) { body_.setCompressed(compress); }
    quint64 postLength() const { return body_.length(); }
    virtual void buildPostBody();

    // Response storage.
    QString downloadDestinationPath;
    QString temporaryFileDownloadPath;
    bool allowResumeForFileDownloads = false;
    bool shouldWaitToInflateCompressedResponses = true;
    // Bodies kept in memory that grow past this many bytes, as they arrive
    // or once inflated, fail with code 11 (0: no limit).
    qint64 maxInflatedResponseLength;

    // Progress.
    bool showAccurateProgress = true;
    bool shouldResetUploadProgress = true;
    bool shouldResetDownloadProgress = true;

    // The response cache.
    QWCacheDelegate *downloadCache = nullptr;
    int cachePolicy = QWUseDefaultCachePolicy;
    int cacheStoragePolicy = QWCacheForSessionDurationCacheStoragePolicy;
    double secondsToCache = 0;
    static void setDefaultCache(QWCacheDelegate *cache);
    static QWCacheDelegate *defaultCache();

    // Class-wide: the shared queue, sessions, user agent, parsers.
    static platform::OperationQueue &sharedQueue();
    static QString defaultUserAgentString();
    static void setDefaultUserAgentString(const QString &agent);
    static QList<QWCookie> sessionCookies();
    static void setSessionCookies(const QList<QWCookie> &cookies);
    static void addSessionCookie(const QWCookie &cookie);
    static void clearSession();
    static void parseMimeType(
        QString *mimeType, std::optional<QStringConverter::Encoding> *encoding, const QString &contentType);
    static QDateTime dateFromRFC1123String(const QString &text);
    static QDateTime expiryDateForRequest(QWHTTPRequest &request, double maxAge);
    static QString mimeTypeForFileAtPath(const QString &path);
    static bool removeFileAtPath(const QString &path, QWErrorPtr *error);

    // Persistent connections and throttling.
    static void expirePersistentConnections();
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void setMaxBandwidthPerSecond(quint64 bytes);
    static quint64 maxBandwidthPerSecond();
    static bool isBandwidthThrottled();
    static quint64 averageBandwidthUsedPerSecond();
    static void incrementBandwidthUsedInLastSecond(quint64 bytes);
    static quint64 maxUploadReadLength();
    static void measureBandwidthUsage();
    static void recordBandwidthUsage();
    // How many bytes one read may take now (the body-read size cut by throttling).
    static qsizetype readSizeUnderThrottle(qsizetype bufferSize);
    // For tests: the table's entries, as (id, host, port, scheme, in use).
    struct ConnectionSnapshot {
        int id;
        QString host;
        int port;
        QString scheme;
        bool inUse;
    };
    static QList<ConnectionSnapshot> persistentConnections();
    void performThrottling();
    // A paused request waits until this moment.
    static bool isThrottleWakeUpPending();

protected:
    void main() override;
    // Failure with an error of the domain (the request then reports failure).
    void failWithError(QWErrorPtr error);
    void setPostFormatHeader(const QString &name, const QString &value) { addRequestHeader(name, value); }
    // Copies the settings shared by copy() and its subclasses' versions.
    void copySettingsTo(QWHTTPRequest &other) const;
    bool haveBuiltPostBody_ = false;
    void finishBuildingPostBody();

private:
    friend class QWNetworkQueue;
    friend class QWDownloadCache;

    // Life cycle.
    void mainLocked();
    void startRequest();
    void handleNetworkEvent(HTTPReadStream::Event event);
    void handleBytesAvailable();
    void handleStreamComplete();
    void handleStreamError();
    bool retryUsingNewConnection(bool counted);
    void checkRequestStatus();
    void noteBytesReceived();
    bool shouldTimeOut() const;
    void performRedirect();
    bool willAskDelegateToConfirmRedirect();
    void cancelOnRequestThread();
    void cancelLoad();
    void destroyReadStream();
    void markAsFinished();
    void performOnRequestThread(std::function<void()> work);
    void stopStatusTimer();
    bool isIdempotent() const;
    platform::tls::Settings tlsSettings() const;

    // Delivery on the main thread.
    void onMainThread(std::function<void()> work, bool waitWhenOnMain = true) const;
    void requestStarted();
    void requestReceivedResponseHeaders(const QWHeaders &headers);
    void requestRedirected();
    void requestWillRedirectToURL(const QUrl &url);
    void requestFinished();
    void reportFinished();
    void reportFailure();
    void passOnReceivedData(const QByteArray &data);

    // Headers and redirects.
    void readResponseHeaders();
    bool willRedirect();
    void dropBodyForRedirect();
    // A redirect or a challenge: its body is not the answer.
    bool isInterimResponse() const;
    void parseStringEncodingFromHeaders();

    // Authentication and proxies.
    void applyAuthorizationHeader();
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    void attemptToAnswerChallenge(bool proxy);
    HTTPChallengeState &challenge(bool proxy) { return proxy ? proxyChallenge_ : serverChallenge_; }
    bool applyCredentials(const QWCredentialsPtr &credentials);
    bool applyProxyCredentials(const QWCredentialsPtr &credentials);
    bool applyChallengeCredentials(bool proxy, const QWCredentialsPtr &credentials);
    void storeAppliedCredentials(bool proxy, const QWCredentialsPtr &credentials);
    bool credentialsBelongToThisOrigin() const;
    QWCredentialsPtr findCredentials();
    QWCredentialsPtr findProxyCredentials();
    std::optional<HTTPSessionCredentials> findSessionAuthenticationCredentials();
    std::optional<HTTPSessionCredentials> findSessionProxyAuthenticationCredentials();
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    bool willAskOwner(bool proxy);
    bool configureProxies();
    void useProxy(const ProxyEntry &proxy);
    void fetchPACFile();
    void runPACScript(const QString &script);
    void finishedDownloadingPACFile(QWHTTPRequest &fileRequest);
    bool applySessionRecord(const HTTPSessionCredentials &record, bool proxy);
    void splitDomainFromUsername(
        QWCredentials &credentials, const QString &explicitDomain, const QString &fallbackDomain) const;

    // Body, storage and progress.
    bool updatePartialDownloadSize();
    bool startDownloadFile();
    void inflatePiece(const char *bytes, qsizetype length, const QWDataDecompressor::Sink &sink);
    // A piece of the body as handed out: to the listener, the inflated file or memory.
    bool takeBodyPiece(const char *bytes, qsizetype length, bool passesOn);
    void finishResponseBody();
    void discardDownload();
    void removeTemporaryBodyFiles();
    void useDataFromCache();
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(qint64 amount);
    void incrementDownloadSizeBy(qint64 amount);
    void removeUploadProgressSoFar();
    // Tells the queue, the upload delegate and the block of body bytes sent.
    void reportSentBytes(qint64 amount, double shown, double total);
    void resetProgressDelegates();
    void callProgress(QWProgressDelegate *QWHTTPRequest::*field,
        const std::function<void(QWProgressDelegate &, QWHTTPRequest &)> &call) const;
    void performBlockOnMainThread(const std::function<void()> &block) const;
    void setIndicator(QWProgressDelegate *QWHTTPRequest::*field, double progress, double total) const;

    // Connections and scheduling.
    void chooseConnection();
    void releaseConnectionMark(bool removeEntry);
    void scheduleReadStream();
    void unscheduleReadStream();

    // Target and flags.
    mutable std::recursive_mutex cancelledLock_;
    QUrl url_;
    HTTPRedirectPolicy redirects_;
    QString requestMethod_ = QStringLiteral("GET");
    int requestID_ = 0;
    std::weak_ptr<QWHTTPRequest> mainRequest_;
    bool inProgress_ = false;
    bool complete_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool downloadComplete_ = false;
    int authenticationNeeded_ = 0;
    bool didUseCachedResponse_ = false;
    bool isSynchronous_ = false;
    bool willRetryRequest_ = false;
    bool isPACFileRequest_ = false;
    QWErrorPtr error_;
    QString runLoopMode_;
    RunLoop *runLoop_ = nullptr;
    int retryCount_ = 0;

    // Delegates and blocks.
    QWHTTPRequestDelegate *delegate_ = nullptr;
    QWNetworkQueue *queue_ = nullptr;
    QWProgressDelegate *uploadProgressDelegate_ = nullptr;
    QWProgressDelegate *downloadProgressDelegate_ = nullptr;
    QWHTTPRequestDelegate pacDelegate_;
    Block startedBlock_, completionBlock_, failureBlock_, authenticationNeededBlock_, proxyAuthenticationNeededBlock_,
        requestRedirectedBlock_;
    HeadersBlock headersReceivedBlock_;
    ProgressBlock bytesReceivedBlock_, bytesSentBlock_;
    SizeBlock downloadSizeIncrementedBlock_, uploadSizeIncrementedBlock_;
    DataBlock dataReceivedBlock_;

    // The attempt.
    std::optional<HTTPRequestMessage> message_;
    std::shared_ptr<HTTPReadStream> readStream_;
    bool readStreamIsScheduled_ = false;
    std::shared_ptr<QWInputStream> postBodyReadStream_;
    RunLoop::SourceId statusTimer_ = 0;
    std::optional<QDateTime> lastActivityTime_;
    quint64 bytesReceivedSeen_ = 0;
    bool connectionCanBeReused_ = false;
    std::shared_ptr<ConnectionEntry> connectionInfo_;
    std::shared_ptr<HTTPReadStream> streamToCloseAfterOpen_;
    bool headersRead_ = false;

    // Headers and response.
    QWHeaders requestHeaders_;
    bool haveBuiltRequestHeaders_ = false;
    int responseStatusCode_ = 0;
    QString responseStatusMessage_;
    QString responseVersion_;
    QWHeaders responseHeaders_;
    QList<QWCookie> responseCookies_;
    QStringConverter::Encoding responseEncoding_ = QStringConverter::Latin1;

    // Authentication.
    HTTPChallengeState serverChallenge_, proxyChallenge_;
    std::shared_ptr<QWHTTPRequest> PACFileRequest_;

    HTTPRequestBody body_;

    // Response storage.
    HTTPResponseBody memoryBody_;
    HTTPDownloadFile downloadFile_;
    quint64 partialDownloadSize_ = 0;
    quint64 contentLength_ = 0;
    quint64 totalBytesRead_ = 0;
    std::unique_ptr<QWDataDecompressor> dataDecompressor_;
    QWErrorPtr fileError_;

    // Progress.
    bool updatedProgress_ = false;
    quint64 uploadBufferSize_ = 0;
    quint64 totalBytesSent_ = 0;
    quint64 lastBytesSent_ = 0;
    quint64 lastBytesRead_ = 0;
};

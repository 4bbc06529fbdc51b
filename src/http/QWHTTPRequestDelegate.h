#pragma once

#include "http/QWHeaders.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

class QWHTTPRequest;

// What a request's owner hears. Every operation is optional: one left empty
// is one the owner does not answer to, and the request acts accordingly
// (received data is stored, redirects are not held up, nobody is asked for
// credentials).
struct QWHTTPRequestDelegate {
    std::function<void(QWHTTPRequest &)> requestStarted;
    std::function<void(QWHTTPRequest &, const QWHeaders &)> didReceiveResponseHeaders;
    std::function<void(QWHTTPRequest &, const QUrl &)> willRedirectToURL;
    std::function<void(QWHTTPRequest &)> requestFinished;
    std::function<void(QWHTTPRequest &)> requestFailed;
    std::function<void(QWHTTPRequest &)> requestRedirected;
    std::function<void(QWHTTPRequest &, const QByteArray &)> didReceiveData;
    std::function<void(QWHTTPRequest &)> authenticationNeeded;
    std::function<void(QWHTTPRequest &)> proxyAuthenticationNeeded;
};

// An indicator or a listener that follows a request's upload or download.
struct QWProgressDelegate {
    std::function<void(double)> setDoubleValue;
    std::function<void(double)> setMaxValue;
    std::function<void(QWHTTPRequest &, qint64)> didReceiveBytes;
    std::function<void(QWHTTPRequest &, qint64)> didSendBytes;
    std::function<void(QWHTTPRequest &, qint64)> incrementDownloadSizeBy;
    std::function<void(QWHTTPRequest &, qint64)> incrementUploadSizeBy;
};

// The response cache a request consults.
class QWCacheDelegate {
public:
    virtual ~QWCacheDelegate() = default;
    virtual int defaultCachePolicy() const = 0;
    virtual bool canUseCachedDataForRequest(QWHTTPRequest &request) = 0;
    virtual bool isCachedDataCurrentForRequest(QWHTTPRequest &request) = 0;
    virtual void storeResponseForRequest(QWHTTPRequest &request, double maxAge) = 0;
    virtual void updateExpiryForRequest(QWHTTPRequest &request, double maxAge) = 0;
    virtual QWHeaders cachedResponseHeadersForURL(const QUrl &url) = 0;
    virtual QByteArray cachedResponseDataForURL(const QUrl &url) = 0;
    virtual QString pathToCachedResponseDataForURL(const QUrl &url) = 0;
    virtual void removeCachedDataForRequest(QWHTTPRequest &request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};

// The cache-policy bits.
enum QWCachePolicy {
    QWUseDefaultCachePolicy = 0,
    QWDoNotReadFromCacheCachePolicy = 1,
    QWDoNotWriteToCacheCachePolicy = 2,
    QWAskServerIfModifiedWhenStaleCachePolicy = 4,
    QWAskServerIfModifiedCachePolicy = 8,
    QWOnlyLoadIfNotCachedCachePolicy = 16,
    QWDontLoadCachePolicy = 32,
    QWFallbackToCacheIfLoadFailsCachePolicy = 64,
};

enum QWCacheStoragePolicy { QWCacheForSessionDurationCacheStoragePolicy = 0, QWCachePermanentlyCacheStoragePolicy = 1 };

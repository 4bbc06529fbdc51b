#pragma once

#include "http/QWHTTPRequestDelegate.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>

// The on-disk response cache: each response stored as a property list of its
// headers and its body, named by the MD5 of the URL, in a session store
// emptied whenever the cache is pointed at its folder, or a permanent store.
class QWDownloadCache : public QWCacheDelegate {
public:
    // The process-wide cache in "QWHTTPRequestCache" under the user's cache folder.
    static QWDownloadCache &sharedCache();
    static const QStringList &fileExtensionsToHandleAsHTML();
    static bool serverAllowsResponseCachingForRequest(QWHTTPRequest &request);

    QWDownloadCache();

    // Points the cache at a folder, making it and its two stores. A failure
    // answers false with the failure's name ("FileExistsAtCachePath",
    // "FailedToCreateCacheDirectory") and reason, and is logged.
    bool setStoragePath(const QString &path, QString *failureName = nullptr, QString *reason = nullptr);
    QString storagePath() const;
    int defaultCachePolicy() const override;
    void setDefaultCachePolicy(int policy);
    bool shouldRespectCacheControlHeaders = true;

    bool canUseCachedDataForRequest(QWHTTPRequest &request) override;
    bool isCachedDataCurrentForRequest(QWHTTPRequest &request) override;
    void storeResponseForRequest(QWHTTPRequest &request, double maxAge) override;
    void updateExpiryForRequest(QWHTTPRequest &request, double maxAge) override;
    QDateTime expiryDateForRequest(QWHTTPRequest &request, double maxAge);
    QWHeaders cachedResponseHeadersForURL(const QUrl &url) override;
    QByteArray cachedResponseDataForURL(const QUrl &url) override;
    QString pathToCachedResponseHeadersForURL(const QUrl &url);
    QString pathToCachedResponseDataForURL(const QUrl &url) override;
    QString pathToStoreCachedResponseHeadersForRequest(QWHTTPRequest &request);
    QString pathToStoreCachedResponseDataForRequest(QWHTTPRequest &request);
    void removeCachedDataForURL(const QUrl &url);
    void removeCachedDataForRequest(QWHTTPRequest &request) override;
    // Empties a store; false (logged) when it could not be listed or emptied.
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;
    bool clearStore(int storagePolicy, QString *failureName = nullptr, QString *reason = nullptr);

    static QString keyForURL(const QUrl &url);
    static QString fileNameForURL(const QUrl &url, const QString &extension);
    static QString dataExtensionForURL(const QUrl &url);

private:
    QString pathToFile(const QString &fileName);
    QString storeFolder(int storagePolicy) const;
    int policyOf(QWHTTPRequest &request) const;

    mutable std::recursive_mutex accessLock_;
    QString storagePath_;
    int defaultCachePolicy_ = QWAskServerIfModifiedWhenStaleCachePolicy;
};

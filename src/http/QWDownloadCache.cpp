#include "http/QWDownloadCache.h"

#include "http/QWHTTPRequest.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Keys the cache writes into the header file itself; storeResponseForRequest drops any server
// header with the shared prefix so none can collide with them.
const QString expiresKey = QStringLiteral("X-QWHTTPRequest-Expires");
const QString statusKey = QStringLiteral("X-QWHTTPRequest-Response-Status-Code");
const QString ownKeyPrefix = QStringLiteral("X-QWHTTPRequest-");

QString sessionFolder(const QString &root)
{
    return root + QStringLiteral("/SessionStore");
}

QString permanentFolder(const QString &root)
{
    return root + QStringLiteral("/PermanentStore");
}

// Each stored key becomes one field, so values joined with ", " when stored come back as a single
// combined field, in the key order of the map.
QWHeaders headersFromMap(const QVariantMap &map)
{
    QWHeaders headers;
    for (auto it = map.begin(); it != map.end(); ++it)
        headers.append(it.key(), it.value().toString());
    return headers;
}

QVariantMap readHeadersFile(const QString &path)
{
    const auto result = platform::plist::readFile(path);
    // A missing or unreadable file gives an empty map, read downstream as no stored headers and no
    // expiry.
    return result.ok() ? result.value.toMap() : QVariantMap();
}

// The directives of a Cache-Control or Pragma value, lower-cased, without arguments.
QStringList directivesOf(const QString &value)
{
    // Example: "no-cache, Max-Age=60" gives ["no-cache", "max-age"].
    QStringList names;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    return names;
}

void logFailure(const QString &name, const QString &reason)
{
    platform::log(QStringLiteral("QWDownloadCache"), platform::LogError, name + QStringLiteral(": ") + reason);
}

// Always answers false, so failing paths can return its result directly.
bool fail(const QString &name, const QString &text, QString *failureName, QString *reason)
{
    logFailure(name, text);
    if (failureName)
        *failureName = name;
    if (reason)
        *reason = text;
    return false;
}

} // namespace

QWDownloadCache &QWDownloadCache::sharedCache()
{
    // Built once on first use and never destroyed; the result of setStoragePath is not checked
    // here.
    static QWDownloadCache *cache = [] {
        auto *made = new QWDownloadCache;
        made->setStoragePath(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/QWHTTPRequestCache"));
        return made;
    }();
    return *cache;
}

const QStringList &QWDownloadCache::fileExtensionsToHandleAsHTML()
{
    // Compared with the URL suffix after it is lower-cased.
    static const QStringList extensions {QStringLiteral("asp"), QStringLiteral("aspx"), QStringLiteral("jsp"),
        QStringLiteral("php"), QStringLiteral("rb"), QStringLiteral("py"), QStringLiteral("pl"), QStringLiteral("cgi")};
    return extensions;
}

QWDownloadCache::QWDownloadCache() = default;

bool QWDownloadCache::setStoragePath(const QString &path, QString *failureName, QString *reason)
{
    std::lock_guard lock(accessLock_);
    // Pointing at a new folder first empties the session store of the previous folder.
    if (!storagePath_.isEmpty())
        clearStore(QWCacheForSessionDurationCacheStoragePolicy);
    storagePath_ = path;
    // Makes the root and then both stores, stopping at the first failure with storagePath_ already
    // set to the new path.
    for (const QString &folder : {path, sessionFolder(path), permanentFolder(path)}) {
        const QFileInfo info(folder);
        if (info.exists() && !info.isDir())
            return fail(QStringLiteral("FileExistsAtCachePath"),
                QStringLiteral("Cannot create a directory for the cache at '%1', because a file already exists")
                    .arg(folder),
                failureName, reason);
        if (!info.exists() && !QDir().mkpath(folder))
            return fail(QStringLiteral("FailedToCreateCacheDirectory"),
                QStringLiteral("Failed to create a directory for the cache at '%1'").arg(folder), failureName, reason);
    }
    // The session store is emptied each time the cache is pointed at a folder, so session entries
    // last only until then.
    return clearStore(QWCacheForSessionDurationCacheStoragePolicy, failureName, reason);
}

QString QWDownloadCache::storagePath() const
{
    std::lock_guard lock(accessLock_);
    return storagePath_;
}

int QWDownloadCache::defaultCachePolicy() const
{
    std::lock_guard lock(accessLock_);
    return defaultCachePolicy_;
}

void QWDownloadCache::setDefaultCachePolicy(int policy)
{
    std::lock_guard lock(accessLock_);
    // QWUseDefaultCachePolicy is replaced on storage, because policyOf would otherwise hand it
    // back unresolved.
    defaultCachePolicy_ = policy == QWUseDefaultCachePolicy ? QWAskServerIfModifiedWhenStaleCachePolicy : policy;
}

int QWDownloadCache::policyOf(QWHTTPRequest &request) const
{
    return request.cachePolicy == QWUseDefaultCachePolicy ? defaultCachePolicy() : request.cachePolicy;
}

QString QWDownloadCache::keyForURL(const QUrl &url)
{
    QString text = url.toString(QUrl::FullyEncoded);
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString QWDownloadCache::dataExtensionForURL(const QUrl &url)
{
    // Examples: "/page.php" gives "html" because php is in the list, "/img.PNG" keeps "PNG" with
    // its case, and "/" has no suffix and gives "html".
    const QString extension = QFileInfo(url.path()).suffix();
    if (extension.isEmpty() || fileExtensionsToHandleAsHTML().contains(extension.toLower()))
        return QStringLiteral("html");
    return extension;
}

QString QWDownloadCache::fileNameForURL(const QUrl &url, const QString &extension)
{
    const QString key = keyForURL(url);
    // An empty URL gives an empty name, which every path helper turns into an empty path.
    return key.isEmpty() ? QString() : key + QLatin1Char('.') + extension;
}

QString QWDownloadCache::storeFolder(int storagePolicy) const
{
    // Every policy other than the session one maps to the permanent store.
    return storagePolicy == QWCacheForSessionDurationCacheStoragePolicy ? sessionFolder(storagePath_)
                                                                        : permanentFolder(storagePath_);
}

QString QWDownloadCache::pathToFile(const QString &fileName)
{
    std::lock_guard lock(accessLock_);
    if (storagePath_.isEmpty() || fileName.isEmpty())
        return {};
    // The session store is searched first, so when both stores hold the file the session copy
    // wins.
    for (const QString &folder : {sessionFolder(storagePath_), permanentFolder(storagePath_)})
        if (QFileInfo::exists(folder + QLatin1Char('/') + fileName))
            return folder + QLatin1Char('/') + fileName;
    return {};
}

QString QWDownloadCache::pathToCachedResponseHeadersForURL(const QUrl &url)
{
    return pathToFile(fileNameForURL(url, QStringLiteral("cachedheaders")));
}

QString QWDownloadCache::pathToCachedResponseDataForURL(const QUrl &url)
{
    return pathToFile(fileNameForURL(url, dataExtensionForURL(url)));
}

QString QWDownloadCache::pathToStoreCachedResponseHeadersForRequest(QWHTTPRequest &request)
{
    std::lock_guard lock(accessLock_);
    const QString name = fileNameForURL(request.url(), QStringLiteral("cachedheaders"));
    // Always a path in the store of the request's storage policy, even when a copy exists in the
    // other store.
    return storagePath_.isEmpty() || name.isEmpty() ? QString()
                                                    : storeFolder(request.cacheStoragePolicy) + QLatin1Char('/') + name;
}

QString QWDownloadCache::pathToStoreCachedResponseDataForRequest(QWHTTPRequest &request)
{
    std::lock_guard lock(accessLock_);
    const QString name = fileNameForURL(request.url(), dataExtensionForURL(request.url()));
    return storagePath_.isEmpty() || name.isEmpty() ? QString()
                                                    : storeFolder(request.cacheStoragePolicy) + QLatin1Char('/') + name;
}

QWHeaders QWDownloadCache::cachedResponseHeadersForURL(const QUrl &url)
{
    const QString path = pathToCachedResponseHeadersForURL(url);
    return path.isEmpty() ? QWHeaders() : headersFromMap(readHeadersFile(path));
}

QByteArray QWDownloadCache::cachedResponseDataForURL(const QUrl &url)
{
    QFile file(pathToCachedResponseDataForURL(url));
    // An empty path makes open fail, so a missing entry gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool QWDownloadCache::serverAllowsResponseCachingForRequest(QWHTTPRequest &request)
{
    const QWHeaders headers = request.responseHeaders();
    // Only no-store and no-cache forbid storing; other directives such as max-age are not looked
    // at here.
    const QStringList cacheControl = directivesOf(headers.value(QStringLiteral("Cache-Control")));
    if (cacheControl.contains(QLatin1String("no-store")) || cacheControl.contains(QLatin1String("no-cache")))
        return false;
    return !directivesOf(headers.value(QStringLiteral("Pragma"))).contains(QLatin1String("no-cache"));
}

QDateTime QWDownloadCache::expiryDateForRequest(QWHTTPRequest &request, double maxAge)
{
    return QWHTTPRequest::expiryDateForRequest(request, maxAge);
}

void QWDownloadCache::storeResponseForRequest(QWHTTPRequest &request, double maxAge)
{
    std::lock_guard lock(accessLock_);
    const int status = request.responseStatusCode();
    // Responses with an error, without headers, with a policy that forbids writing, or with a
    // status outside 200, 301, 302, 303 and 307 are not stored.
    if (request.error() || request.responseHeaders().isEmpty() || (policyOf(request) & QWDoNotWriteToCacheCachePolicy)
        || (status != 200 && status != 301 && status != 302 && status != 303 && status != 307))
        return;
    if (shouldRespectCacheControlHeaders && !serverAllowsResponseCachingForRequest(request))
        return;
    const QString headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    const QString dataPath = pathToStoreCachedResponseDataForRequest(request);
    // Both paths share one key, so only the headers path is checked.
    if (headersPath.isEmpty())
        return;
    QVariantMap stored;
    const QWHeaders responseHeaders = request.responseHeaders();
    for (const auto &[name, value] : responseHeaders.fields()) {
        // No server may set the cache's own keys, its expiry among them.
        if (name.startsWith(ownKeyPrefix, Qt::CaseInsensitive))
            continue;
        if (request.isResponseCompressed() && name.compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0)
            continue;
        // A repeated header name is stored once, its values joined with ", ".
        stored.insert(name,
            stored.contains(name) ? stored.value(name).toString() + QStringLiteral(", ") + value : QVariant(value));
    }
    const QDateTime expires = expiryDateForRequest(request, maxAge);
    // Stored as seconds since the epoch. With an invalid date no expiry key is written, and the
    // entry is then never current while Cache-Control headers are respected.
    if (expires.isValid())
        stored.insert(expiresKey, double(expires.toMSecsSinceEpoch()) / 1000.0);
    stored.insert(statusKey, status);
    platform::plist::writeFile(headersPath, stored, platform::plist::Format::Xml);
    // The body comes from memory when no download file exists; otherwise the download file is
    // copied, after removing the old entry because QFile::copy does not overwrite. When the
    // download file already is the cache file, nothing is copied.
    if (request.downloadDestinationPath.isEmpty()) {
        QFile data(dataPath);
        if (data.open(QIODevice::WriteOnly | QIODevice::Truncate))
            data.write(request.responseData());
    } else if (request.downloadDestinationPath != dataPath) {
        QFile::remove(dataPath);
        QFile::copy(request.downloadDestinationPath, dataPath);
    }
}

bool QWDownloadCache::isCachedDataCurrentForRequest(QWHTTPRequest &request)
{
    std::lock_guard lock(accessLock_);
    if (storagePath_.isEmpty())
        return false;
    const QString headersPath = pathToCachedResponseHeadersForURL(request.url());
    if (headersPath.isEmpty() || pathToCachedResponseDataForURL(request.url()).isEmpty())
        return false;
    // A 304 answer confirms the cached copy without any expiry check.
    if (request.responseStatusCode() == 304)
        return true;
    const QVariantMap stored = readHeadersFile(headersPath);
    const QWHeaders response = request.responseHeaders();
    // With a complete response at hand, both its Etag and its Last-Modified must be present and
    // equal to the stored values; for example, a stored Etag "x" against a new "y" gives false.
    if (!response.isEmpty() && request.complete()) {
        for (const QString &name : {QStringLiteral("Etag"), QStringLiteral("Last-Modified")}) {
            const QString storedValue = headersFromMap(stored).value(name);
            if (!response.contains(name) || response.value(name) != storedValue)
                return false;
        }
    }
    // With Cache-Control headers ignored, an existing entry with matching validators is current.
    if (!shouldRespectCacheControlHeaders)
        return true;
    if (!stored.contains(expiresKey))
        return false;
    const double expires = stored.value(expiresKey).toDouble();
    // Current up to and including the stored expiry instant.
    return double(platform::clock::now().toMSecsSinceEpoch()) / 1000.0 <= expires;
}

bool QWDownloadCache::canUseCachedDataForRequest(QWHTTPRequest &request)
{
    // The checks run in order and the first matching bit decides.
    const int policy = policyOf(request);
    if (policy & QWDoNotReadFromCacheCachePolicy)
        return false;
    // This policy allows using the cache even when nothing is stored.
    if (policy & QWDontLoadCachePolicy)
        return true;
    if (pathToCachedResponseHeadersForURL(request.url()).isEmpty()
        || pathToCachedResponseDataForURL(request.url()).isEmpty())
        return false;
    if (policy & QWOnlyLoadIfNotCachedCachePolicy)
        return true;
    // After a completed load, the fallback policy allows cached data whatever its age.
    if (request.complete() && (policy & QWFallbackToCacheIfLoadFailsCachePolicy))
        return true;
    // Otherwise only the two ask-server policies go on to the freshness check, the plain
    // ask-server bit only when response headers are already present.
    if (!(policy & QWAskServerIfModifiedWhenStaleCachePolicy)
        && !((policy & QWAskServerIfModifiedCachePolicy) && !request.responseHeaders().isEmpty()))
        return false;
    return isCachedDataCurrentForRequest(request);
}

void QWDownloadCache::updateExpiryForRequest(QWHTTPRequest &request, double maxAge)
{
    // Only an existing headers file in the store of the request's storage policy is rewritten;
    // entries in the other store stay as they are.
    const QString path = pathToStoreCachedResponseHeadersForRequest(request);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QVariantMap stored = readHeadersFile(path);
    const QDateTime expires = expiryDateForRequest(request, maxAge);
    if (!expires.isValid())
        return;
    stored.insert(expiresKey, double(expires.toMSecsSinceEpoch()) / 1000.0);
    platform::plist::writeFile(path, stored, platform::plist::Format::Xml);
}

void QWDownloadCache::removeCachedDataForURL(const QUrl &url)
{
    std::lock_guard lock(accessLock_);
    if (storagePath_.isEmpty())
        return;
    // Removes the files found first by the lookup, so a copy in the other store remains.
    QFile::remove(pathToCachedResponseHeadersForURL(url));
    QFile::remove(pathToCachedResponseDataForURL(url));
}

void QWDownloadCache::removeCachedDataForRequest(QWHTTPRequest &request)
{
    removeCachedDataForURL(request.url());
}

void QWDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy)
{
    clearStore(storagePolicy);
}

bool QWDownloadCache::clearStore(int storagePolicy, QString *failureName, QString *reason)
{
    std::lock_guard lock(accessLock_);
    // An unset path or a missing store counts as already empty.
    if (storagePath_.isEmpty())
        return true;
    const QString folder = storeFolder(storagePolicy);
    const QFileInfo info(folder);
    if (!info.isDir())
        return true;
    QDir dir(folder);
    if (!dir.isReadable())
        return fail(QStringLiteral("FailedToTraverseCacheDirectory"),
            QStringLiteral("Listing cache directory failed at path '%1'").arg(folder), failureName, reason);
    // Hidden entries are included and folders are removed recursively; removal stops at the first
    // failure, leaving the remaining entries.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const bool removed
            = entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
        if (!removed)
            return fail(QStringLiteral("FailedToRemoveCacheFile"),
                QStringLiteral("Failed to remove cached data at path '%1'").arg(folder), failureName, reason);
    }
    return true;
}

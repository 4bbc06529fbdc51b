/*
 * Builds the headers a QWHTTPRequest sends and reads the response head it receives. It also holds
 * process-wide helpers for the user agent, session cookies, and date and MIME parsing.
 * buildRequestHeaders runs once per request, and a body-dropping redirect resets that flag.
 * readResponseHeaders records the status and fields, may hand over to the cache, and stores
 * credentials and cookies. It then settles redirects through willRedirect, sizes progress and
 * judges connection reuse, and only after all that does it tell the owner. The user agent and the
 * session cookie list are shared by all requests, each behind its own mutex.
 */
#include "http/HTTPAuthentication.h"
#include "http/QWHTTPRequest.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

std::mutex userAgentLock;
QString &userAgent()
{
    static QString agent;
    return agent;
}

std::recursive_mutex sessionCookieLock;
QList<QWCookie> &sessionCookieList()
{
    static QList<QWCookie> cookies;
    return cookies;
}

} // namespace

void QWHTTPRequest::addRequestHeader(const QString &name, const QString &value)
{
    requestHeaders_.set(name, value);
}

void QWHTTPRequest::buildRequestHeaders()
{
    // Headers are built only once. dropBodyForRedirect clears the flag so that a redirected GET
    // builds them again.
    if (haveBuiltRequestHeaders_)
        return;
    haveBuiltRequestHeaders_ = true;
    // A request serving a main request copies that request's fields as they stand and adds nothing
    // of its own.
    if (auto head = mainRequest()) {
        for (const auto &[name, value] : head->requestHeaders_.fields())
            requestHeaders_.set(name, value);
        return;
    }
    applyCookieHeader();
    // An explicit User-Agent field wins; otherwise the per-request string is used, then the
    // process-wide default, and no field is sent if both are empty.
    if (!requestHeaders_.contains(QStringLiteral("User-Agent"))) {
        const QString agent = userAgentString.isEmpty() ? defaultUserAgentString() : userAgentString;
        if (!agent.isEmpty())
            addRequestHeader(QStringLiteral("User-Agent"), agent);
    }
    if (allowCompressedResponse)
        addRequestHeader(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
    if (body_.isCompressed())
        addRequestHeader(QStringLiteral("Content-Encoding"), QStringLiteral("gzip"));
    updatePartialDownloadSize();
    // With partialDownloadSize_ at 500, the header is bytes=500-, asking for the rest from offset
    // 500.
    if (partialDownloadSize_ > 0)
        addRequestHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(partialDownloadSize_));
}

void QWHTTPRequest::applyCookieHeader()
{
    // Stored cookies for the URL are appended to any set on the request; a subrequest sends its
    // main request's list instead of its own.
    if (useCookiePersistence)
        requestCookies.append(QWCookieStorage::shared().cookiesForURL(url_));
    auto head = mainRequest();
    const QList<QWCookie> &cookies = head ? head->requestCookies : requestCookies;
    if (cookies.isEmpty())
        return;
    // Pairs are joined as a=1; b=2, and set replaces any Cookie field already present.
    QString header;
    for (const QWCookie &cookie : cookies) {
        if (!header.isEmpty())
            header += QStringLiteral("; ");
        header += cookie.name + QLatin1Char('=') + cookie.value;
    }
    addRequestHeader(QStringLiteral("Cookie"), header);
}

void QWHTTPRequest::readResponseHeaders()
{
    // Cleared first so an earlier 401 or 407 does not linger; with no stream or no parsed head,
    // nothing else changes. Later, 1 marks a server challenge and 2 a proxy challenge, and either
    // makes the response interim.
    authenticationNeeded_ = 0;
    const auto head = readStream_ ? readStream_->responseHead() : std::nullopt;
    if (!head)
        return;
    headersRead_ = true;
    responseHeaders_ = head->headers;
    responseStatusCode_ = head->statusCode;
    responseStatusMessage_ = head->statusLine;
    responseVersion_ = head->version;
    // When the cache can answer, its expiry is refreshed and cached data is used; this returns
    // before cookies, redirects, progress and the headers callback.
    if (downloadCache && downloadCache->canUseCachedDataForRequest(*this)) {
        downloadCache->updateExpiryForRequest(*this, secondsToCache);
        useDataFromCache();
        return;
    }
    if (responseStatusCode_ == 401)
        authenticationNeeded_ = 1;
    else if (responseStatusCode_ == 407)
        authenticationNeeded_ = 2;
    // Basic credentials that got through without a challenge are remembered for the URL. This
    // needs a non-empty username and password and session persistence turned on.
    if (!authenticationNeeded_ && !serverChallenge_.authentication && serverChallenge_.scheme == QLatin1String("Basic")
        && !username.isEmpty() && !password.isEmpty() && useSessionPersistence) {
        HTTPSessionCredentials record;
        record.credentials = std::make_shared<const QWCredentials>(QWCredentials {username, password, QString()});
        record.url = url_;
        record.authenticationScheme = QStringLiteral("Basic");
        HTTPCredentialStore::storeServer(record);
    }
    parseStringEncodingFromHeaders();
    responseCookies_ = QWCookieStorage::cookiesWithResponseHeaderFields(responseHeaders_, url_);
    // With persistence, response cookies also go to shared storage and the session list, each
    // replacing any cookie of the same identity.
    if (useCookiePersistence) {
        QWCookieStorage::shared().setCookies(responseCookies_, url_);
        for (const QWCookie &cookie : std::as_const(responseCookies_))
            addSessionCookie(cookie);
    }
    // Sizes count only for a response that is kept, not one about to be redirected; a subrequest
    // adds to its main request.
    if (!willRedirect()) {
        auto main = mainRequest();
        QWHTTPRequest &target = main ? *main : *this;
        const bool resetting = showAccurateProgress && shouldResetDownloadProgress;
        const QString lengthText = responseHeaders_.value(QStringLiteral("Content-Length"));
        bool ok = false;
        const quint64 length = lengthText.toULongLong(&ok);
        if (ok) {
            // A Content-Length of exactly 20 on a subrequest with compression allowed switches the
            // main request to a single coarse unit.
            if (main && allowCompressedResponse && length == 20 && resetting) {
                main->showAccurateProgress = false;
                main->incrementDownloadSizeBy(1);
            } else {
                // The total includes the partial part: Content-Length 1000 with
                // partialDownloadSize_ 500 adds 1500.
                target.contentLength_ = length;
                if (resetting)
                    target.incrementDownloadSizeBy(qint64(target.contentLength_ + target.partialDownloadSize_));
            }
        } else if (resetting) {
            // With no readable Content-Length, progress falls back to one unit for the request.
            target.showAccurateProgress = false;
            target.incrementDownloadSizeBy(1);
        }
    }
    if (shouldAttemptPersistentConnection) {
        const QString connection = responseHeaders_.value(QStringLiteral("Connection")).toLower();
        // Reuse needs a version other than HTTP/1.0 or an explicit keep-alive, and never
        // Connection: close.
        if ((responseVersion_ != QLatin1String("HTTP/1.0") || connection == QLatin1String("keep-alive"))
            && connection != QLatin1String("close")) {
            const QString keepAlive = responseHeaders_.value(QStringLiteral("Keep-Alive"));
            // Keep-Alive: timeout=5, max=100 allows reuse with a 5-second timeout; a max below 6,
            // or none, forbids it. With no Keep-Alive field, reuse is allowed and the timeout
            // stays as it was.
            if (!keepAlive.isEmpty()) {
                static const QRegularExpression timeoutPattern(QStringLiteral("^\\s*timeout=(\\d+)"));
                static const QRegularExpression maxPattern(QStringLiteral("max=(\\d+)"));
                const auto timeoutMatch = timeoutPattern.match(keepAlive);
                const int timeout = timeoutMatch.hasMatch() ? timeoutMatch.captured(1).toInt() : 0;
                const auto maxMatch = maxPattern.match(keepAlive);
                const int maximum = maxMatch.hasMatch() ? maxMatch.captured(1).toInt() : 0;
                if (maximum >= 6) {
                    connectionCanBeReused_ = true;
                    persistentConnectionTimeoutSeconds = timeout;
                }
            } else {
                connectionCanBeReused_ = true;
            }
        }
    }
    requestReceivedResponseHeaders(responseHeaders_);
}

bool QWHTTPRequest::willRedirect()
{
    // With shouldRedirect off there is never a redirect; HTTPRedirectPolicy picks the target and
    // decides from the status whether the method is kept.
    const auto redirect = shouldRedirect ? HTTPRedirectPolicy::redirectFor(
                              responseStatusCode_, responseHeaders_, url_, shouldUseRFC2616RedirectBehaviour)
                                         : std::nullopt;
    if (!redirect)
        return false;
    requestRedirected();
    // A kept method keeps its body and only refreshes the Cookie header; otherwise the request
    // becomes a body-less GET.
    if (redirect->keepsMethod)
        applyCookieHeader();
    else
        dropBodyForRedirect();
    redirects_.setPending(redirect->target);
    // Cleared so that cookies for the new target are gathered afresh when its headers are built.
    requestCookies.clear();
    return true;
}

void QWHTTPRequest::dropBodyForRedirect()
{
    requestMethod_ = QStringLiteral("GET");
    QWErrorPtr removeError;
    if (!body_.drop(&removeError))
        failWithError(removeError);
    // Only User-Agent and Accept survive the reset; every other field is discarded.
    const QString agent = requestHeaders_.value(QStringLiteral("User-Agent"));
    const QString accept = requestHeaders_.value(QStringLiteral("Accept"));
    requestHeaders_.clear();
    if (!agent.isEmpty())
        addRequestHeader(QStringLiteral("User-Agent"), agent);
    if (!accept.isEmpty())
        addRequestHeader(QStringLiteral("Accept"), accept);
    haveBuiltRequestHeaders_ = false;
}

bool QWHTTPRequest::isInterimResponse() const
{
    return redirects_.isPending() || authenticationNeeded_ != 0;
}

void QWHTTPRequest::parseStringEncodingFromHeaders()
{
    QString mimeType;
    std::optional<QStringConverter::Encoding> encoding;
    parseMimeType(&mimeType, &encoding, responseHeaders_.value(QStringLiteral("Content-Type")));
    // The default encoding applies when there is no charset, or when it names one Qt does not
    // know.
    responseEncoding_ = encoding.value_or(defaultResponseEncoding);
}

void QWHTTPRequest::parseMimeType(
    QString *mimeType, std::optional<QStringConverter::Encoding> *encoding, const QString &contentType)
{
    if (contentType.isNull())
        return;
    const qsizetype semicolon = contentType.indexOf(QLatin1Char(';'));
    if (semicolon < 0) {
        *mimeType = contentType.trimmed();
        return;
    }
    *mimeType = contentType.left(semicolon).trimmed();
    // The search runs from the semicolon and ignores case; 8 is the length of charset=. For
    // text/html; charset="UTF-8" the MIME type is text/html and the unquoted UTF-8 gives the UTF-8
    // encoding.
    const qsizetype charset = contentType.indexOf(QLatin1String("charset="), semicolon, Qt::CaseInsensitive);
    if (charset < 0)
        return;
    QString name = contentType.mid(charset + 8);
    // left(-1) keeps the whole string, so a charset with no later parameter runs to the end.
    name = name.left(name.indexOf(QLatin1Char(';'))).trimmed();
    if (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')) && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return;
    if (auto found = QStringConverter::encodingForName(name.toLatin1().constData()))
        *encoding = *found;
}

QString QWHTTPRequest::defaultUserAgentString()
{
    std::lock_guard lock(userAgentLock);
    // Once built, the string is cached. An empty application name returns empty without caching,
    // so a later call tries again.
    if (!userAgent().isEmpty())
        return userAgent();
    const QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        return {};
    const QString version = platform::Bundle::mainBundle().shortVersionString();
    userAgent() = QStringLiteral("%1 %2 (%3; %4 %5; %6)")
                      .arg(name, version, QSysInfo::productType(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                          QLocale().name());
    return userAgent();
}

void QWHTTPRequest::setDefaultUserAgentString(const QString &agent)
{
    std::lock_guard lock(userAgentLock);
    userAgent() = agent;
}

QList<QWCookie> QWHTTPRequest::sessionCookies()
{
    std::lock_guard lock(sessionCookieLock);
    return sessionCookieList();
}

void QWHTTPRequest::setSessionCookies(const QList<QWCookie> &cookies)
{
    std::lock_guard lock(sessionCookieLock);
    // Every old session cookie is deleted from shared storage before the list is replaced; the new
    // ones are not stored here.
    for (const QWCookie &cookie : std::as_const(sessionCookieList()))
        QWCookieStorage::shared().deleteCookie(cookie);
    sessionCookieList() = cookies;
}

void QWHTTPRequest::addSessionCookie(const QWCookie &cookie)
{
    std::lock_guard lock(sessionCookieLock);
    auto &list = sessionCookieList();
    // A cookie of the same identity is removed and the new one appended, so the newest copy goes
    // last.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].sameIdentity(cookie)) {
            list.removeAt(i);
            break;
        }
    list.append(cookie);
}

void QWHTTPRequest::clearSession()
{
    // Clears stored server credentials, the session cookies (also from shared storage) and the
    // default cache's session-length entries.
    HTTPCredentialStore::clearServers();
    setSessionCookies({});
    if (auto *cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(QWCacheForSessionDurationCacheStoragePolicy);
}

QDateTime QWHTTPRequest::dateFromRFC1123String(const QString &text)
{
    // A comma adds a weekday name, and exactly two colons add seconds.
    QString format = text.contains(QLatin1Char(',')) ? QStringLiteral("ddd, ") : QString();
    format += QStringLiteral("dd MMM yyyy HH:mm");
    if (text.split(QLatin1Char(':')).size() == 3)
        format += QStringLiteral(":ss");
    // The zone name is read apart, as the formatter takes only numeric offsets.
    const qsizetype lastSpace = text.trimmed().lastIndexOf(QLatin1Char(' '));
    if (lastSpace < 0)
        return {};
    QDateTime date = QLocale::c().toDateTime(text.trimmed().left(lastSpace), format);
    if (!date.isValid())
        return {};
    date.setTimeSpec(Qt::UTC);
    return date;
}

QDateTime QWHTTPRequest::expiryDateForRequest(QWHTTPRequest &request, double maxAge)
{
    const QWHeaders headers = request.responseHeaders();
    // A maxAge of 0 means none was given. Cache-Control max-age=3600 then supplies 3600, which
    // gives now plus 3,600,000 ms.
    if (maxAge == 0) {
        static const QRegularExpression maxAgePattern(QStringLiteral("max-age\\s*=\\s*(\\d+)"));
        const auto match = maxAgePattern.match(headers.value(QStringLiteral("Cache-Control")).toLower());
        if (match.hasMatch())
            maxAge = match.captured(1).toDouble();
    }
    // If maxAge is still 0, which includes max-age=0, Expires decides; with no Expires the result
    // is an invalid QDateTime.
    if (maxAge == 0) {
        const QString expires = headers.value(QStringLiteral("Expires"));
        return expires.isEmpty() ? QDateTime() : dateFromRFC1123String(expires);
    }
    return platform::clock::now().addMSecs(qint64(maxAge * 1000));
}

QString QWHTTPRequest::mimeTypeForFileAtPath(const QString &path)
{
    // A missing file gives empty. Only the extension is matched, and an unknown one gives
    // application/octet-stream.
    if (!QFileInfo::exists(path))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

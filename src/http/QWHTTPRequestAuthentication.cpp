/*
 * Handles authentication and proxy choice for a request. Before sending, applyAuthorizationHeader
 * may add credentials ahead of any challenge, from the request's own Basic settings or from a
 * session record. When a server or proxy challenges, attemptToAnswerChallenge builds or updates
 * that side's HTTPAuthentication object and tries, in order, the credentials already applied, a
 * session record, credentials found on the request, its main request or the keychain, and finally
 * the owner. The owner is asked on the main thread, and its answer returns through
 * retryUsingSuppliedCredentials or cancelAuthentication, which run on the request thread.
 * configureProxies picks a proxy from explicit settings, a PAC script or the system configuration,
 * and fetches a remote PAC file with a child request.
 */
#include "http/ConnectionTable.h"
#include "http/HTTPAuthentication.h"
#include "http/ProxyConfiguration.h"
#include "http/QWHTTPRequest.h"
#include "http/QWNetworkQueue.h"

#include <QFile>

namespace {

// Shared by all requests: held from the session-store lookup until credentials are applied or the
// question is handed to the owner, so these steps of different requests do not interleave.
std::recursive_mutex delegateAuthenticationLock;

int portOf(const QUrl &url)
{
    return std::max(url.port(), 0);
}

} // namespace

// ---- before a challenge

void QWHTTPRequest::applyAuthorizationHeader()
{
    // With this flag off, nothing is sent ahead of a challenge, for the server or for the proxy.
    if (!shouldPresentCredentialsBeforeChallenge)
        return;
    // An explicit Authorization header wins; only the proxy step below still runs.
    if (!requestHeaders_.contains(QStringLiteral("Authorization"))) {
        // Own credentials go out early only when the scheme is already Basic and the URL is still
        // at the original origin, so a redirect to another host does not receive them.
        if (credentialsBelongToThisOrigin() && !username.isEmpty() && !password.isEmpty()
            && serverChallenge_.scheme == QLatin1String("Basic")) {
            addBasicAuthenticationHeaderWithUsername(username, password);
        } else if (useSessionPersistence) {
            // A session record reuses its stored authentication object; if applying it fails, the
            // record is removed so it is not tried again. A record without an object is sent as
            // Basic.
            if (auto record = findSessionAuthenticationCredentials()) {
                if (record->authentication) {
                    if (record->authentication->apply(*record->credentials, *message_))
                        serverChallenge_.scheme = record->authenticationScheme;
                    else
                        HTTPCredentialStore::removeServer(record->credentials);
                } else {
                    addBasicAuthenticationHeaderWithUsername(
                        record->credentials->username, record->credentials->password);
                }
            }
        }
    }
    // Unlike the server record, a proxy record without an authentication object is removed rather
    // than sent as Basic.
    if (useSessionPersistence)
        if (auto record = findSessionProxyAuthenticationCredentials())
            if (!record->authentication || !record->authentication->apply(*record->credentials, *message_))
                HTTPCredentialStore::removeProxy(record->credentials);
}

bool QWHTTPRequest::credentialsBelongToThisOrigin() const
{
    return redirects_.isAtOriginalOrigin(url_);
}

void QWHTTPRequest::addBasicAuthenticationHeaderWithUsername(const QString &user, const QString &pass)
{
    // Example: user "a" and password "b" give "a:b", which is Base64 "YTpi", so the header is
    // "Basic YTpi".
    addRequestHeader(QStringLiteral("Authorization"),
        QStringLiteral("Basic ") + QString::fromLatin1((user + QLatin1Char(':') + pass).toUtf8().toBase64()));
    serverChallenge_.scheme = QStringLiteral("Basic");
}

// ---- answering challenges

bool QWHTTPRequest::applySessionRecord(const HTTPSessionCredentials &record, bool proxy)
{
    // The record's object replaces the side's, so its state is what applies the credentials.
    if (!record.authentication || !message_)
        return false;
    challenge(proxy).authentication = record.authentication;
    return applyChallengeCredentials(proxy, record.credentials);
}

void QWHTTPRequest::attemptToApplyCredentialsAndResume()
{
    attemptToAnswerChallenge(false);
}

void QWHTTPRequest::attemptToApplyProxyCredentialsAndResume()
{
    attemptToAnswerChallenge(true);
}

void QWHTTPRequest::attemptToAnswerChallenge(bool proxy)
{
    // The recursive lock is held throughout, so failWithError and cancelLoad can lock it again
    // from here.
    std::unique_lock requestLock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    HTTPChallengeState &side = challenge(proxy);
    const auto apply
        = [&](const QWCredentialsPtr &credentials) { return applyChallengeCredentials(proxy, credentials); };
    const auto applySession = [&] {
        const auto record
            = proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
        return record && applySessionRecord(*record, proxy);
    };
    const auto willAsk = [&] { return proxy ? willAskDelegateForProxyCredentials() : willAskDelegateForCredentials(); };
    const auto failApplying = [&] {
        failWithError(makeRequestError(QWInternalErrorWhileApplyingCredentialsType,
            proxy ? QStringLiteral("Failed to apply proxy credentials to request")
                  : QStringLiteral("Failed to apply credentials to request")));
    };
    const auto failNeeded
        = [&] { failWithError(makeRequestError(QWAuthenticationErrorType, QStringLiteral("Authentication needed"))); };

    // The challenge is read from the read stream's response head; there is none without a stream.
    const auto head = readStream_ ? readStream_->responseHead() : std::nullopt;
    // On the first challenge for this side the object is built from the response. Without a head
    // or a usable challenge, the load is stopped and the request fails. On later challenges the
    // existing object is updated.
    if (!side.authentication) {
        if (head)
            side.authentication = HTTPAuthentication::fromResponse(*head, proxy);
        if (!side.authentication) {
            cancelLoad();
            failWithError(makeRequestError(QWInternalErrorWhileApplyingCredentialsType,
                QStringLiteral("Failed to get authentication object from response headers")));
            return;
        }
    } else if (head) {
        side.authentication->updateFromResponse(*head);
    }
    // The realm stays empty for schemes that need an account domain, which makes the realm filters
    // in the session and keychain lookups pass.
    side.scheme = side.authentication->method();
    side.realm.clear();
    if (!side.authentication->requiresAccountDomain())
        side.realm = side.authentication->realm();

    // A valid object means the challenge can still be answered; otherwise the branch further down
    // treats the sent credentials as refused.
    if (side.authentication->isValid(nullptr)) {
        cancelLoad();
        const bool ntlm = side.scheme == QLatin1String("NTLM");
        // Credentials already applied are applied again. For NTLM, retryCount counts applications:
        // the first challenge takes it from 0 to 1, the second from 1 to 2, and at the third
        // (count 2) the request fails with "Authentication needed" instead.
        if (side.credentials) {
            if (!(ntlm && side.retryCount > 1) && apply(side.credentials))
                startRequest();
            else if (ntlm && side.retryCount == 2)
                failNeeded();
            else
                failApplying();
            return;
        }
        std::unique_lock delegateLock(delegateAuthenticationLock);
        if (error_ || cancelled_)
            return;
        // Lookup order under the shared lock: the session store, then findCredentials or
        // findProxyCredentials, then the owner. If none answers, the request fails.
        if (useSessionPersistence && applySession()) {
            delegateLock.unlock();
            startRequest();
            return;
        }
        if (QWCredentialsPtr credentials = proxy ? findProxyCredentials() : findCredentials()) {
            const bool applied = apply(credentials);
            delegateLock.unlock();
            if (applied)
                startRequest();
            else
                failApplying();
            return;
        }
        // The owner will answer later; the load was already stopped above.
        if (willAsk())
            return;
        delegateLock.unlock();
        failNeeded();
        return;
    }
    // The credentials sent were refused: forget them and look or ask again.
    side.authentication.reset();
    // After a refusal, the refused credentials leave the store and the side's own record, so
    // session lookups cannot return them. Only the session store and the owner are tried here, not
    // findCredentials.
    std::unique_lock delegateLock(delegateAuthenticationLock);
    if (proxy)
        HTTPCredentialStore::removeProxy(side.credentials);
    else
        HTTPCredentialStore::removeServer(side.credentials);
    side.credentials.reset();
    if (error_ || cancelled_)
        return;
    if (useSessionPersistence && applySession()) {
        delegateLock.unlock();
        startRequest();
        return;
    }
    lastActivityTime_.reset();
    if (willAsk())
        return;
    delegateLock.unlock();
    // In this branch the load is stopped only once no one will answer.
    cancelLoad();
    failNeeded();
}

bool QWHTTPRequest::applyCredentials(const QWCredentialsPtr &credentials)
{
    return applyChallengeCredentials(false, credentials);
}

bool QWHTTPRequest::applyProxyCredentials(const QWCredentialsPtr &credentials)
{
    return applyChallengeCredentials(true, credentials);
}

bool QWHTTPRequest::applyChallengeCredentials(bool proxy, const QWCredentialsPtr &credentials)
{
    HTTPChallengeState &side = challenge(proxy);
    // The count goes up on every call, even when nothing is applied; the NTLM limit above relies
    // on it.
    ++side.retryCount;
    if (!credentials || !side.authentication || !message_)
        return false;
    // Credentials that cannot be applied are removed from the store, so later lookups skip them.
    if (!side.authentication->apply(*credentials, *message_)) {
        if (proxy)
            HTTPCredentialStore::removeProxy(credentials);
        else
            HTTPCredentialStore::removeServer(credentials);
        return false;
    }
    storeAppliedCredentials(proxy, credentials);
    side.credentials = credentials;
    return true;
}

void QWHTTPRequest::storeAppliedCredentials(bool proxy, const QWCredentialsPtr &credentials)
{
    const HTTPChallengeState &side = challenge(proxy);
    // Keychain entries are keyed by host, port (0 if none), scheme and realm for a server, and by
    // proxy host, port and realm for a proxy.
    if (useKeychainPersistence) {
        if (proxy)
            HTTPCredentialStore::saveForProxy(*credentials, proxyHost, proxyPort, side.realm);
        else
            HTTPCredentialStore::save(*credentials, url_.host(), portOf(url_), url_.scheme(), side.realm);
    }
    if (!useSessionPersistence)
        return;
    // The session record keeps the authentication object, so applyAuthorizationHeader on a later
    // request can apply it before any challenge.
    HTTPSessionCredentials record;
    record.authentication = side.authentication;
    record.credentials = credentials;
    record.authenticationScheme = side.scheme;
    if (proxy) {
        record.host = proxyHost;
        record.port = proxyPort;
        HTTPCredentialStore::storeProxy(record);
    } else {
        record.url = url_;
        record.authenticationRealm = side.realm;
        HTTPCredentialStore::storeServer(record);
    }
}

void QWHTTPRequest::splitDomainFromUsername(
    QWCredentials &credentials, const QString &explicitDomain, const QString &fallbackDomain) const
{
    // An explicit domain wins. Otherwise "corp\alice" splits into domain "corp" and user "alice".
    // A name with no backslash or with several keeps its user name and takes the fallback domain.
    credentials.domain = explicitDomain;
    if (!credentials.domain.isEmpty())
        return;
    const QStringList parts = credentials.username.split(QLatin1Char('\\'));
    if (parts.size() == 2) {
        credentials.domain = parts[0];
        credentials.username = parts[1];
    } else {
        credentials.domain = fallbackDomain;
    }
}

QWCredentialsPtr QWHTTPRequest::findCredentials()
{
    QWCredentials found;
    // The main request is held weakly; this is null if it is gone or was never set.
    auto head = mainRequest();
    // The request's own credentials were given for the origin it was made
    // for; after a redirect elsewhere only that origin's own are used.
    const bool ownOrigin = credentialsBelongToThisOrigin();
    // Order: credentials written in the URL, used even after a redirect; then the main request's;
    // then the request's own; then the keychain entry for the current realm. A pair counts only
    // when both parts are non-empty.
    if (!url_.userName().isEmpty() && !url_.password().isEmpty()) {
        found.username = url_.userName();
        found.password = url_.password();
    } else if (ownOrigin && head && !head->username.isEmpty() && !head->password.isEmpty()) {
        found.username = head->username;
        found.password = head->password;
    } else if (ownOrigin && !username.isEmpty() && !password.isEmpty()) {
        found.username = username;
        found.password = password;
    } else if (useKeychainPersistence) {
        if (auto saved = HTTPCredentialStore::saved(url_.host(), portOf(url_), url_.scheme(), serverChallenge_.realm))
            found = *saved;
    }
    if (serverChallenge_.authentication && serverChallenge_.authentication->requiresAccountDomain())
        splitDomainFromUsername(found, domain, QString());
    // An incomplete pair gives null, which callers treat as nothing found.
    if (found.username.isEmpty() || found.password.isEmpty())
        return nullptr;
    return std::make_shared<const QWCredentials>(found);
}

QWCredentialsPtr QWHTTPRequest::findProxyCredentials()
{
    QWCredentials found;
    auto head = mainRequest();
    // Proxy order: the main request's proxy credentials, the request's own, the server credentials
    // if the proxy scheme is NTLM, then the keychain. The server domain is the fallback domain.
    if (head && !head->proxyUsername.isEmpty() && !head->proxyPassword.isEmpty()) {
        found.username = head->proxyUsername;
        found.password = head->proxyPassword;
    } else if (!proxyUsername.isEmpty() && !proxyPassword.isEmpty()) {
        found.username = proxyUsername;
        found.password = proxyPassword;
    } else if (proxyChallenge_.scheme == QLatin1String("NTLM") && !username.isEmpty() && !password.isEmpty()) {
        found.username = username;
        found.password = password;
    } else if (auto saved = HTTPCredentialStore::savedForProxy(proxyHost, proxyPort, proxyChallenge_.realm)) {
        found = *saved;
    }
    if (proxyChallenge_.authentication && proxyChallenge_.authentication->requiresAccountDomain())
        splitDomainFromUsername(found, proxyDomain, domain);
    if (found.username.isEmpty() || found.password.isEmpty())
        return nullptr;
    return std::make_shared<const QWCredentials>(found);
}

std::optional<HTTPSessionCredentials> QWHTTPRequest::findSessionAuthenticationCredentials()
{
    // When the realm is known it must match. If the request has its own user name and password,
    // the record must hold the same pair, so another user's record is not reused.
    return HTTPCredentialStore::serverRecordFor(url_, [this](const HTTPSessionCredentials &record) {
        if (!serverChallenge_.realm.isEmpty() && record.authenticationRealm != serverChallenge_.realm)
            return false;
        return username.isEmpty() || password.isEmpty()
            || (record.credentials->username == username && record.credentials->password == password);
    });
}

std::optional<HTTPSessionCredentials> QWHTTPRequest::findSessionProxyAuthenticationCredentials()
{
    // Proxy records match on host and port alone.
    return HTTPCredentialStore::proxyRecordFor(proxyHost, proxyPort);
}

// ---- asking the owner

bool QWHTTPRequest::willAskDelegateForCredentials()
{
    return willAskOwner(false);
}

bool QWHTTPRequest::willAskDelegateForProxyCredentials()
{
    return willAskOwner(true);
}

bool QWHTTPRequest::willAskOwner(bool proxy)
{
    // Synchronous requests never ask, so the caller goes on to fail the challenge.
    if (isSynchronous_)
        return false;
    const auto delegateOperation
        = proxy ? &QWHTTPRequestDelegate::proxyAuthenticationNeeded : &QWHTTPRequestDelegate::authenticationNeeded;
    const auto queueAnswers = [proxy](QWNetworkQueue *queue) {
        return queue
            && (proxy ? queue->respondsToProxyAuthenticationNeeded() : queue->respondsToAuthenticationNeeded());
    };
    const Block &block = proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_;
    QWHTTPRequestDelegate *target = delegate_;
    // Precedence: a delegate with the handler; then the queue, but only when there is no delegate
    // at all; then the block. A delegate lacking the handler does not pass the question to the
    // queue.
    if (!(target && target->*delegateOperation) && !(!target && queueAnswers(queue_)) && !block)
        return false;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    // Asked on the main thread, without waiting: the answer comes back by
    // retryUsingSuppliedCredentials or cancelAuthentication.
    onMainThread(
        [self, proxy, delegateOperation, queueAnswers] {
            // The delegate, queue and block are read again on the main thread because they may
            // have changed since the check above.
            auto *owner = self->delegate();
            auto *queue = self->queue();
            const Block &ownBlock = proxy ? self->proxyAuthenticationNeededBlock_ : self->authenticationNeededBlock_;
            if (owner && owner->*delegateOperation)
                (owner->*delegateOperation)(*self);
            else if (!owner && queueAnswers(queue))
                proxy ? queue->proxyAuthenticationNeededForRequest(*self)
                      : queue->authenticationNeededForRequest(*self);
            else if (ownBlock)
                ownBlock();
        },
        false);
    return true;
}

void QWHTTPRequest::retryUsingSuppliedCredentials()
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    // Without a built message the whole run restarts through main(). An authenticationNeeded_ of 2
    // takes the proxy path; any other value takes the server path.
    performOnRequestThread([self] {
        if (!self->message_) {
            self->main();
        } else if (self->authenticationNeeded_ == 2) {
            self->attemptToApplyProxyCredentialsAndResume();
        } else {
            self->attemptToApplyCredentialsAndResume();
        }
    });
}

void QWHTTPRequest::cancelAuthentication()
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    performOnRequestThread([self] {
        // Failing under cancelledLock_ keeps this from interleaving with a cancel.
        std::lock_guard lock(self->cancelledLock_);
        self->failWithError(makeRequestError(QWAuthenticationErrorType, QStringLiteral("Authentication needed")));
    });
}

// ---- proxies

bool QWHTTPRequest::configureProxies()
{
    // The PAC request itself and requests with an explicit proxy skip lookup; true lets the caller
    // go on.
    if (isPACFileRequest_ || !proxyHost.isEmpty() || proxyPort != 0)
        return true;
    if (!PACurl.isEmpty()) {
        fetchPACFile();
        // False defers the start; fetchPACFile resumes it through startRequest.
        return false;
    }
    const QList<ProxyEntry> proxies = proxyconfiguration::proxiesForURL(url_);
    if (proxies.isEmpty()) {
        destroyReadStream();
        failWithError(makeRequestError(QWInternalErrorWhileBuildingRequestType,
            QStringLiteral("Unable to obtain information on proxy servers needed for request")));
        return false;
    }
    // If the first system entry names an auto-configuration URL, that script decides. Otherwise
    // the first entry is used directly.
    if (!proxies.first().autoConfigurationURL.isEmpty()) {
        PACurl = proxies.first().autoConfigurationURL;
        fetchPACFile();
        return false;
    }
    useProxy(proxies.first());
    return true;
}

void QWHTTPRequest::fetchPACFile()
{
    if (PACurl.isLocalFile()) {
        // Small local file: read at once, with the script's evaluation bounded in time.
        QFile file(PACurl.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            // At most 1 MiB (1 << 20 bytes) is read. Text with any replacement character is
            // decoded again as Latin-1.
            const QByteArray bytes = file.read(1 << 20);
            QString text = QString::fromUtf8(bytes);
            if (text.contains(QChar::ReplacementCharacter))
                text = QString::fromLatin1(bytes);
            runPACScript(text);
        }
        // The start resumes whether or not the file opened or the script yielded a proxy.
        startRequest();
        return;
    }
    const QString scheme = PACurl.scheme().toLower();
    // PAC URLs with other schemes are skipped and the request starts.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        startRequest();
        return;
    }
    auto fileRequest = requestWithURL(PACurl);
    fileRequest->isPACFileRequest_ = true;
    fileRequest->timeOutSeconds = timeOutSeconds;
    // A synchronous request fetches the PAC file inline on the same thread.
    if (isSynchronous_) {
        fileRequest->startSynchronous();
        if (!fileRequest->error() && !fileRequest->responseData().isEmpty())
            runPACScript(fileRequest->responseString());
        startRequest();
        return;
    }
    // The child is held in PACFileRequest_ so it stays alive while running, and the callback holds
    // this request weakly. Both finishing and failing go to finishedDownloadingPACFile.
    PACFileRequest_ = fileRequest;
    fileRequest->setQueuePriority(Operation::High);
    std::weak_ptr<QWHTTPRequest> weak = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    auto done = [weak](QWHTTPRequest &finished) {
        if (auto self = weak.lock())
            self->finishedDownloadingPACFile(finished);
    };
    fileRequest->pacDelegate_.requestFinished = done;
    fileRequest->pacDelegate_.requestFailed = done;
    fileRequest->delegate_ = &fileRequest->pacDelegate_;
    {
        std::lock_guard lock(requestshared::connectionLock());
        // The shared queue gets one extra slot while the PAC request runs;
        // finishedDownloadingPACFile gives it back under the same lock.
        sharedQueue().setMaxConcurrentOperationCount(sharedQueue().maxConcurrentOperationCount() + 1);
    }
    fileRequest->startAsynchronous();
}

void QWHTTPRequest::finishedDownloadingPACFile(QWHTTPRequest &fileRequest)
{
    std::lock_guard lock(cancelledLock_);
    // An error or an empty body leaves the proxy unset, and the request still starts.
    if (!fileRequest.error() && !fileRequest.responseData().isEmpty())
        runPACScript(fileRequest.responseString());
    {
        std::lock_guard connection(requestshared::connectionLock());
        sharedQueue().setMaxConcurrentOperationCount(sharedQueue().maxConcurrentOperationCount() - 1);
    }
    PACFileRequest_.reset();
    startRequest();
}

void QWHTTPRequest::runPACScript(const QString &script)
{
    if (script.isEmpty())
        return;
    const auto proxies = proxyconfiguration::proxiesForURLUsingScript(url_, script);
    if (!proxies || proxies->isEmpty())
        return; // a script that cannot be used: go direct
    // Only the first entry the script returns is used.
    useProxy(proxies->first());
}

void QWHTTPRequest::useProxy(const ProxyEntry &proxy)
{
    proxyHost = proxy.host;
    proxyPort = proxy.port;
    proxyType = proxy.type;
    // Credentials written into the proxy's address are for it alone.
    if (proxyUsername.isEmpty() && proxyPassword.isEmpty()) {
        proxyUsername = proxy.username;
        proxyPassword = proxy.password;
    }
}

#include "http/ConnectionTable.h"
#include "http/HTTPAuthentication.h"
#include "http/ProxyConfiguration.h"
#include "http/QWHTTPRequest.h"
#include "http/QWNetworkQueue.h"

#include <QFile>

namespace {

std::recursive_mutex sessionCredentialsLock;
std::recursive_mutex delegateAuthenticationLock;

QList<QWHTTPRequest::SessionCredentials> &serverStore()
{
    static QList<QWHTTPRequest::SessionCredentials> store;
    return store;
}

QList<QWHTTPRequest::SessionCredentials> &proxyStore()
{
    static QList<QWHTTPRequest::SessionCredentials> store;
    return store;
}

// Records hold their credentials by identity: the very object, not equal ones.
void removeFirstRecordHolding(QList<QWHTTPRequest::SessionCredentials> &store, const QWCredentialsPtr &credentials)
{
    std::lock_guard lock(sessionCredentialsLock);
    for (qsizetype i = 0; i < store.size(); ++i)
        if (store[i].credentials == credentials) {
            store.removeAt(i);
            return;
        }
}

// The keychain: kept in memory only, so no password ever reaches the disk.
std::mutex keychainLock;
QHash<QString, QWCredentials> &keychain()
{
    static QHash<QString, QWCredentials> items;
    return items;
}

QString keychainKey(const QString &kind, const QString &host, int port, const QString &protocol, const QString &realm)
{
    return QStringList {kind, host.toLower(), QString::number(port), protocol, realm}.join(QChar(0x1f));
}

int portOf(const QUrl &url)
{
    return std::max(url.port(), 0);
}

} // namespace

// ---- stores

QList<QWHTTPRequest::SessionCredentials> QWHTTPRequest::sessionCredentialsStore()
{
    std::lock_guard lock(sessionCredentialsLock);
    return serverStore();
}

QList<QWHTTPRequest::SessionCredentials> QWHTTPRequest::sessionProxyCredentialsStore()
{
    std::lock_guard lock(sessionCredentialsLock);
    return proxyStore();
}

void QWHTTPRequest::storeAuthenticationCredentialsInSessionStore(const SessionCredentials &record)
{
    std::lock_guard lock(sessionCredentialsLock);
    removeAuthenticationCredentialsFromSessionStore(record.credentials);
    serverStore().append(record);
}

void QWHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials &record)
{
    std::lock_guard lock(sessionCredentialsLock);
    removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    proxyStore().append(record);
}

void QWHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const QWCredentialsPtr &credentials)
{
    removeFirstRecordHolding(serverStore(), credentials);
}

void QWHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const QWCredentialsPtr &credentials)
{
    removeFirstRecordHolding(proxyStore(), credentials);
}

void QWHTTPRequest::saveCredentials(
    const QWCredentials &credentials, const QString &host, int port, const QString &protocol, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    keychain().insert(keychainKey(QStringLiteral("host"), host, port, protocol, realm), credentials);
}

std::optional<QWCredentials> QWHTTPRequest::savedCredentials(
    const QString &host, int port, const QString &protocol, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    auto found = keychain().constFind(keychainKey(QStringLiteral("host"), host, port, protocol, realm));
    return found == keychain().constEnd() ? std::nullopt : std::optional<QWCredentials>(*found);
}

void QWHTTPRequest::removeCredentials(const QString &host, int port, const QString &protocol, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    keychain().remove(keychainKey(QStringLiteral("host"), host, port, protocol, realm));
}

void QWHTTPRequest::saveCredentialsForProxy(
    const QWCredentials &credentials, const QString &host, int port, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    keychain().insert(keychainKey(QStringLiteral("proxy"), host, port, QString(), realm), credentials);
}

std::optional<QWCredentials> QWHTTPRequest::savedCredentialsForProxy(
    const QString &host, int port, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    auto found = keychain().constFind(keychainKey(QStringLiteral("proxy"), host, port, QString(), realm));
    return found == keychain().constEnd() ? std::nullopt : std::optional<QWCredentials>(*found);
}

void QWHTTPRequest::removeCredentialsForProxy(const QString &host, int port, const QString &realm)
{
    std::lock_guard lock(keychainLock);
    keychain().remove(keychainKey(QStringLiteral("proxy"), host, port, QString(), realm));
}

// ---- before a challenge

void QWHTTPRequest::applyAuthorizationHeader()
{
    if (!shouldPresentCredentialsBeforeChallenge)
        return;
    if (!requestHeaders_.contains(QStringLiteral("Authorization"))) {
        // Credentials set on the request go only to the origin it was made for.
        const bool ownOrigin = redirectCount_ == 0 || originalURL_.isEmpty()
            || (originalURL_.host().compare(url_.host(), Qt::CaseInsensitive) == 0
                && originalURL_.scheme().compare(url_.scheme(), Qt::CaseInsensitive) == 0
                && originalURL_.port() == url_.port());
        if (ownOrigin && !username.isEmpty() && !password.isEmpty()
            && authenticationScheme_ == QLatin1String("Basic")) {
            addBasicAuthenticationHeader(username, password);
        } else if (useSessionPersistence) {
            if (auto record = findSessionAuthenticationCredentials()) {
                if (record->authentication) {
                    if (record->authentication->apply(*record->credentials, *message_))
                        authenticationScheme_ = record->authenticationScheme;
                    else
                        removeAuthenticationCredentialsFromSessionStore(record->credentials);
                } else {
                    addBasicAuthenticationHeader(record->credentials->username, record->credentials->password);
                }
            }
        }
    }
    if (useSessionPersistence)
        if (auto record = findSessionProxyAuthenticationCredentials())
            if (!record->authentication || !record->authentication->apply(*record->credentials, *message_))
                removeProxyAuthenticationCredentialsFromSessionStore(record->credentials);
}

void QWHTTPRequest::addBasicAuthenticationHeader(const QString &user, const QString &pass)
{
    addRequestHeader(QStringLiteral("Authorization"),
        QStringLiteral("Basic ") + QString::fromLatin1((user + QLatin1Char(':') + pass).toUtf8().toBase64()));
    authenticationScheme_ = QStringLiteral("Basic");
}

// ---- answering challenges

bool QWHTTPRequest::applySessionRecord(const SessionCredentials &record, bool proxy)
{
    if (!record.authentication || !message_)
        return false;
    if (proxy) {
        proxyAuthentication_ = record.authentication;
        return applyProxyCredentials(record.credentials);
    }
    requestAuthentication_ = record.authentication;
    return applyCredentials(record.credentials);
}

// The fields and steps of one side of a challenge: the server's or the proxy's.
struct QWHTTPRequest::ChallengeSide {
    std::shared_ptr<HTTPAuthentication> &authentication;
    QWCredentialsPtr &credentials;
    int &retryCount;
    QString &scheme;
    QString &realm;
    bool proxy;
};

QWHTTPRequest::ChallengeSide QWHTTPRequest::challengeSide(bool proxy)
{
    if (proxy)
        return {proxyAuthentication_, proxyCredentials_, proxyAuthenticationRetryCount_, proxyAuthenticationScheme_,
            proxyAuthenticationRealm_, true};
    return {requestAuthentication_, requestCredentials_, authenticationRetryCount_, authenticationScheme_,
        authenticationRealm_, false};
}

void QWHTTPRequest::attemptToApplyCredentialsAndResume()
{
    attemptToAnswerChallenge(challengeSide(false));
}

void QWHTTPRequest::attemptToApplyProxyCredentialsAndResume()
{
    attemptToAnswerChallenge(challengeSide(true));
}

void QWHTTPRequest::attemptToAnswerChallenge(const ChallengeSide &side)
{
    std::unique_lock requestLock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    const auto apply = [&](const QWCredentialsPtr &credentials) {
        return side.proxy ? applyProxyCredentials(credentials) : applyCredentials(credentials);
    };
    const auto applySession = [&] {
        const auto record
            = side.proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
        return record && applySessionRecord(*record, side.proxy);
    };
    const auto willAsk
        = [&] { return side.proxy ? willAskDelegateForProxyCredentials() : willAskDelegateForCredentials(); };
    const auto failApplying = [&] {
        failWithError(makeRequestError(QWInternalErrorWhileApplyingCredentialsType,
            side.proxy ? QStringLiteral("Failed to apply proxy credentials to request")
                       : QStringLiteral("Failed to apply credentials to request")));
    };
    const auto failNeeded
        = [&] { failWithError(makeRequestError(QWAuthenticationErrorType, QStringLiteral("Authentication needed"))); };

    const auto head = readStream_ ? readStream_->responseHead() : std::nullopt;
    if (!side.authentication) {
        if (head)
            side.authentication = HTTPAuthentication::fromResponse(*head, side.proxy);
        if (!side.authentication) {
            cancelLoad();
            failWithError(makeRequestError(QWInternalErrorWhileApplyingCredentialsType,
                QStringLiteral("Failed to get authentication object from response headers")));
            return;
        }
    } else if (head) {
        side.authentication->updateFromResponse(*head);
    }
    side.scheme = side.authentication->method();
    side.realm.clear();
    if (!side.authentication->requiresAccountDomain())
        side.realm = side.authentication->realm();

    if (side.authentication->isValid(nullptr)) {
        cancelLoad();
        const bool ntlm = side.scheme == QLatin1String("NTLM");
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
        if (useSessionPersistence && applySession()) {
            delegateLock.unlock();
            startRequest();
            return;
        }
        if (QWCredentialsPtr credentials = side.proxy ? findProxyCredentials() : findCredentials()) {
            const bool applied = apply(credentials);
            delegateLock.unlock();
            if (applied)
                startRequest();
            else
                failApplying();
            return;
        }
        if (willAsk())
            return;
        delegateLock.unlock();
        failNeeded();
        return;
    }
    // The credentials sent were refused: forget them and look or ask again.
    side.authentication.reset();
    std::unique_lock delegateLock(delegateAuthenticationLock);
    if (side.proxy)
        removeProxyAuthenticationCredentialsFromSessionStore(side.credentials);
    else
        removeAuthenticationCredentialsFromSessionStore(side.credentials);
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
    cancelLoad();
    failNeeded();
}

bool QWHTTPRequest::applyCredentials(const QWCredentialsPtr &credentials)
{
    return applySideCredentials(challengeSide(false), credentials);
}

bool QWHTTPRequest::applyProxyCredentials(const QWCredentialsPtr &credentials)
{
    return applySideCredentials(challengeSide(true), credentials);
}

bool QWHTTPRequest::applySideCredentials(const ChallengeSide &side, const QWCredentialsPtr &credentials)
{
    ++side.retryCount;
    if (!credentials || !side.authentication || !message_)
        return false;
    if (!side.authentication->apply(*credentials, *message_)) {
        if (side.proxy)
            removeProxyAuthenticationCredentialsFromSessionStore(credentials);
        else
            removeAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    if (useKeychainPersistence) {
        if (side.proxy)
            saveCredentialsForProxy(*credentials, proxyHost, proxyPort, side.realm);
        else
            saveCredentials(*credentials, url_.host(), portOf(url_), url_.scheme(), side.realm);
    }
    if (useSessionPersistence) {
        SessionCredentials record;
        record.authentication = side.authentication;
        record.credentials = credentials;
        record.authenticationScheme = side.scheme;
        if (side.proxy) {
            record.host = proxyHost;
            record.port = proxyPort;
            storeProxyAuthenticationCredentialsInSessionStore(record);
        } else {
            record.url = url_;
            record.authenticationRealm = side.realm;
            storeAuthenticationCredentialsInSessionStore(record);
        }
    }
    side.credentials = credentials;
    return true;
}

void QWHTTPRequest::splitDomainFromUsername(
    QWCredentials &credentials, const QString &explicitDomain, const QString &fallbackDomain) const
{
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
    auto head = mainRequest();
    if (!url_.userName().isEmpty() && !url_.password().isEmpty()) {
        found.username = url_.userName();
        found.password = url_.password();
    } else if (head && !head->username.isEmpty() && !head->password.isEmpty()) {
        found.username = head->username;
        found.password = head->password;
    } else if (!username.isEmpty() && !password.isEmpty()) {
        found.username = username;
        found.password = password;
    } else if (useKeychainPersistence) {
        if (auto saved = savedCredentials(url_.host(), portOf(url_), url_.scheme(), authenticationRealm_))
            found = *saved;
    }
    if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain())
        splitDomainFromUsername(found, domain, QString());
    if (found.username.isEmpty() || found.password.isEmpty())
        return nullptr;
    return std::make_shared<const QWCredentials>(found);
}

QWCredentialsPtr QWHTTPRequest::findProxyCredentials()
{
    QWCredentials found;
    auto head = mainRequest();
    if (head && !head->proxyUsername.isEmpty() && !head->proxyPassword.isEmpty()) {
        found.username = head->proxyUsername;
        found.password = head->proxyPassword;
    } else if (!proxyUsername.isEmpty() && !proxyPassword.isEmpty()) {
        found.username = proxyUsername;
        found.password = proxyPassword;
    } else if (proxyAuthenticationScheme_ == QLatin1String("NTLM") && !username.isEmpty() && !password.isEmpty()) {
        found.username = username;
        found.password = password;
    } else if (auto saved = savedCredentialsForProxy(proxyHost, proxyPort, proxyAuthenticationRealm_)) {
        found = *saved;
    }
    if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain())
        splitDomainFromUsername(found, proxyDomain, domain);
    if (found.username.isEmpty() || found.password.isEmpty())
        return nullptr;
    return std::make_shared<const QWCredentials>(found);
}

std::optional<QWHTTPRequest::SessionCredentials> QWHTTPRequest::findSessionAuthenticationCredentials()
{
    std::lock_guard lock(sessionCredentialsLock);
    std::optional<SessionCredentials> candidate;
    for (const SessionCredentials &record : serverStore()) {
        const bool sameURL = record.url == url_;
        const bool sameServer = record.url.host().compare(url_.host(), Qt::CaseInsensitive) == 0
            && record.url.port() == url_.port() && record.url.scheme() == url_.scheme();
        if (!sameURL && (candidate || !sameServer))
            continue;
        if (!authenticationRealm_.isEmpty() && record.authenticationRealm != authenticationRealm_)
            continue;
        if (!username.isEmpty() && !password.isEmpty()
            && (record.credentials->username != username || record.credentials->password != password))
            continue;
        if (sameURL)
            return record;
        candidate = record;
    }
    return candidate;
}

std::optional<QWHTTPRequest::SessionCredentials> QWHTTPRequest::findSessionProxyAuthenticationCredentials()
{
    std::lock_guard lock(sessionCredentialsLock);
    for (const SessionCredentials &record : proxyStore())
        if (record.host == proxyHost && record.port == proxyPort)
            return record;
    return std::nullopt;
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
    if (!(target && target->*delegateOperation) && !(!target && queueAnswers(queue_)) && !block)
        return false;
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    // Asked on the main thread, without waiting: the answer comes back by
    // retryUsingSuppliedCredentials or cancelAuthentication.
    onMainThread(
        [self, proxy, delegateOperation, queueAnswers] {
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
        std::lock_guard lock(self->cancelledLock_);
        self->failWithError(makeRequestError(QWAuthenticationErrorType, QStringLiteral("Authentication needed")));
    });
}

// ---- proxies

bool QWHTTPRequest::configureProxies()
{
    if (isPACFileRequest_ || !proxyHost.isEmpty() || proxyPort != 0)
        return true;
    if (!PACurl.isEmpty()) {
        fetchPACFile();
        return false;
    }
    const QList<ProxyEntry> proxies = proxyconfiguration::proxiesForURL(url_);
    if (proxies.isEmpty()) {
        destroyReadStream();
        failWithError(makeRequestError(QWInternalErrorWhileBuildingRequestType,
            QStringLiteral("Unable to obtain information on proxy servers needed for request")));
        return false;
    }
    if (!proxies.first().autoConfigurationURL.isEmpty()) {
        PACurl = proxies.first().autoConfigurationURL;
        fetchPACFile();
        return false;
    }
    proxyHost = proxies.first().host;
    proxyPort = proxies.first().port;
    proxyType = proxies.first().type;
    return true;
}

void QWHTTPRequest::fetchPACFile()
{
    if (PACurl.isLocalFile()) {
        // Small local file: read at once, with the script's evaluation bounded in time.
        QFile file(PACurl.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(1 << 20);
            QString text = QString::fromUtf8(bytes);
            if (text.contains(QChar::ReplacementCharacter))
                text = QString::fromLatin1(bytes);
            runPACScript(text);
        }
        startRequest();
        return;
    }
    const QString scheme = PACurl.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        startRequest();
        return;
    }
    auto fileRequest = requestWithURL(PACurl);
    fileRequest->isPACFileRequest_ = true;
    fileRequest->timeOutSeconds = timeOutSeconds;
    if (isSynchronous_) {
        fileRequest->startSynchronous();
        if (!fileRequest->error() && !fileRequest->responseData().isEmpty())
            runPACScript(fileRequest->responseString());
        startRequest();
        return;
    }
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
        sharedQueue().setMaxConcurrentOperationCount(sharedQueue().maxConcurrentOperationCount() + 1);
    }
    fileRequest->startAsynchronous();
}

void QWHTTPRequest::finishedDownloadingPACFile(QWHTTPRequest &fileRequest)
{
    std::lock_guard lock(cancelledLock_);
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
    proxyHost = proxies->first().host;
    proxyPort = proxies->first().port;
    proxyType = proxies->first().type;
}

/*
 * Keeps two process-wide lists of session credential records, one for servers and one for proxies,
 * guarded by one recursive mutex. Beside them is an in-memory map of saved credentials, guarded by
 * its own mutex and keyed by a joined string of kind, host, port, protocol and realm. Storing a
 * record first drops the earlier record holding the same credentials object, then appends, so a
 * record's position reflects when it was last stored. Every lookup copies out under the lock, so
 * callers never hold references into the stores.
 */
#include "http/HTTPCredentialStore.h"

#include <QHash>
#include <QStringList>

#include <mutex>

namespace {

// Recursive because replaceRecord holds it while calling removeFirstRecordHolding, which locks it
// again on the same thread; a plain mutex would deadlock there.
std::recursive_mutex sessionCredentialsLock;

// A function-local static, built on first call and shared by every caller in the process.
QList<HTTPSessionCredentials> &serverStore()
{
    static QList<HTTPSessionCredentials> store;
    return store;
}

QList<HTTPSessionCredentials> &proxyStore()
{
    static QList<HTTPSessionCredentials> store;
    return store;
}

// Compares shared pointers, so a match means the very same credentials object, not equal contents;
// only the first match goes, and no match leaves the list unchanged.
void removeFirstRecordHolding(QList<HTTPSessionCredentials> &store, const QWCredentialsPtr &credentials)
{
    std::lock_guard lock(sessionCredentialsLock);
    for (qsizetype i = 0; i < store.size(); ++i)
        if (store[i].credentials == credentials) {
            store.removeAt(i);
            return;
        }
}

// Remove-then-append means a re-stored record moves to the end, behind older records that
// serverRecordFor scans first.
void replaceRecord(QList<HTTPSessionCredentials> &store, const HTTPSessionCredentials &record)
{
    std::lock_guard lock(sessionCredentialsLock);
    removeFirstRecordHolding(store, record.credentials);
    store.append(record);
}

std::mutex keychainLock;
QHash<QString, QWCredentials> &keychain()
{
    static QHash<QString, QWCredentials> items;
    return items;
}

// Fields are joined with the ASCII unit separator so neighbouring fields cannot run together; e.g.
// ("host", "Example.com", 443, "https", "r") becomes host␟example.com␟443␟https␟r. Only the host
// is lowercased, so protocol and realm stay case-sensitive.
QString keychainKey(const QString &kind, const QString &host, int port, const QString &protocol, const QString &realm)
{
    return QStringList {kind, host.toLower(), QString::number(port), protocol, realm}.join(QChar(0x1f));
}

void saveItem(const QString &key, const QWCredentials &credentials)
{
    std::lock_guard lock(keychainLock);
    keychain().insert(key, credentials);
}

std::optional<QWCredentials> savedItem(const QString &key)
{
    std::lock_guard lock(keychainLock);
    auto found = keychain().constFind(key);
    return found == keychain().constEnd() ? std::nullopt : std::optional<QWCredentials>(*found);
}

void removeItem(const QString &key)
{
    std::lock_guard lock(keychainLock);
    keychain().remove(key);
}

// The kind keeps a server entry and a proxy entry for the same host and port apart; proxy keys
// always carry an empty protocol.
const QString hostKind = QStringLiteral("host");
const QString proxyKind = QStringLiteral("proxy");

} // namespace

// Returns a copy made under the lock, which the caller can walk while other threads change the
// store.
QList<HTTPSessionCredentials> HTTPCredentialStore::servers()
{
    std::lock_guard lock(sessionCredentialsLock);
    return serverStore();
}

QList<HTTPSessionCredentials> HTTPCredentialStore::proxies()
{
    std::lock_guard lock(sessionCredentialsLock);
    return proxyStore();
}

void HTTPCredentialStore::storeServer(const HTTPSessionCredentials &record)
{
    replaceRecord(serverStore(), record);
}

void HTTPCredentialStore::storeProxy(const HTTPSessionCredentials &record)
{
    replaceRecord(proxyStore(), record);
}

void HTTPCredentialStore::removeServer(const QWCredentialsPtr &credentials)
{
    removeFirstRecordHolding(serverStore(), credentials);
}

void HTTPCredentialStore::removeProxy(const QWCredentialsPtr &credentials)
{
    removeFirstRecordHolding(proxyStore(), credentials);
}

void HTTPCredentialStore::clearServers()
{
    std::lock_guard lock(sessionCredentialsLock);
    serverStore().clear();
}

// Scans in list order: an accepted record with the exact URL returns at once; otherwise the first
// accepted record of the same scheme, host (case-insensitive) and port becomes the candidate, and
// later same-server records are skipped without calling accepts. Ports compare as QUrl::port()
// gives them, so an explicit 443 and an absent port (-1) differ. accepts runs under the recursive
// lock, so it may call back into this store on the same thread.
std::optional<HTTPSessionCredentials> HTTPCredentialStore::serverRecordFor(
    const QUrl &url, const std::function<bool(const HTTPSessionCredentials &)> &accepts)
{
    std::lock_guard lock(sessionCredentialsLock);
    std::optional<HTTPSessionCredentials> candidate;
    for (const HTTPSessionCredentials &record : serverStore()) {
        const bool sameURL = record.url == url;
        const bool sameServer = record.url.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && record.url.port() == url.port() && record.url.scheme() == url.scheme();
        if ((!sameURL && (candidate || !sameServer)) || !accepts(record))
            continue;
        if (sameURL)
            return record;
        candidate = record;
    }
    return candidate;
}

// Host is compared case-sensitively here, unlike serverRecordFor; the first matching record wins.
std::optional<HTTPSessionCredentials> HTTPCredentialStore::proxyRecordFor(const QString &host, int port)
{
    std::lock_guard lock(sessionCredentialsLock);
    for (const HTTPSessionCredentials &record : proxyStore())
        if (record.host == host && record.port == port)
            return record;
    return std::nullopt;
}

void HTTPCredentialStore::save(
    const QWCredentials &credentials, const QString &host, int port, const QString &protocol, const QString &realm)
{
    saveItem(keychainKey(hostKind, host, port, protocol, realm), credentials);
}

std::optional<QWCredentials> HTTPCredentialStore::saved(
    const QString &host, int port, const QString &protocol, const QString &realm)
{
    return savedItem(keychainKey(hostKind, host, port, protocol, realm));
}

void HTTPCredentialStore::remove(const QString &host, int port, const QString &protocol, const QString &realm)
{
    removeItem(keychainKey(hostKind, host, port, protocol, realm));
}

void HTTPCredentialStore::saveForProxy(
    const QWCredentials &credentials, const QString &host, int port, const QString &realm)
{
    saveItem(keychainKey(proxyKind, host, port, QString(), realm), credentials);
}

std::optional<QWCredentials> HTTPCredentialStore::savedForProxy(const QString &host, int port, const QString &realm)
{
    return savedItem(keychainKey(proxyKind, host, port, QString(), realm));
}

void HTTPCredentialStore::removeForProxy(const QString &host, int port, const QString &realm)
{
    removeItem(keychainKey(proxyKind, host, port, QString(), realm));
}

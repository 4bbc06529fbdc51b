/*
 * Runs one TLS client or server session on OpenSSL over a transport the caller supplies, either as
 * read and write functions or as a socket descriptor. Session::create copies the Settings into a
 * State and applies them through setupSteps in order, stopping at the first step that fails.
 * OpenSSL reads and writes only memory BIOs. State::drive repeats a library call, sends its output
 * to the write function through pushOutput, feeds it input from the read function through
 * pullInput, and turns OpenSSL errors into the status codes of SecureStatus.h. Certificate checks
 * go through verifyCallback, which finds the State through the SSL's ex-data slot and waives
 * errors as the settings allow.
 */
#include "platform/tls/TlsSession.h"

#include "platform/foundation/Log.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

namespace platform::tls {

namespace {

const QString logTag = QStringLiteral("TLS");
// Room for one whole TLS record and its header.
constexpr size_t inputChunk = 16 * 1024 + 512;

// Adapts an OpenSSL free function to unique_ptr, so each handle below is freed once on every
// return path.
template<typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *value) const { Free(value); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

BioPtr memoryBio(const QByteArray &bytes)
{
    // BIO_new_mem_buf reads the bytes in place without copying, so `bytes` must outlive the BIO;
    // every caller here keeps both in one scope.
    return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

// Every certificate of a PEM blob, or the one certificate of a DER blob.
std::vector<X509Ptr> readCertificates(const QByteArray &bytes)
{
    std::vector<X509Ptr> certificates;
    BioPtr bio = memoryBio(bytes);
    // Stops at the first block that is not a PEM certificate; for DER input that is the very
    // first.
    while (X509 *certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    // The failed read at the end leaves an error queued; it is cleared so that a later
    // failureStatus does not report it.
    ERR_clear_error();
    // DER is tried only when no PEM certificate was found. An empty result means neither form
    // could be read.
    if (certificates.empty()) {
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        if (X509 *certificate = d2i_X509(nullptr, &data, bytes.size()))
            certificates.emplace_back(certificate);
    }
    return certificates;
}

KeyPtr readPrivateKey(const QByteArray &bytes)
{
    BioPtr bio = memoryBio(bytes);
    if (EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr))
        return KeyPtr(key);
    ERR_clear_error();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    // d2i_AutoPrivateKey works out the key type from the DER itself.
    return KeyPtr(d2i_AutoPrivateKey(nullptr, &data, bytes.size()));
}

KeyPtr readParameters(const QByteArray &bytes)
{
    BioPtr bio = memoryBio(bytes);
    if (EVP_PKEY *parameters = PEM_read_bio_Parameters(bio.get(), nullptr))
        return KeyPtr(parameters);
    ERR_clear_error();
    // The PEM attempt consumed the first BIO, so the DER attempt needs a fresh one over the same
    // bytes.
    bio = memoryBio(bytes);
    return KeyPtr(d2i_KeyParams_bio(EVP_PKEY_DH, nullptr, bio.get()));
}

bool isNumericAddress(const QByteArray &name)
{
    // Sized for the larger IPv6 form. The parsed address is thrown away; all that matters is
    // whether either family accepts the text.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.constData(), address) == 1 || inet_pton(AF_INET6, name.constData(), address) == 1;
}

void warn(const QString &text)
{
    platform::log(logTag, LogNotice, QStringLiteral("Warning: %1").arg(text));
}

int sessionIndex()
{
    // One ex-data slot for the whole process, allocated on first use. It carries each SSL's State
    // so that verifyCallback can reach the settings.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Chooses the status a failed chain verification reports. Expired and not-yet-valid certificates
// report themselves, a self-signed or untrusted root reports an unknown root, and a missing issuer
// reports no root. Any other result reports an invalid chain.
int statusForVerifyResult(long result)
{
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return StatusCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return StatusCertNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return StatusUnknownRootCert;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return StatusNoRootCert;
    default:
        return StatusCertChainInvalid;
    }
}

// Reasons at or above SSL_AD_REASON_OFFSET stand for an alert the peer sent, so they report
// StatusFatalAlert; other reasons not listed report StatusProtocol.
int statusForReason(int reason)
{
    switch (reason) {
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_NO_CIPHERS_AVAILABLE:
        return StatusNegotiation;
    case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
    case SSL_R_BAD_SIGNATURE:
        return StatusCrypto;
    default:
        return reason >= SSL_AD_REASON_OFFSET ? StatusFatalAlert : StatusProtocol;
    }
}

// The errors that allowsAnyRoot waives: a root that is not trusted, and a chain that does not
// reach one.
bool isUntrustedRootError(int error)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

bool isValidityError(int error)
{
    return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

} // namespace

// Lives on the heap behind Session::state_ and never moves, since the SSL's ex-data slot holds its
// address.
struct Session::State {
    Settings settings;
    CtxPtr context;
    SslPtr ssl;
    BIO *input = nullptr; // owned by ssl
    BIO *output = nullptr; // owned by ssl
    ReadFunction readFunction;
    WriteFunction writeFunction;
    // Encrypted bytes taken from the output BIO and not yet accepted by writeFunction;
    // outgoingSent counts how many of them have already gone out.
    QByteArray outgoing;
    qsizetype outgoingSent = 0;
    // Set when the read function delivered bytes together with StatusClosedAbort. Those bytes are
    // fed first, and the next pullInput reports the close.
    bool inputEnded = false;
    bool established = false;
    // Text of the last failure, for failureReason.
    QString failure;

    bool tolerates(int error, int depth, int chainLength) const;
    int pullInput();
    int pushOutput();
    int drive(const std::function<int()> &operation);
    int failureStatus();
};

// Decides on one verification error by the relaxations asked for.
bool Session::State::tolerates(int error, int depth, int chainLength) const
{
    // With validation off every error is waived. The callback still runs because setVerification
    // always asks for peer verification.
    if (!settings.validatesCertificateChain)
        return true;
    if (isUntrustedRootError(error))
        return settings.allowsAnyRoot;
    if (isValidityError(error)) {
        // Depth counts from the leaf at 0, so the root sits at chainLength - 1; depth > 0 keeps a
        // lone leaf from counting as its own root. Example: in a chain of 3, an expired
        // certificate at depth 2 passes with either flag, and one at depth 1 only with
        // allowsExpiredCertificates.
        const bool isRoot = depth == chainLength - 1 && depth > 0;
        return isRoot ? settings.allowsExpiredRoots || settings.allowsExpiredCertificates
                      : settings.allowsExpiredCertificates;
    }
    // Any other error, a host name mismatch among them, is never waived.
    return false;
}

namespace {
int verifyCallback(int ok, X509_STORE_CTX *store)
{
    // OpenSSL calls this for every certificate it checks; a certificate that passed needs no
    // decision.
    if (ok)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *state = static_cast<const Session::State *>(SSL_get_ex_data(ssl, sessionIndex()));
    const int error = X509_STORE_CTX_get_error(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const int chainLength = sk_X509_num(X509_STORE_CTX_get0_chain(store));
    // Without a State in the slot the certificate is refused.
    if (!state || !state->tolerates(error, depth, chainLength))
        return 0;
    // Clearing the error keeps a waived error from standing as the session's verification result.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}
} // namespace

int Session::State::pullInput()
{
    if (inputEnded)
        return StatusClosedAbort;
    // Without a read function the operation waits, as if no bytes had arrived.
    if (!readFunction)
        return StatusWouldBlock;
    char buffer[inputChunk];
    size_t length = sizeof buffer;
    // The read function fills up to `length` bytes, sets `length` to the count it wrote and
    // answers a status.
    const int status = readFunction(buffer, &length);
    // Bytes are always fed to OpenSSL first, even when the status reports a close alongside them.
    if (length > 0) {
        BIO_write(input, buffer, static_cast<int>(length));
        inputEnded = status == StatusClosedAbort;
        return StatusSuccess;
    }
    // No bytes together with success counts as nothing available yet.
    return status == StatusSuccess ? StatusWouldBlock : status;
}

int Session::State::pushOutput()
{
    char *pending = nullptr;
    // Output OpenSSL produced since the last call moves to the queue and the BIO is emptied, so
    // the queue keeps output in the order it was made.
    const long produced = BIO_get_mem_data(output, &pending);
    if (produced > 0) {
        outgoing.append(pending, produced);
        (void)BIO_reset(output);
    }
    // Example: with 100 bytes queued, a write that takes 60 and answers StatusWouldBlock leaves
    // outgoingSent at 60 and returns StatusWouldBlock; the next call resumes at byte 60.
    while (outgoingSent < outgoing.size()) {
        if (!writeFunction)
            return StatusWouldBlock;
        size_t length = static_cast<size_t>(outgoing.size() - outgoingSent);
        const int status = writeFunction(outgoing.constData() + outgoingSent, &length);
        outgoingSent += static_cast<qsizetype>(length);
        if (status == StatusWouldBlock || (status == StatusSuccess && length == 0))
            return StatusWouldBlock;
        // Any other transport status ends the session as aborted.
        if (status != StatusSuccess)
            return StatusClosedAbort;
    }
    outgoing.clear();
    outgoingSent = 0;
    return StatusSuccess;
}

// Runs one library operation until it completes or needs bytes the transport
// does not have yet, moving bytes both ways as it goes.
int Session::State::drive(const std::function<int()> &operation)
{
    for (;;) {
        // Cleared before each call so that failureStatus reads only this call's errors.
        ERR_clear_error();
        const int result = operation();
        const int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), result);
        // Output is pushed after every call, success included, because a handshake step can
        // produce a flight to send. A dead transport wins over the call's own result.
        if (pushOutput() == StatusClosedAbort)
            return StatusClosedAbort;
        switch (error) {
        case SSL_ERROR_NONE:
            return StatusSuccess;
        // Fetches more input and retries. When the transport has nothing, its status, such as
        // StatusWouldBlock, goes back to the caller, who calls again later.
        case SSL_ERROR_WANT_READ: {
            const int status = pullInput();
            if (status != StatusSuccess)
                return status;
            continue;
        }
        case SSL_ERROR_WANT_WRITE:
            return StatusWouldBlock;
        // The peer sent close_notify.
        case SSL_ERROR_ZERO_RETURN:
            return StatusClosedGraceful;
        case SSL_ERROR_SYSCALL:
            failure = QStringLiteral("the transport ended");
            return StatusClosedAbort;
        default:
            return failureStatus();
        }
    }
}

int Session::State::failureStatus()
{
    // Uses the last error queued by the failed call. An error from outside the SSL library reports
    // StatusCrypto, and an empty queue reports StatusProtocol.
    const unsigned long error = ERR_peek_last_error();
    char text[256] = {};
    ERR_error_string_n(error, text, sizeof text);
    failure = QString::fromLatin1(text);
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return error == 0 ? StatusProtocol : StatusCrypto;
    const int reason = ERR_GET_REASON(error);
    // A failed certificate check is described by the chain's verification result instead of the
    // generic reason, and that result's text replaces the failure text.
    if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        const long result = SSL_get_verify_result(ssl.get());
        failure = QString::fromLatin1(X509_verify_cert_error_string(result));
        return statusForVerifyResult(result);
    }
    return statusForReason(reason);
}

namespace {

using Step = bool (*)(Session::State &);

bool newContext(Session::State &state)
{
    // The TLS 1.2 floor applies to every session; setCiphers can only raise it.
    state.context.reset(SSL_CTX_new(TLS_method()));
    if (!state.context || !SSL_CTX_set_min_proto_version(state.context.get(), TLS1_2_VERSION))
        return false;
    state.ssl.reset(SSL_new(state.context.get()));
    if (!state.ssl)
        return false;
    state.input = BIO_new(BIO_s_mem());
    state.output = BIO_new(BIO_s_mem());
    // An empty input BIO then reads as "retry" rather than end of stream, so OpenSSL asks for more
    // input instead of taking the peer as gone.
    BIO_set_mem_eof_return(state.input, -1);
    // From here on, ssl owns both BIOs, which is why State keeps them as raw pointers.
    SSL_set_bio(state.ssl.get(), state.input, state.output);
    // Must be set before any handshake, since verifyCallback looks up the State through this slot.
    SSL_set_ex_data(state.ssl.get(), sessionIndex(), &state);
    // Sets the role, so that SSL_do_handshake knows whether to send the first message or wait for
    // it.
    if (state.settings.isServer)
        SSL_set_accept_state(state.ssl.get());
    else
        SSL_set_connect_state(state.ssl.get());
    return true;
}

bool setPeerName(Session::State &state)
{
    const Settings &settings = state.settings;
    if (settings.isServer)
        return true;
    // With no name, no SNI is sent and no host check is made; only a warning is logged.
    if (settings.peerName.isEmpty()) {
        if (settings.validatesCertificateChain)
            warn(QStringLiteral("no peer name is set, so the peer's host name is not checked"));
        return true;
    }
    const QByteArray name = settings.peerName.toUtf8();
    // A name with an embedded zero would be cut short by the C string calls below, so it is
    // refused instead of being checked as a shorter name.
    if (name.contains('\0'))
        return false;
    const bool isAddress = isNumericAddress(name);
    // SNI carries host names only, so a numeric address is not sent.
    if (!isAddress && !SSL_set_tlsext_host_name(state.ssl.get(), name.constData()))
        return false;
    // SNI is still sent, but no host check is set up.
    if (settings.allowsAnyHostName) {
        warn(QStringLiteral("a certificate issued for any host is accepted for %1").arg(settings.peerName));
        return true;
    }
    X509_VERIFY_PARAM *parameters = SSL_get0_param(state.ssl.get());
    // An address is matched against the certificate's IP entries, and a name against its DNS
    // names.
    return isAddress ? X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) == 1
                     : SSL_set1_host(state.ssl.get(), name.constData()) == 1;
}

// The relaxations cannot fail; each one asked for is logged.
bool setVerification(Session::State &state)
{
    const Settings &settings = state.settings;
    if (settings.isServer)
        return true;
    const QString peer = settings.peerName.isEmpty() ? QStringLiteral("the peer") : settings.peerName;
    if (!settings.validatesCertificateChain)
        warn(QStringLiteral("the certificate chain of %1 is not validated").arg(peer));
    if (settings.allowsAnyRoot)
        warn(QStringLiteral("any root certificate is accepted for %1").arg(peer));
    if (settings.allowsExpiredRoots)
        warn(QStringLiteral("expired root certificates are accepted for %1").arg(peer));
    if (settings.allowsExpiredCertificates)
        warn(QStringLiteral("expired certificates are accepted for %1").arg(peer));
    // Peer verification is asked for even with validation off, so every failure passes through
    // verifyCallback and tolerates decides it.
    SSL_set_verify(state.ssl.get(), SSL_VERIFY_PEER, verifyCallback);
    return true;
}

bool setAnchors(Session::State &state)
{
    const Settings &settings = state.settings;
    if (settings.isServer)
        return true;
    // With anchorsOnly the system's trust store is left out and only the given anchors are
    // trusted.
    if (!settings.anchorsOnly && !SSL_CTX_set_default_verify_paths(state.context.get()))
        return false;
    X509_STORE *store = SSL_CTX_get_cert_store(state.context.get());
    // Each anchor blob may hold several PEM certificates or one DER certificate; a blob holding
    // none fails the step.
    for (const QByteArray &anchor : settings.anchorCertificates) {
        std::vector<X509Ptr> certificates = readCertificates(anchor);
        if (certificates.empty())
            return false;
        for (const X509Ptr &certificate : certificates)
            if (!X509_STORE_add_cert(store, certificate.get()))
                return false;
    }
    return true;
}

bool setCertificate(Session::State &state)
{
    const Settings &settings = state.settings;
    // This settings flag fails the step before anything is read.
    if (settings.certificatesMalformed)
        return false;
    if (!settings.identity)
        return true;
    // The first certificate is the session's own and is paired with the key; SSL_check_private_key
    // refuses a key that does not belong to it.
    std::vector<X509Ptr> certificates = readCertificates(settings.identity->certificate);
    KeyPtr key = readPrivateKey(settings.identity->privateKey);
    if (certificates.empty() || !key)
        return false;
    SSL *ssl = state.ssl.get();
    if (SSL_use_certificate(ssl, certificates.front().get()) != 1 || SSL_use_PrivateKey(ssl, key.get()) != 1
        || SSL_check_private_key(ssl) != 1)
        return false;
    // The rest of the identity's certificates, then every chain blob, are sent as the chain.
    // SSL_add1_chain_cert takes its own reference, so the local copies still free theirs.
    for (size_t index = 1; index < certificates.size(); ++index)
        if (!SSL_add1_chain_cert(ssl, certificates[index].get()))
            return false;
    for (const QByteArray &extra : settings.chainCertificates) {
        std::vector<X509Ptr> chain = readCertificates(extra);
        if (chain.empty())
            return false;
        for (const X509Ptr &certificate : chain)
            if (!SSL_add1_chain_cert(ssl, certificate.get()))
                return false;
    }
    return true;
}

// The library offers nothing older than TLS 1.2: the old levels are refused
// rather than quietly raised.
bool setLevel(Session::State &state)
{
    const QString &level = state.settings.level;
    // Only these three levels are refused. Any other value passes, and the TLS 1.2 floor from
    // newContext applies.
    const bool refused = level == QLatin1String(levels::sslV2) || level == QLatin1String(levels::sslV3)
        || level == QLatin1String(levels::tlsV1);
    if (refused)
        platform::log(logTag, LogError, QStringLiteral("The level %1 is refused: it is no longer safe").arg(level));
    return !refused;
}

bool setCiphers(Session::State &state)
{
    if (!state.settings.cipherSuites)
        return true;
    SSL *ssl = state.ssl.get();
    QByteArrayList older;
    QByteArrayList tls13;
    for (quint16 suite : *state.settings.cipherSuites) {
        // Each suite is given as its two-byte code and looked up by OpenSSL; codes it does not
        // know are skipped.
        const unsigned char bytes[2] = {static_cast<unsigned char>(suite >> 8), static_cast<unsigned char>(suite)};
        const SSL_CIPHER *cipher = SSL_CIPHER_find(ssl, bytes);
        if (!cipher)
            continue;
        const QByteArray name(SSL_CIPHER_get_name(cipher));
        // Suites of TLS 1.3 are set apart from the older ones, all 0x13xx.
        ((suite >> 8) == 0x13 ? tls13 : older).append(name);
    }
    // A list with no known suite fails instead of falling back to the defaults.
    if (older.isEmpty() && tls13.isEmpty())
        return false;
    // With only TLS 1.3 suites, the older versions are shut off. With only older suites, TLS 1.3
    // is shut off, since its suites are configured apart.
    if (older.isEmpty())
        return SSL_set_min_proto_version(ssl, TLS1_3_VERSION) && SSL_set_ciphersuites(ssl, tls13.join(':'));
    if (tls13.isEmpty())
        return SSL_set_max_proto_version(ssl, TLS1_2_VERSION) && SSL_set_cipher_list(ssl, older.join(':'));
    return SSL_set_cipher_list(ssl, older.join(':')) && SSL_set_ciphersuites(ssl, tls13.join(':'));
}

bool setDiffieHellman(Session::State &state)
{
    if (state.settings.diffieHellmanParameters.isEmpty())
        return true;
    KeyPtr parameters = readParameters(state.settings.diffieHellmanParameters);
    // On success the ssl takes ownership of the parameters, so the smart pointer releases them; on
    // failure the smart pointer still frees them.
    if (!parameters || !SSL_set0_tmp_dh_pkey(state.ssl.get(), parameters.get()))
        return false;
    parameters.release();
    return true;
}

// A setup step, and the text that create reports and logs when the step fails.
struct NamedStep {
    Step step;
    const char *failureText;
};

// In the order the settings are applied; the first failure names its step.
constexpr NamedStep setupSteps[] = {
    {newContext, "Error in SSLNewContext"},
    {setPeerName, "Error in SSLSetPeerDomainName"},
    {setVerification, "Error in SSLSetEnableCertVerify"},
    {setAnchors, "Error in SSLSetTrustedRoots"},
    {setCertificate, "Error in SSLSetCertificate"},
    {setLevel, "Error in SSLSetProtocolVersionEnabled"},
    {setCiphers, "Error in SSLSetEnabledCiphers"},
    {setDiffieHellman, "Error in SSLSetDiffieHellmanParams"},
};

int receiveFrom(int descriptor, char *buffer, size_t *length)
{
    // Maps recv onto the statuses. A full buffer is success, and a short read is StatusWouldBlock
    // with the bytes counted. 0, the peer's close, is StatusClosedAbort, and EINTR retries.
    const size_t wanted = *length;
    *length = 0;
    for (;;) {
        const ssize_t received = ::recv(descriptor, buffer, wanted, 0);
        if (received > 0) {
            *length = static_cast<size_t>(received);
            return *length == wanted ? StatusSuccess : StatusWouldBlock;
        }
        if (received == 0)
            return StatusClosedAbort;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? StatusWouldBlock : StatusClosedAbort;
    }
}

int sendTo(int descriptor, const char *data, size_t *length)
{
    const size_t wanted = *length;
    *length = 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, reported as
        // StatusClosedAbort, instead of a SIGPIPE. A short send reports StatusWouldBlock with the
        // count set, and pushOutput keeps the rest.
        const ssize_t sent = ::send(descriptor, data, wanted, MSG_NOSIGNAL);
        if (sent >= 0) {
            *length = static_cast<size_t>(sent);
            return *length == wanted ? StatusSuccess : StatusWouldBlock;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? StatusWouldBlock : StatusClosedAbort;
    }
}

} // namespace

Session::Session(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

Session::~Session() = default;

std::unique_ptr<Session> Session::create(const Settings &settings, QString *error)
{
    // State is made on the heap before any step runs, so the address that newContext stores in the
    // ex-data slot stays valid once the State is moved into the Session.
    auto state = std::make_unique<State>();
    state->settings = settings;
    for (const NamedStep &named : setupSteps) {
        if (!named.step(*state)) {
            *error = QString::fromLatin1(named.failureText);
            platform::log(logTag, LogError, *error);
            // OpenSSL keeps one error queue per thread; it is cleared so a failed setup leaves
            // nothing behind for the next call on this thread.
            ERR_clear_error();
            return nullptr;
        }
    }
    return std::unique_ptr<Session>(new Session(std::move(state)));
}

void Session::setIoFunctions(ReadFunction read, WriteFunction write)
{
    // May be called at any time; until it is, reads and writes report StatusWouldBlock.
    state_->readFunction = std::move(read);
    state_->writeFunction = std::move(write);
}

void Session::setDescriptor(int descriptor)
{
    // The descriptor is captured by value and never closed here. With a blocking descriptor, recv
    // and send wait instead of answering EAGAIN.
    setIoFunctions([descriptor](char *buffer, size_t *length) { return receiveFrom(descriptor, buffer, length); },
        [descriptor](const char *data, size_t *length) { return sendTo(descriptor, data, length); });
}

int Session::handshake()
{
    State &state = *state_;
    // A repeat call after StatusWouldBlock resumes the handshake; once the session is established,
    // later calls only push output.
    if (!state.established) {
        const int status = state.drive([&] { return SSL_do_handshake(state.ssl.get()); });
        if (status != StatusSuccess)
            return status;
        state.established = true;
    }
    // The last flight must have left before the handshake counts as done, or
    // a side that only reads afterwards would wait for ever.
    return state.pushOutput();
}

bool Session::isEstablished() const
{
    return state_->established;
}

int Session::read(void *buffer, size_t length, size_t *processed)
{
    State &state = *state_;
    *processed = 0;
    // Output left over from the handshake or an earlier write goes out first; a pending
    // StatusWouldBlock here does not stop the read.
    if (state.pushOutput() == StatusClosedAbort)
        return StatusClosedAbort;
    auto *bytes = static_cast<char *>(buffer);
    int status = StatusSuccess;
    // Reads until the buffer is full or a status other than success comes back. Example: with a
    // 100-byte buffer, 40 bytes followed by StatusWouldBlock returns 40 with success, and the next
    // call sees the StatusWouldBlock or a close.
    while (*processed < length && status == StatusSuccess) {
        size_t got = 0;
        status
            = state.drive([&] { return SSL_read_ex(state.ssl.get(), bytes + *processed, length - *processed, &got); });
        *processed += got;
    }
    return *processed > 0 ? StatusSuccess : status;
}

int Session::write(const void *data, size_t length, size_t *processed)
{
    State &state = *state_;
    *processed = 0;
    const int flushed = state.pushOutput();
    // No new data is taken while earlier output is still queued; a length of 0 only pushes the
    // queue.
    if (flushed != StatusSuccess || length == 0)
        return flushed;
    size_t taken = 0;
    const int status = state.drive([&] { return SSL_write_ex(state.ssl.get(), data, length, &taken); });
    if (status != StatusSuccess)
        return status;
    *processed = taken;
    // StatusWouldBlock with `processed` set means the bytes were taken and encrypted and only
    // their sending waits. They must not be written again; a later call pushes them.
    return state.outgoing.isEmpty() ? StatusSuccess : StatusWouldBlock;
}

size_t Session::bufferedReadSize() const
{
    // Decrypted bytes already held inside OpenSSL, which a read returns without touching the
    // transport.
    return static_cast<size_t>(SSL_pending(state_->ssl.get()));
}

size_t Session::pendingWriteSize() const
{
    return static_cast<size_t>(state_->outgoing.size() - state_->outgoingSent);
}

int Session::close()
{
    State &state = *state_;
    // close_notify is sent once, and only on an established session. SSL_shutdown's answer is
    // ignored, and the peer's reply is not awaited.
    if (state.established && !(SSL_get_shutdown(state.ssl.get()) & SSL_SENT_SHUTDOWN)) {
        ERR_clear_error();
        SSL_shutdown(state.ssl.get());
    }
    // Repeated calls push whatever is still queued, so StatusWouldBlock means call again.
    return state.pushOutput();
}

QString Session::failureReason() const
{
    return state_->failure;
}

QString Session::protocolVersion() const
{
    return QString::fromLatin1(SSL_get_version(state_->ssl.get()));
}

QString Session::cipherName() const
{
    return QString::fromLatin1(SSL_get_cipher_name(state_->ssl.get()));
}

} // namespace platform::tls

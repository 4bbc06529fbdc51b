#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform::tls {

// A certificate and its private key that one side presents to the other;
// each in PEM or DER form.
struct Identity {
    QByteArray certificate;
    QByteArray privateKey;

    // Reads both files; nullopt with `error` set when either cannot be read.
    static std::optional<Identity> fromFiles(const QString &certificatePath, const QString &keyPath, QString *error);
};

// Keys of a settings dictionary, as the stream and socket interfaces name them.
namespace keys {
inline constexpr auto isServer = "kCFStreamSSLIsServer";
inline constexpr auto peerName = "kCFStreamSSLPeerName";
inline constexpr auto allowsAnyRoot = "kCFStreamSSLAllowsAnyRoot";
inline constexpr auto allowsExpiredRoots = "kCFStreamSSLAllowsExpiredRoots";
inline constexpr auto validatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
inline constexpr auto allowsExpiredCertificates = "kCFStreamSSLAllowsExpiredCertificates";
// An array: an Identity first, then further certificates (data) of its chain.
inline constexpr auto certificates = "kCFStreamSSLCertificates";
inline constexpr auto level = "kCFStreamSSLLevel";
inline constexpr auto cipherSuites = "QWAsyncSocketSSLCipherSuites";
inline constexpr auto diffieHellmanParameters = "QWAsyncSocketSSLDiffieHellmanParameters";
// Certificates (data) trusted as roots besides the system's, or instead of
// them when "TLSAnchorsOnly" is true.
inline constexpr auto anchorCertificates = "TLSAnchorCertificates";
inline constexpr auto anchorsOnly = "TLSAnchorsOnly";
// Accepts a certificate issued for another host than the peer name.
inline constexpr auto allowsAnyHostName = "TLSAllowsAnyHostName";
} // namespace keys

// Protocol level texts for keys::level.
namespace levels {
inline constexpr auto sslV2 = "kCFStreamSocketSecurityLevelSSLv2";
inline constexpr auto sslV3 = "kCFStreamSocketSecurityLevelSSLv3";
inline constexpr auto tlsV1 = "kCFStreamSocketSecurityLevelTLSv1";
inline constexpr auto negotiated = "kCFStreamSocketSecurityLevelNegotiatedSSL";
} // namespace levels

// How one TLS session is set up. The defaults are the safe ones: the peer's
// chain is checked against the system's roots and its certificate against
// the peer name; every relaxation must be asked for and is logged.
struct Settings {
    bool isServer = false;
    QString peerName;
    bool allowsAnyRoot = false;
    bool allowsExpiredRoots = false;
    bool validatesCertificateChain = true;
    bool allowsExpiredCertificates = false;
    bool allowsAnyHostName = false;
    std::optional<Identity> identity;
    QList<QByteArray> chainCertificates;
    // Set when the certificates entry of a dictionary was not an identity
    // followed by certificates; the session then refuses to start.
    bool certificatesMalformed = false;
    QList<QByteArray> anchorCertificates;
    bool anchorsOnly = false;
    QString level;
    std::optional<QList<quint16>> cipherSuites;
    QByteArray diffieHellmanParameters;

    // Reads the keys above; values of the wrong type are ignored as if absent.
    static Settings fromDictionary(const QVariantMap &dictionary);
};

} // namespace platform::tls

Q_DECLARE_METATYPE(platform::tls::Identity)

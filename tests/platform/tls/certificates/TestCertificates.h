#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Certificates made on the spot for TLS tests: an authority, and leaf
// certificates for chosen names and periods, issued by it or by themselves.
namespace tlstest {

struct KeyPair {
    QByteArray certificate; // PEM
    QByteArray key; // PEM
};

struct CertificateRequest {
    QString commonName = QStringLiteral("localhost");
    QStringList dnsNames = {QStringLiteral("localhost")};
    QStringList addresses = {QStringLiteral("127.0.0.1")};
    // Validity, in seconds from now.
    qint64 validFrom = -3600;
    qint64 validUntil = 30 * 86400;
    bool isAuthority = false;
};

// Issued by `issuer`, or by itself when `issuer` is null.
KeyPair makeCertificate(const CertificateRequest &request, const KeyPair *issuer = nullptr);
KeyPair makeAuthority(const QString &name, qint64 validFrom = -3600, qint64 validUntil = 30 * 86400);

// Writes `bytes` to `path`; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace tlstest

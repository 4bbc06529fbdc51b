/*
 * Builds throwaway X.509 certificates and P-256 keys for TLS tests and returns both as PEM text in
 * a KeyPair. makeCertificate does the work: it makes a fresh key and certificate, takes a serial
 * from a process-wide counter, and sets the validity window relative to now. It then adds
 * extensions through addExtension and signs with either the issuer's key, read back from PEM, or
 * its own key when there is no issuer. The small helpers move data between OpenSSL objects and PEM
 * bytes through memory BIOs. makeAuthority is a preset for a self-signed authority, and writeFile
 * stores the PEM output on disk.
 */
#include "TestCertificates.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>

namespace tlstest {

namespace {

// Shared by every call, so certificates made in one test run get distinct serials starting at 1;
// being atomic, parallel callers never take the same number.
std::atomic<long> nextSerial {1};

// Copies a memory BIO's contents into a QByteArray and then frees the BIO, so callers hand over
// ownership and must not use the BIO afterwards.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, length);
    BIO_free(bio);
    return bytes;
}

QByteArray keyPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Written with no cipher and no passphrase, so readKey can parse it back without a password
    // callback.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio);
}

QByteArray certificatePem(X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    return bioBytes(bio);
}

EVP_PKEY *readKey(const QByteArray &pem)
{
    // Wraps the PEM bytes read-only; the BIO is freed before returning, while the parsed key
    // belongs to the caller.
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

X509 *readCertificate(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Giving issuer and subject to the context lets a value such as "hash" for the subject key
    // identifier be computed from the certificate's public key, which must already be set.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    // The -1 appends at the end; the certificate keeps its own copy, so the temporary extension is
    // freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

QByteArray alternativeNames(const CertificateRequest &request)
{
    QStringList names;
    for (const QString &name : request.dnsNames)
        names << QStringLiteral("DNS:") + name;
    for (const QString &address : request.addresses)
        names << QStringLiteral("IP:") + address;
    return names.join(QLatin1Char(',')).toLatin1();
}

} // namespace

KeyPair makeCertificate(const CertificateRequest &request, const KeyPair *issuer)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *certificate = X509_new();
    // Version value 2 is X.509 v3, which the extensions below need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), nextSerial++);
    // Both bounds are seconds from now: the defaults -3600 and 30 * 86400 make the certificate
    // valid from an hour ago for thirty days.
    X509_gmtime_adj(X509_getm_notBefore(certificate), request.validFrom);
    X509_gmtime_adj(X509_getm_notAfter(certificate), request.validUntil);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    const QByteArray commonName = request.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);

    // With no issuer the certificate signs itself, so issuer certificate and key alias the new
    // objects; only those read from the issuer's PEM are freed below.
    X509 *issuerCertificate = issuer ? readCertificate(issuer->certificate) : certificate;
    EVP_PKEY *issuerKey = issuer ? readKey(issuer->key) : key;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    if (request.isAuthority) {
        addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, issuerCertificate, NID_basic_constraints, "CA:FALSE");
        const QByteArray names = alternativeNames(request);
        if (!names.isEmpty())
            addExtension(certificate, issuerCertificate, NID_subject_alt_name, names);
    }
    addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
    // Signing comes last because every field set above is covered by the signature.
    X509_sign(certificate, issuerKey, EVP_sha256());

    KeyPair pair {certificatePem(certificate), keyPem(key)};
    if (issuer) {
        X509_free(issuerCertificate);
        EVP_PKEY_free(issuerKey);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pair;
}

KeyPair makeAuthority(const QString &name, qint64 validFrom, qint64 validUntil)
{
    CertificateRequest request;
    request.commonName = name;
    request.dnsNames.clear();
    request.addresses.clear();
    request.validFrom = validFrom;
    request.validUntil = validUntil;
    // Takes the authority branch: CA:TRUE with keyCertSign and cRLSign and no alternative names;
    // no issuer is passed, so the result is self-signed.
    request.isAuthority = true;
    return makeCertificate(request);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate replaces any older contents; a short write counts as failure, just as a failed open
    // does.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace tlstest

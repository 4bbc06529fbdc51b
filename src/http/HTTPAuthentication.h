#pragma once

#include "http/HTTPReadStream.h"
#include "http/QWCredentials.h"
#include "http/QWError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The answer to one authentication challenge of a server (401) or a proxy
// (407): picks the strongest scheme offered (NTLM, then Digest, then Basic)
// and writes the matching Authorization header for given credentials.
class HTTPAuthentication {
public:
    static std::shared_ptr<HTTPAuthentication> fromResponse(const HTTPResponseHead &head, bool proxy);

    QString method() const { return method_; }
    QString realm() const { return realm_; }
    bool requiresAccountDomain() const { return method_ == QLatin1String("NTLM"); }
    bool requiresUserNameAndPassword() const { return true; }
    // Still worth answering; after credentials were refused, false with a
    // bad-password error.
    bool isValid(QWErrorPtr *error) const;
    // A later challenge of the same exchange: the second leg of NTLM, a
    // stale Digest nonce, or the refusal of what was sent.
    void updateFromResponse(const HTTPResponseHead &head);
    // Sets the Authorization field of the message, or for a proxy its
    // Proxy-Authorization among the fields for the proxy alone.
    bool apply(const QWCredentials &credentials, HTTPRequestMessage &message);

    // For tests: the client nonce and NTLM client challenge and time, instead of random ones.
    static void setClientNonceForTesting(std::function<QByteArray()> nonce);

    // The building blocks, open for the published test vectors.
    static QByteArray digestResponse(const QString &algorithm, const QString &username, const QString &realm,
        const QString &password, const QString &method, const QString &uri, const QString &nonce, const QString &nc,
        const QString &cnonce, const QString &qop);
    static QByteArray ntowfv2(const QString &username, const QString &domain, const QString &password);
    static QByteArray ntProofString(
        const QByteArray &ntowfv2, const QByteArray &serverChallenge, const QByteArray &clientBlob);
    static QByteArray ntlmClientBlob(
        const QByteArray &timestamp, const QByteArray &clientChallenge, const QByteArray &targetInfo);
    static QByteArray lmv2Response(
        const QByteArray &ntowfv2, const QByteArray &serverChallenge, const QByteArray &clientChallenge);

private:
    QByteArray basicValue(const QWCredentials &credentials) const;
    QByteArray digestValue(const QWCredentials &credentials, const HTTPRequestMessage &message);
    QByteArray ntlmValue(const QWCredentials &credentials);
    void readChallenge(const QString &challenge);

    bool proxy_ = false;
    QString method_;
    QString realm_;
    QHash<QString, QString> parameters_;
    QByteArray ntlmChallenge_; // the server's type-2 message
    int nonceCount_ = 0;
    int applied_ = 0;
    bool refused_ = false;
};

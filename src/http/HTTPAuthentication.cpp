/*
 * Parses 401 and 407 challenges and builds Basic, Digest or NTLM credential headers. fromResponse
 * splits the challenge header into per-scheme challenges, picks one and stores its parameters or
 * NTLM blob. apply then writes the header, and updateFromResponse reads the next challenge to tell
 * a further leg or a fresh nonce from a refusal, which isValid reports. A process-wide source
 * under a mutex can replace the random bytes.
 */
#include "http/HTTPAuthentication.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

#include <mutex>

namespace {

struct Challenge {
    QString scheme;
    QString text; // everything after the scheme
};

std::mutex nonceMutex;
std::function<QByteArray()> &nonceSource()
{
    static std::function<QByteArray()> source;
    return source;
}

QByteArray randomBytes(int count)
{
    {
        std::lock_guard lock(nonceMutex);
        if (nonceSource())
            return nonceSource()().left(count);
    }
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Splits at commas outside quotes.
QStringList splitOutsideQuotes(const QString &text)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes a backslash and the character after it are kept together, so an escaped
        // quote does not end the quoted run; parametersOf later unescapes the pair.
        if (c == QLatin1Char('\\') && quoted && i + 1 < text.size()) {
            piece += c;
            piece += text[++i];
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        // Example: realm="a,b", nonce="x" splits into realm="a,b" and nonce="x", because the comma
        // inside quotes does not split.
        if (c == QLatin1Char(',') && !quoted) {
            pieces << piece.trimmed();
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece.trimmed();
    return pieces;
}

// One header value may hold several challenges; a piece that begins with a
// bare token begins a new one.
QList<Challenge> challengesOf(const QWHeaders &headers, const QString &field)
{
    QList<Challenge> found;
    for (const QString &value : headers.values(field))
        for (const QString &piece : splitOutsideQuotes(value)) {
            if (piece.isEmpty())
                continue;
            const qsizetype space = piece.indexOf(QLatin1Char(' '));
            const QString first = space < 0 ? piece : piece.left(space);
            // Example: Basic realm="x", Digest realm="y", nonce="z" gives Basic with realm="x" and
            // Digest with realm="y", nonce="z". The last piece is joined back because its first
            // word holds '='; such a piece before any scheme name is dropped.
            if (!first.contains(QLatin1Char('='))) {
                found.append({first, space < 0 ? QString() : piece.mid(space + 1).trimmed()});
            } else if (!found.isEmpty()) {
                found.last().text += QStringLiteral(", ") + piece;
            }
        }
    return found;
}

QHash<QString, QString> parametersOf(const QString &text)
{
    QHash<QString, QString> parameters;
    for (const QString &piece : splitOutsideQuotes(text)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        QString value = piece.mid(equals + 1).trimmed();
        // Quoted values lose their quotes and their escapes; an unquoted value is kept as written.
        if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')) && value.size() >= 2) {
            value = value.mid(1, value.size() - 2);
            value.replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        }
        // Names are lower-cased so look-ups such as "realm" ignore case; a repeated name keeps its
        // last value.
        parameters.insert(piece.left(equals).trimmed().toLower(), value);
    }
    return parameters;
}

QString originForm(const QUrl &url)
{
    QString uri = url.path(QUrl::FullyEncoded);
    if (uri.isEmpty())
        uri = QStringLiteral("/");
    if (url.hasQuery())
        uri += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return uri;
}

QString tunnelAuthority(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(url.port(443));
}

QByteArray hexHash(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(bytes, algorithm).toHex();
}

QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        // Each 16-bit code unit is written low byte first; characters outside the BMP come out as
        // their two surrogates.
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

QByteArray hmacMd5(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Md5);
}

QByteArray quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: a"b becomes "a\"b".
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

void appendLE16(QByteArray &bytes, quint16 value)
{
    bytes += char(value & 0xff);
    bytes += char(value >> 8);
}

void appendLE32(QByteArray &bytes, quint32 value)
{
    appendLE16(bytes, quint16(value & 0xffff));
    appendLE16(bytes, quint16(value >> 16));
}

// The same flags go out in both the type-1 and the type-3 message.
constexpr quint32 ntlmFlags
    = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000 | 0x20000000 | 0x80000000;

QByteArray ntlmNegotiate()
{
    QByteArray message("NTLMSSP\0", 8);
    appendLE32(message, 1);
    appendLE32(message, ntlmFlags);
    message += QByteArray(16, '\0'); // no domain, no workstation
    return message;
}

// A (length, offset) field of a type-2 message, checked against its size.
QByteArray securityBuffer(const QByteArray &message, int at)
{
    // Each buffer is eight bytes: a 16-bit length, a second 16-bit field that is skipped, then the
    // 32-bit offset.
    if (message.size() < at + 8)
        return {};
    const quint16 length = qFromLittleEndian<quint16>(message.constData() + at);
    const quint32 offset = qFromLittleEndian<quint32>(message.constData() + at + 4);
    // The sum is taken in 64 bits so a large offset cannot wrap past the check; a buffer reaching
    // beyond the message gives empty.
    if (quint64(offset) + length > quint64(message.size()))
        return {};
    return message.mid(offset, length);
}

// The server's time stamp from the target information, if it gave one.
QByteArray timestampOf(const QByteArray &targetInfo)
{
    // Walks id, length, value entries. An id of 0 or an entry that overruns the data ends the
    // walk, and the entry with id 7 and eight bytes is taken as the time stamp.
    for (int at = 0; at + 4 <= targetInfo.size();) {
        const quint16 id = qFromLittleEndian<quint16>(targetInfo.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(targetInfo.constData() + at + 2);
        if (id == 0 || at + 4 + length > targetInfo.size())
            break;
        if (id == 7 && length == 8)
            return targetInfo.mid(at + 4, 8);
        at += 4 + length;
    }
    QByteArray now;
    // Without one, the current milliseconds plus the fixed offset, times 10000, are written as
    // eight bytes, low half first.
    const quint64 filetime = quint64(QDateTime::currentMSecsSinceEpoch() + 11644473600000LL) * 10000ULL;
    appendLE32(now, quint32(filetime & 0xffffffff));
    appendLE32(now, quint32(filetime >> 32));
    return now;
}

} // namespace

std::shared_ptr<HTTPAuthentication> HTTPAuthentication::fromResponse(const HTTPResponseHead &head, bool proxy)
{
    const QList<Challenge> challenges
        = challengesOf(head.headers, proxy ? QStringLiteral("Proxy-Authenticate") : QStringLiteral("WWW-Authenticate"));
    // Schemes are the outer loop, so NTLM wins over Digest and Basic whatever order the server
    // lists them in. Names match without regard to case, and the first matching challenge is used.
    for (const char *scheme : {"NTLM", "Digest", "Basic"})
        for (const Challenge &challenge : challenges)
            if (challenge.scheme.compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0) {
                auto made = std::make_shared<HTTPAuthentication>();
                made->proxy_ = proxy;
                made->method_ = QString::fromLatin1(scheme);
                made->readChallenge(challenge.text);
                return made;
            }
    return nullptr;
}

void HTTPAuthentication::readChallenge(const QString &text)
{
    if (method_ == QLatin1String("NTLM")) {
        // The text is the base64 type-2 message; a bare "NTLM" leaves it empty, which marks the
        // first leg.
        ntlmChallenge_ = QByteArray::fromBase64(text.trimmed().toLatin1());
        return;
    }
    parameters_ = parametersOf(text);
    realm_ = parameters_.value(QStringLiteral("realm"));
}

bool HTTPAuthentication::isValid(QWErrorPtr *error) const
{
    if (!refused_)
        return true;
    if (error)
        *error = makeError(
            QStringLiteral("QWHTTPAuthenticationErrorDomain"), -1002, QStringLiteral("The credentials were refused"));
    return false;
}

void HTTPAuthentication::updateFromResponse(const HTTPResponseHead &head)
{
    auto fresh = fromResponse(head, proxy_);
    if (!fresh || fresh->method_ != method_) {
        // A response without the same scheme is a refusal only once something has been sent;
        // before that it changes nothing.
        refused_ = applied_ > 0;
        return;
    }
    if (method_ == QLatin1String("NTLM")) {
        // The second leg carries the server's challenge; a bare "NTLM" after it is a refusal.
        refused_ = applied_ > 0 && (fresh->ntlmChallenge_.isEmpty() || !ntlmChallenge_.isEmpty());
        ntlmChallenge_ = fresh->ntlmChallenge_;
        return;
    }
    const bool stale
        = fresh->parameters_.value(QStringLiteral("stale")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // A stale nonce is not a refusal; any other repeated Digest challenge after sending is.
    refused_ = applied_ > 0 && !stale;
    parameters_ = fresh->parameters_;
    realm_ = fresh->realm_;
    // The new nonce restarts the count, so the next answer sends 00000001.
    nonceCount_ = 0;
}

bool HTTPAuthentication::apply(const QWCredentials &credentials, HTTPRequestMessage &message)
{
    QByteArray value;
    if (method_ == QLatin1String("Basic"))
        value = basicValue(credentials);
    else if (method_ == QLatin1String("Digest"))
        value = digestValue(credentials, message);
    else
        value = ntlmValue(credentials);
    // An empty value comes from an unusable challenge or algorithm. It sets no header and does not
    // count as sent, so updateFromResponse will not call a later challenge a refusal on its
    // account.
    if (value.isEmpty())
        return false;
    ++applied_;
    if (proxy_)
        message.proxyHeaders.set(QStringLiteral("Proxy-Authorization"), QString::fromLatin1(value));
    else
        message.headers.set(QStringLiteral("Authorization"), QString::fromLatin1(value));
    return true;
}

QByteArray HTTPAuthentication::basicValue(const QWCredentials &credentials) const
{
    return "Basic " + (credentials.username + QLatin1Char(':') + credentials.password).toUtf8().toBase64();
}

QByteArray HTTPAuthentication::digestValue(const QWCredentials &credentials, const HTTPRequestMessage &message)
{
    const QString nonce = parameters_.value(QStringLiteral("nonce"));
    if (nonce.isEmpty())
        return {};
    QString algorithm = parameters_.value(QStringLiteral("algorithm"), QStringLiteral("MD5"));
    const QStringList qops = parameters_.value(QStringLiteral("qop")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // qop is a comma-separated list, and "auth" counts only as a whole trimmed entry, so
    // "auth-int" alone does not match.
    const bool auth
        = std::any_of(qops.begin(), qops.end(), [](const QString &q) { return q.trimmed() == QLatin1String("auth"); });
    if (!qops.isEmpty() && !auth)
        return {}; // only "auth" protection is offered here
    // A proxy asked on the way to an https server answers the CONNECT.
    const bool tunnel = proxy_ && message.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString method = tunnel ? QStringLiteral("CONNECT") : message.method;
    const QString uri = tunnel ? tunnelAuthority(message.url) : originForm(message.url);
    // Eight lower-case hex digits, incremented on each answer to the same nonce: the first is
    // 00000001, the tenth 0000000a.
    const QString nc = QStringLiteral("%1").arg(++nonceCount_, 8, 16, QLatin1Char('0'));
    const QString cnonce = QString::fromLatin1(randomBytes(16).toHex());
    const QString qop = auth ? QStringLiteral("auth") : QString();
    const QByteArray response = digestResponse(
        algorithm, credentials.username, realm_, credentials.password, method, uri, nonce, nc, cnonce, qop);
    if (response.isEmpty())
        return {};
    QByteArray value = "Digest username=" + quoted(credentials.username) + ", realm=" + quoted(realm_) + ", nonce="
        + quoted(nonce) + ", uri=" + quoted(uri) + ", response=\"" + response + "\", algorithm=" + algorithm.toLatin1();
    if (!qop.isEmpty())
        value += ", qop=auth, nc=" + nc.toLatin1() + ", cnonce=" + quoted(cnonce);
    if (parameters_.contains(QStringLiteral("opaque")))
        value += ", opaque=" + quoted(parameters_.value(QStringLiteral("opaque")));
    return value;
}

QByteArray HTTPAuthentication::digestResponse(const QString &algorithm, const QString &username, const QString &realm,
    const QString &password, const QString &method, const QString &uri, const QString &nonce, const QString &nc,
    const QString &cnonce, const QString &qop)
{
    // The name is matched without case, and a -SESS suffix selects the session variant:
    // "sha-256-sess" becomes base SHA-256 with session on. Any other base gives empty.
    const QString name = algorithm.toUpper();
    const bool session = name.endsWith(QLatin1String("-SESS"));
    const QString base = session ? name.chopped(5) : name;
    QCryptographicHash::Algorithm hash;
    if (base == QLatin1String("MD5"))
        hash = QCryptographicHash::Md5;
    else if (base == QLatin1String("SHA-256"))
        hash = QCryptographicHash::Sha256;
    else
        return {};
    QByteArray ha1 = hexHash((username + QLatin1Char(':') + realm + QLatin1Char(':') + password).toUtf8(), hash);
    if (session)
        ha1 = hexHash(ha1 + ':' + nonce.toUtf8() + ':' + cnonce.toUtf8(), hash);
    const QByteArray ha2 = hexHash((method + QLatin1Char(':') + uri).toUtf8(), hash);
    // Without qop the response covers HA1, nonce and HA2 only; with it, nc, cnonce and qop go
    // between them, in that order.
    if (qop.isEmpty())
        return hexHash(ha1 + ':' + nonce.toUtf8() + ':' + ha2, hash);
    return hexHash(
        ha1 + ':' + nonce.toUtf8() + ':' + nc.toUtf8() + ':' + cnonce.toUtf8() + ':' + qop.toUtf8() + ':' + ha2, hash);
}

QByteArray HTTPAuthentication::ntowfv2(const QString &username, const QString &domain, const QString &password)
{
    // MD4 of the UTF-16LE password is the key; the HMAC message is the upper-cased user name
    // followed by the domain as given.
    const QByteArray ntHash = QCryptographicHash::hash(utf16le(password), QCryptographicHash::Md4);
    return hmacMd5(ntHash, utf16le(username.toUpper() + domain));
}

QByteArray HTTPAuthentication::ntlmClientBlob(
    const QByteArray &timestamp, const QByteArray &clientChallenge, const QByteArray &targetInfo)
{
    // Layout: eight header bytes, the eight-byte time stamp, the client challenge, four zero
    // bytes, the target information, four zero bytes.
    return QByteArray("\x01\x01\0\0\0\0\0\0", 8) + timestamp + clientChallenge + QByteArray(4, '\0') + targetInfo
        + QByteArray(4, '\0');
}

QByteArray HTTPAuthentication::ntProofString(
    const QByteArray &key, const QByteArray &serverChallenge, const QByteArray &clientBlob)
{
    return hmacMd5(key, serverChallenge + clientBlob);
}

QByteArray HTTPAuthentication::lmv2Response(
    const QByteArray &key, const QByteArray &serverChallenge, const QByteArray &clientChallenge)
{
    // The 16-byte HMAC followed by the client challenge; with an eight-byte challenge the response
    // is 24 bytes.
    return hmacMd5(key, serverChallenge + clientChallenge) + clientChallenge;
}

QByteArray HTTPAuthentication::ntlmValue(const QWCredentials &credentials)
{
    // With no server challenge held this is the first leg, the type-1 message.
    if (ntlmChallenge_.isEmpty())
        return "NTLM " + ntlmNegotiate().toBase64();
    // A type-2 message must be at least 32 bytes, begin with the signature and carry type 2 at
    // byte 8. Anything else gives empty, so apply sends nothing.
    if (ntlmChallenge_.size() < 32 || !ntlmChallenge_.startsWith(QByteArray("NTLMSSP\0", 8))
        || qFromLittleEndian<quint32>(ntlmChallenge_.constData() + 8) != 2)
        return {};
    const QByteArray serverChallenge = ntlmChallenge_.mid(24, 8);
    // The target information buffer sits at 40; a message too short for it gives empty target
    // information rather than failing.
    const QByteArray targetInfo = securityBuffer(ntlmChallenge_, 40);
    const QByteArray clientChallenge = randomBytes(8);
    const QByteArray key = ntowfv2(credentials.username, credentials.domain, credentials.password);
    const QByteArray blob = ntlmClientBlob(timestampOf(targetInfo), clientChallenge, targetInfo);
    const QByteArray ntResponse = ntProofString(key, serverChallenge, blob) + blob;
    const QByteArray lmResponse = lmv2Response(key, serverChallenge, clientChallenge);
    const QByteArray domain = utf16le(credentials.domain);
    const QByteArray user = utf16le(credentials.username);
    const QByteArray workstation = utf16le(QStringLiteral("PAPERLOFT"));
    // Type 3: signature, type, six security buffers, flags; then the payload.
    QByteArray message("NTLMSSP\0", 8);
    appendLE32(message, 3);
    // 12 bytes of signature and type, six eight-byte buffers and four bytes of flags make 64, so
    // the payload starts right after the header.
    quint32 offset = 64;
    for (const QByteArray *field : {&lmResponse, &ntResponse, &domain, &user, &workstation}) {
        // Length and maximum length are both the field size. Each offset advances by the field
        // before it, so with a 24-byte LM response the NT response starts at 88; the payload must
        // follow this same order.
        appendLE16(message, quint16(field->size()));
        appendLE16(message, quint16(field->size()));
        appendLE32(message, offset);
        offset += quint32(field->size());
    }
    appendLE16(message, 0);
    appendLE16(message, 0);
    appendLE32(message, offset); // no session key
    appendLE32(message, ntlmFlags);
    message += lmResponse + ntResponse + domain + user + workstation;
    return "NTLM " + message.toBase64();
}

void HTTPAuthentication::setClientNonceForTesting(std::function<QByteArray()> nonce)
{
    std::lock_guard lock(nonceMutex);
    // An empty function restores the system generator; the same source feeds both the Digest
    // client nonce and the NTLM client challenge.
    nonceSource() = std::move(nonce);
}

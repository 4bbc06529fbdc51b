/*
 * Builds a Settings value from a key/value dictionary and an Identity from two files. Each helper
 * reads one entry and writes through a pointer into the Settings that fromDictionary returns. An
 * entry of the wrong type leaves the field's default in place. The certificates entry is the
 * exception: a bad shape there sets certificatesMalformed instead of being ignored.
 */
#include "platform/tls/TlsSettings.h"

#include <QFile>

namespace platform::tls {

namespace {

bool readWhole(const QString &path, QByteArray *contents, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *contents = file.readAll();
    return true;
}

void readBool(const QVariantMap &dictionary, const char *key, bool *value)
{
    const QVariant entry = dictionary.value(QString::fromLatin1(key));
    // Only a real Bool counts: a string such as "true" or a number leaves the default in place.
    if (entry.typeId() == QMetaType::Bool)
        *value = entry.toBool();
}

QList<QByteArray> dataList(const QVariantList &list, bool *malformed)
{
    QList<QByteArray> result;
    // Entries that are not data are left out and flag `malformed`, while the data entries around
    // them are still kept.
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QByteArray) {
            *malformed = true;
            continue;
        }
        result.append(entry.toByteArray());
    }
    return result;
}

void readCertificates(const QVariant &entry, Settings *settings)
{
    if (!entry.isValid())
        return;
    const QVariantList list = entry.toList();
    // An identity must come first, so an empty list or one whose first entry is data or a string
    // is malformed rather than absent.
    if (entry.typeId() != QMetaType::QVariantList || list.isEmpty() || !list.first().canConvert<Identity>()
        || list.first().userType() != qMetaTypeId<Identity>()) {
        settings->certificatesMalformed = true;
        return;
    }
    settings->identity = list.first().value<Identity>();
    // Chain certificates are the entries after the identity; a non-data one among them also marks
    // the settings malformed.
    settings->chainCertificates = dataList(list.mid(1), &settings->certificatesMalformed);
}

void readCipherSuites(const QVariant &entry, Settings *settings)
{
    if (entry.typeId() != QMetaType::QVariantList)
        return;
    QList<quint16> suites;
    // Each value goes through toUInt and is cast to 16 bits, so a value that does not convert
    // becomes suite 0.
    for (const QVariant &value : entry.toList())
        suites.append(static_cast<quint16>(value.toUInt()));
    // Even an empty list is stored, which differs from the absent (nullopt) case.
    settings->cipherSuites = suites;
}

} // namespace

// The key file is read only if the certificate file was read, so `error` names the first file that
// failed.
std::optional<Identity> Identity::fromFiles(const QString &certificatePath, const QString &keyPath, QString *error)
{
    Identity identity;
    if (!readWhole(certificatePath, &identity.certificate, error) || !readWhole(keyPath, &identity.privateKey, error))
        return std::nullopt;
    return identity;
}

Settings Settings::fromDictionary(const QVariantMap &dictionary)
{
    Settings settings;
    const auto value = [&](const char *key) { return dictionary.value(QString::fromLatin1(key)); };
    readBool(dictionary, keys::isServer, &settings.isServer);
    if (value(keys::peerName).typeId() == QMetaType::QString)
        settings.peerName = value(keys::peerName).toString();
    readBool(dictionary, keys::allowsAnyRoot, &settings.allowsAnyRoot);
    readBool(dictionary, keys::allowsExpiredRoots, &settings.allowsExpiredRoots);
    readBool(dictionary, keys::validatesCertificateChain, &settings.validatesCertificateChain);
    readBool(dictionary, keys::allowsExpiredCertificates, &settings.allowsExpiredCertificates);
    readBool(dictionary, keys::allowsAnyHostName, &settings.allowsAnyHostName);
    readCertificates(value(keys::certificates), &settings);
    if (value(keys::anchorCertificates).typeId() == QMetaType::QVariantList) {
        bool ignored = false;
        // Unlike the chain, a non-data anchor entry is dropped without marking anything malformed.
        settings.anchorCertificates = dataList(value(keys::anchorCertificates).toList(), &ignored);
    }
    readBool(dictionary, keys::anchorsOnly, &settings.anchorsOnly);
    if (value(keys::level).typeId() == QMetaType::QString)
        settings.level = value(keys::level).toString();
    readCipherSuites(value(keys::cipherSuites), &settings);
    if (value(keys::diffieHellmanParameters).typeId() == QMetaType::QByteArray)
        settings.diffieHellmanParameters = value(keys::diffieHellmanParameters).toByteArray();
    return settings;
}

} // namespace platform::tls

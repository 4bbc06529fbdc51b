/*
 * Derives a password's request value by hashing it twice with MD5, and wraps that value into the
 * fixed session-key format or takes it back out.
 */
#include "safebox/SafeBoxContentGenerate.h"

#include "safebox/SafeBoxKeys.h"
#include "support/MD5Generator.h"

namespace {

// Fixed and public: what protects the SafeBox is the image's own salted key
// derivation, not these.
const QString kRequestPrefix = QStringLiteral("SafeBox request value:");
const QString kRequestSuffix = QStringLiteral(":Paperloft 2");
const QString kKeyPrefix = QStringLiteral("SB");
const QString kKeySuffix = QStringLiteral(".key");
constexpr qsizetype kRequestValueLength = 32;

} // namespace

SafeBoxContentGenerate::SafeBoxContentGenerate(const QString &value)
    : sourceValue_(value)
{
}

QString SafeBoxContentGenerate::generate() const
{
    // The password is hashed, then its hex digest is hashed again between the fixed prefix and
    // suffix, so the same password always gives the same value.
    const QString inner = MD5Generator::createMD5ByString(sourceValue_);
    return MD5Generator::createMD5ByString(kRequestPrefix + inner + kRequestSuffix);
}

QVariantMap SafeBoxContentGenerate::generateD() const
{
    return {{safeboxkey::key, keyOfRequestValue(generate())}};
}

QString SafeBoxContentGenerate::keyOfRequestValue(const QString &requestValue)
{
    return kKeyPrefix + requestValue + kKeySuffix;
}

QString SafeBoxContentGenerate::requestValueOfKey(const QString &key)
{
    // Only the length decides: 2 + 32 + 4 = 38 characters pass, and the 32 characters after the
    // first two are returned.
    if (key.size() != kKeyPrefix.size() + kRequestValueLength + kKeySuffix.size())
        return {};
    return key.mid(kKeyPrefix.size(), kRequestValueLength);
}

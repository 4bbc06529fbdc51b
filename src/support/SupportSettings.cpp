#include "support/SupportSettings.h"

#include "platform/foundation/Paths.h"

#include <QDir>

namespace SupportSettings {

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
    return {{kLibraryPathKey, defaultLibraryPath()}};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

QString defaultLibraryPath()
{
    return QDir(platform::paths::documents()).filePath(QStringLiteral("Paperloft 2 Library"));
}

QString libraryPath()
{
    return defaults().stringForKey(kLibraryPathKey);
}

void setLibraryPath(const QString &path)
{
    defaults().setString(path, kLibraryPathKey);
}

QString crashReportAddress()
{
    return defaults().stringForKey(kCrashReportAddressKey);
}

void setCrashReportAddress(const QString &address)
{
    defaults().setString(address, kCrashReportAddressKey);
}

QString defaultMailClient()
{
    return defaults().stringForKey(kDefaultMailClientKey);
}

void setDefaultMailClient(const QString &identifier)
{
    defaults().setString(identifier, kDefaultMailClientKey);
}

QString publicAddressEchoURL()
{
    return defaults().stringForKey(kPublicAddressEchoURLKey);
}

void setPublicAddressEchoURL(const QString &url)
{
    defaults().setString(url, kPublicAddressEchoURLKey);
}

QString analyticsAccountCode()
{
    return defaults().stringForKey(kAnalyticsAccountCodeKey);
}

void setAnalyticsAccountCode(const QString &code)
{
    defaults().setString(code, kAnalyticsAccountCodeKey);
}

QString uniqueIdentifier()
{
    return defaults().stringForKey(kUniqueIdentifierKey);
}

void setUniqueIdentifier(const QString &identifier)
{
    defaults().setString(identifier, kUniqueIdentifierKey);
}

QVariantList appleLanguages()
{
    return defaults().arrayForKey(kAppleLanguagesKey);
}

void setAppleLanguages(const QVariantList &languages)
{
    defaults().setObject(languages, kAppleLanguagesKey);
}

} // namespace SupportSettings

/*
 * Reads and writes the support settings through the platform's settings store, each getter and
 * setter pair sharing one key from the header. Only the library path gets a registered default,
 * computed from the documents folder when registerDefaults runs. preferredLanguages builds on the
 * stored language list and falls back to the given locale.
 */
#include "support/SupportSettings.h"

#include "platform/foundation/Paths.h"

#include <QDir>

namespace SupportSettings {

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
    return platform::settings().stringForKey(kLibraryPathKey);
}

void setLibraryPath(const QString &path)
{
    platform::settings().setString(path, kLibraryPathKey);
}

QString crashReportAddress()
{
    return platform::settings().stringForKey(kCrashReportAddressKey);
}

QString defaultMailClient()
{
    return platform::settings().stringForKey(kDefaultMailClientKey);
}

void setDefaultMailClient(const QString &identifier)
{
    platform::settings().setString(identifier, kDefaultMailClientKey);
}

QString publicAddressEchoURL()
{
    return platform::settings().stringForKey(kPublicAddressEchoURLKey);
}

void setPublicAddressEchoURL(const QString &url)
{
    platform::settings().setString(url, kPublicAddressEchoURLKey);
}

QString analyticsAccountCode()
{
    return platform::settings().stringForKey(kAnalyticsAccountCodeKey);
}

void setAnalyticsAccountCode(const QString &code)
{
    platform::settings().setString(code, kAnalyticsAccountCodeKey);
}

QString uniqueIdentifier()
{
    return platform::settings().stringForKey(kUniqueIdentifierKey);
}

void setUniqueIdentifier(const QString &identifier)
{
    platform::settings().setString(identifier, kUniqueIdentifierKey);
}

QVariantList appleLanguages()
{
    return platform::settings().arrayForKey(kAppleLanguagesKey);
}

void setAppleLanguages(const QVariantList &languages)
{
    platform::settings().setObject(languages, kAppleLanguagesKey);
}

QStringList preferredLanguages(const QLocale &locale)
{
    QStringList languages;
    // Entries that are not text become empty strings through QVariant::toString, and they stay in
    // the list.
    for (const QVariant &language : appleLanguages())
        languages.append(language.toString());
    // Any stored entry wins and the locale is not consulted. An empty setting with the C locale
    // returns an empty list, so callers must handle having no language.
    if (!languages.isEmpty() || locale.language() == QLocale::C)
        return languages;
    // As the setting writes them: the language with its region, then alone.
    languages << locale.name().replace(QLatin1Char('_'), QLatin1Char('-'))
              << QLocale::languageToCode(locale.language());
    // For locale de_DE the list is "de-DE" then "de". For a locale whose name is the bare
    // language, such as "de", both entries are equal and only one is kept.
    languages.removeDuplicates();
    return languages;
}

} // namespace SupportSettings

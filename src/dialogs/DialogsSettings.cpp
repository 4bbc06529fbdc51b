/*
 * Typed getters and setters over the platform settings store, one pair per key of the header, plus
 * the defaults registered at start. The defaults are written as text, as the settings file holds
 * them, and are read back through the store's integer and bool readers.
 */
#include "dialogs/DialogsSettings.h"

namespace DialogsSettings {

platform::RegisteredDefaults registeredDefaults()
{
    return {
        {kRunningCountKey, QStringLiteral("0")},
        {kRatedKey, QStringLiteral("NO")},
        {kIsShowWelcomWindowKey, QStringLiteral("YES")},
    };
}

void registerDefaults()
{
    // Call at start before any getter, so that a fresh install reads a running count of 0, not
    // rated, and the welcome window shown.
    platform::registerDefaults(registeredDefaults());
}

QString iCloudHowToURL()
{
    // Only read here: no setter writes this key, and it has no registered default.
    return platform::settings().stringForKey(kICloudHowToURLKey);
}

qint64 runningCount()
{
    return platform::settings().integerForKey(kRunningCountKey);
}

void setRunningCount(qint64 count)
{
    platform::settings().setInteger(count, kRunningCountKey);
}

bool rated()
{
    return platform::settings().boolForKey(kRatedKey);
}

void setRated(bool rated)
{
    platform::settings().setBool(rated, kRatedKey);
}

bool isShowWelcomWindow()
{
    return platform::settings().boolForKey(kIsShowWelcomWindowKey);
}

void setIsShowWelcomWindow(bool show)
{
    platform::settings().setBool(show, kIsShowWelcomWindowKey);
}

QString welcomeURL()
{
    return platform::settings().stringForKey(kWelcomeURLKey);
}

void setWelcomeURL(const QString &url)
{
    platform::settings().setString(url, kWelcomeURLKey);
}

QString ratingPageURL()
{
    return platform::settings().stringForKey(kRatingPageURLKey);
}

void setRatingPageURL(const QString &url)
{
    platform::settings().setString(url, kRatingPageURLKey);
}

} // namespace DialogsSettings

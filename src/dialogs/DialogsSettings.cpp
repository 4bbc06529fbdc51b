#include "dialogs/DialogsSettings.h"

namespace DialogsSettings {

platform::RegisteredDefaults registeredDefaults()
{
    return {};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

QString iCloudHowToURL()
{
    return platform::settings().stringForKey(kICloudHowToURLKey);
}

void setICloudHowToURL(const QString &url)
{
    platform::settings().setString(url, kICloudHowToURLKey);
}

} // namespace DialogsSettings

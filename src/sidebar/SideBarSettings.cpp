#include "sidebar/SideBarSettings.h"

namespace SideBarSettings {

platform::RegisteredDefaults registeredDefaults()
{
    return {{kShowSideBarItemCountKey, QStringLiteral("YES")}};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

bool showSideBarItemCount()
{
    return platform::settings().boolForKey(kShowSideBarItemCountKey);
}

void setShowSideBarItemCount(bool show)
{
    platform::settings().setBool(show, kShowSideBarItemCountKey);
}

} // namespace SideBarSettings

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
    return platform::UserDefaults::standardUserDefaults().boolForKey(kShowSideBarItemCountKey);
}

void setShowSideBarItemCount(bool show)
{
    platform::UserDefaults::standardUserDefaults().setBool(show, kShowSideBarItemCountKey);
}

} // namespace SideBarSettings

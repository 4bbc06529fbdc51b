#include "controls/ControlsSettings.h"

namespace ControlsSettings {

platform::RegisteredDefaults registeredDefaults()
{
    return {{kMiniaturizeOnDoubleClickKey, true}};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

bool miniaturizeOnDoubleClick()
{
    return platform::UserDefaults::standardUserDefaults().boolForKey(kMiniaturizeOnDoubleClickKey);
}

void setMiniaturizeOnDoubleClick(bool miniaturize)
{
    platform::UserDefaults::standardUserDefaults().setBool(miniaturize, kMiniaturizeOnDoubleClickKey);
}

} // namespace ControlsSettings

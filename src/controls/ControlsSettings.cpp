/*
 * Registers true as the default of the title-bar double-click setting, and reads and writes that
 * setting under the same key through the platform's user settings.
 */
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
    return platform::settings().boolForKey(kMiniaturizeOnDoubleClickKey);
}

void setMiniaturizeOnDoubleClick(bool miniaturize)
{
    platform::settings().setBool(miniaturize, kMiniaturizeOnDoubleClickKey);
}

} // namespace ControlsSettings

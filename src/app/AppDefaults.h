#pragma once

#include "platform/foundation/UserDefaults.h"

// The settings every part of the program may read from its first read on:
// each module's registered defaults, registered once at start and never
// written to the settings file.
namespace AppDefaults {

// Every module's keys with their registered values, module by module from
// the lowest up, each in its own order.
platform::RegisteredDefaults registeredDefaults();
// Registers them with the standard settings.
void registerApplicationDefaults();

} // namespace AppDefaults

#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings the shared controls read: what a double click on a title bar
// does.
namespace ControlsSettings {

inline const QString kMiniaturizeOnDoubleClickKey = QStringLiteral("AppleMiniaturizeOnDoubleClick");

// The keys with the values registered at start.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// Whether a double click on a window's title bar minimises the window.
bool miniaturizeOnDoubleClick();
void setMiniaturizeOnDoubleClick(bool miniaturize);

} // namespace ControlsSettings

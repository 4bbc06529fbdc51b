#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of the side bars: whether the nodes show their count badges.
namespace SideBarSettings {

inline const QString kShowSideBarItemCountKey = QStringLiteral("Bool_ShowSideBarItemCount");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

bool showSideBarItemCount();
void setShowSideBarItemCount(bool show);

} // namespace SideBarSettings

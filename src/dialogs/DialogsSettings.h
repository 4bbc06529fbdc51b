#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of the dialogs and the preferences.
namespace DialogsSettings {

// The web page on setting up iCloud sources; unset, no button leads there.
inline const QString kICloudHowToURLKey = QStringLiteral("String_ICloudHowToURL");

platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

QString iCloudHowToURL();
void setICloudHowToURL(const QString &url);

} // namespace DialogsSettings

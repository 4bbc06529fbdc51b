#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of importing files: which document kinds are switched off and
// whether imported files are copied into the library.
namespace ImportSettings {

inline const QString kUnSupportKindIDSKey = QStringLiteral("String_UnSupportKindIDS");
inline const QString kCopyFilesToLibraryKey = QStringLiteral("Bool_CopyFilesToLibrary");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// The switched-off kinds' identifiers, separated by commas.
QString unSupportKindIDS();
void setUnSupportKindIDS(const QString &ids);

} // namespace ImportSettings

#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of the import road: whether a dropped folder's structure is
// asked about or kept, and whether the hint after an import shows.
namespace ImportingSettings {

inline const QString kKeepImportWindowAskKey = QStringLiteral("Bool_KeepImportWindowAsk");
inline const QString kHierarchicalFolderKey = QStringLiteral("Bool_HierarchicalFolder");
inline const QString kShowImportedHintKey = QStringLiteral("Bool_ShowImportedHint");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();

// Whether a drop with folders asks how to import them.
bool keepImportWindowAsk();
void setKeepImportWindowAsk(bool ask);
// The answer kept when the question is no longer asked: true keeps the
// folders' structure.
bool hierarchicalFolder();
void setHierarchicalFolder(bool hierarchical);
// Whether the hint window follows every import, not only one that left
// files out.
bool showImportedHint();
void setShowImportedHint(bool show);
// Whether the user asked for no hint after an import that left nothing out;
// a setting never answered is no such answer.
bool importedHintDeclined();

} // namespace ImportingSettings

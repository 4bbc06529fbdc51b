#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The settings of the document list: how the Recent node's documents and the
// flagged documents are filtered.
namespace DocumentsSettings {

inline const QString kDocumentRecentFilterTypeKey = QStringLiteral("Int_DocumentRecentFilterType");
inline const QString kDocumentFlagTypeKey = QStringLiteral("Int_DocumentFlagType");

// The keys with the values registered at start, as the settings file
// would hold them.
platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// 0: by recent activity; 1: by date last opened; 2: by date modified.
int documentRecentFilterType();
void setDocumentRecentFilterType(int type);

} // namespace DocumentsSettings

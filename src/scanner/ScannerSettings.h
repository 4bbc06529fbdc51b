#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QString>

// The scanner window's settings: the form its pages were last saved in.
namespace ScannerSettings {

inline const QString kSaveAsPDFKey = QStringLiteral("Bool_ScannerSaveAsPDF");

platform::RegisteredDefaults registeredDefaults();
void registerDefaults();

// Whether Save makes one PDF (else one PNG file per page).
bool saveAsPDF();
void setSaveAsPDF(bool pdf);

} // namespace ScannerSettings

/*
 * Keeps the scanner window's PDF-or-PNG choice in the platform settings, with PDF registered as
 * the default.
 */
#include "scanner/ScannerSettings.h"

namespace ScannerSettings {

platform::RegisteredDefaults registeredDefaults()
{
    return {{kSaveAsPDFKey, true}};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

bool saveAsPDF()
{
    return platform::settings().boolForKey(kSaveAsPDFKey);
}

void setSaveAsPDF(bool pdf)
{
    platform::settings().setBool(pdf, kSaveAsPDFKey);
}

} // namespace ScannerSettings

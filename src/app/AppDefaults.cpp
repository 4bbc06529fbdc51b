/*
 * Collects the registered defaults of every module into one list and registers that list with the
 * standard settings. The list is rebuilt on each call from a fixed table of module functions,
 * appended in table order. registerApplicationDefaults is registeredDefaults handed to
 * platform::registerDefaults.
 */
#include "app/AppDefaults.h"

#include "app/AppSettings.h"
#include "browserdata/BrowserSettings.h"
#include "controls/ControlsSettings.h"
#include "dialogs/DialogsSettings.h"
#include "documents/DocumentsSettings.h"
#include "import/ImportSettings.h"
#include "importing/ImportingSettings.h"
#include "scanner/ScannerSettings.h"
#include "sidebar/SideBarSettings.h"
#include "support/SupportSettings.h"

namespace AppDefaults {

platform::RegisteredDefaults registeredDefaults()
{
    using ModuleDefaults = platform::RegisteredDefaults (*)();
    // The table order is the append order: SupportSettings first, AppSettings last.
    static constexpr ModuleDefaults modules[] = {
        SupportSettings::registeredDefaults,
        ControlsSettings::registeredDefaults,
        ImportSettings::registeredDefaults,
        BrowserSettings::registeredDefaults,
        DocumentsSettings::registeredDefaults,
        SideBarSettings::registeredDefaults,
        ImportingSettings::registeredDefaults,
        DialogsSettings::registeredDefaults,
        ScannerSettings::registeredDefaults,
        AppSettings::registeredDefaults,
    };
    platform::RegisteredDefaults all;
    // Each module's list is appended whole, keeping its own order.
    for (const ModuleDefaults moduleDefaults : modules)
        all.append(moduleDefaults());
    return all;
}

void registerApplicationDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

} // namespace AppDefaults

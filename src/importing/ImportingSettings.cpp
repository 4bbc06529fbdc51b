/*
 * Reads and writes the import road's three boolean settings in the platform settings store.
 */
#include "importing/ImportingSettings.h"

namespace ImportingSettings {

platform::RegisteredDefaults registeredDefaults()
{
    // Only the ask setting gets a registered default, so asking stays on until the user turns it
    // off.
    return {{kKeepImportWindowAskKey, QStringLiteral("YES")}};
}

bool keepImportWindowAsk()
{
    return platform::settings().boolForKey(kKeepImportWindowAskKey);
}

void setKeepImportWindowAsk(bool ask)
{
    platform::settings().setBool(ask, kKeepImportWindowAskKey);
}

bool hierarchicalFolder()
{
    return platform::settings().boolForKey(kHierarchicalFolderKey);
}

void setHierarchicalFolder(bool hierarchical)
{
    platform::settings().setBool(hierarchical, kHierarchicalFolderKey);
}

bool showImportedHint()
{
    return platform::settings().boolForKey(kShowImportedHintKey);
}

void setShowImportedHint(bool show)
{
    platform::settings().setBool(show, kShowImportedHintKey);
}

bool importedHintDeclined()
{
    const QVariant answer = platform::settings().objectForKey(kShowImportedHintKey);
    // Only a stored value that reads false counts; an invalid variant, as for a setting never
    // answered, gives false.
    return answer.isValid() && !answer.toBool();
}

} // namespace ImportingSettings

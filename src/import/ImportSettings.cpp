/*
 * Registers the import defaults and reads and writes the comma-separated list of switched-off
 * kinds in the user settings.
 */
#include "import/ImportSettings.h"

namespace ImportSettings {

platform::RegisteredDefaults registeredDefaults()
{
    // Values are strings, as the settings file would hold them, so the copy switch defaults to
    // "NO" rather than false.
    return {
        {kCopyFilesToLibraryKey, QStringLiteral("NO")},
        {kUnSupportKindIDSKey, QStringLiteral("26,28,29,30,31,32,33,34,35")},
    };
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

QString unSupportKindIDS()
{
    return platform::settings().stringForKey(kUnSupportKindIDSKey);
}

void setUnSupportKindIDS(const QString &ids)
{
    platform::settings().setString(ids, kUnSupportKindIDSKey);
}

} // namespace ImportSettings

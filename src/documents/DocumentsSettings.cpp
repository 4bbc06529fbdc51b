/*
 * Supplies the document list's setting defaults and reads and writes the Recent filter type
 * through the platform settings store.
 */
#include "documents/DocumentsSettings.h"

namespace DocumentsSettings {

platform::RegisteredDefaults registeredDefaults()
{
    // Both keys start at "0", written as strings the way the settings file holds them.
    return {
        {kDocumentRecentFilterTypeKey, QStringLiteral("0")},
        {kDocumentFlagTypeKey, QStringLiteral("0")},
    };
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

int documentRecentFilterType()
{
    return int(platform::settings().integerForKey(kDocumentRecentFilterTypeKey));
}

void setDocumentRecentFilterType(int type)
{
    platform::settings().setInteger(type, kDocumentRecentFilterTypeKey);
}

} // namespace DocumentsSettings

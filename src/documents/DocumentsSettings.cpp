#include "documents/DocumentsSettings.h"

namespace DocumentsSettings {

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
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
    return int(defaults().integerForKey(kDocumentRecentFilterTypeKey));
}

void setDocumentRecentFilterType(int type)
{
    defaults().setInteger(type, kDocumentRecentFilterTypeKey);
}

int documentFlagType()
{
    return int(defaults().integerForKey(kDocumentFlagTypeKey));
}

void setDocumentFlagType(int type)
{
    defaults().setInteger(type, kDocumentFlagTypeKey);
}

} // namespace DocumentsSettings

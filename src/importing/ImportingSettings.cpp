#include "importing/ImportingSettings.h"

namespace ImportingSettings {

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
    return {{kKeepImportWindowAskKey, QStringLiteral("YES")}};
}

void registerDefaults()
{
    platform::registerDefaults(registeredDefaults());
}

bool keepImportWindowAsk()
{
    return defaults().boolForKey(kKeepImportWindowAskKey);
}

void setKeepImportWindowAsk(bool ask)
{
    defaults().setBool(ask, kKeepImportWindowAskKey);
}

bool hierarchicalFolder()
{
    return defaults().boolForKey(kHierarchicalFolderKey);
}

void setHierarchicalFolder(bool hierarchical)
{
    defaults().setBool(hierarchical, kHierarchicalFolderKey);
}

bool showImportedHint()
{
    return defaults().boolForKey(kShowImportedHintKey);
}

void setShowImportedHint(bool show)
{
    defaults().setBool(show, kShowImportedHintKey);
}

} // namespace ImportingSettings

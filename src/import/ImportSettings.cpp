#include "import/ImportSettings.h"

namespace ImportSettings {

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

} // namespace

platform::RegisteredDefaults registeredDefaults()
{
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
    return defaults().stringForKey(kUnSupportKindIDSKey);
}

void setUnSupportKindIDS(const QString &ids)
{
    defaults().setString(ids, kUnSupportKindIDSKey);
}

bool copyFilesToLibrary()
{
    return defaults().boolForKey(kCopyFilesToLibraryKey);
}

void setCopyFilesToLibrary(bool copy)
{
    defaults().setBool(copy, kCopyFilesToLibraryKey);
}

} // namespace ImportSettings

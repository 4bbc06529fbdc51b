#include "support/LibraryFolder.h"

#include "platform/foundation/Paths.h"
#include "support/SupportSettings.h"

#include <QDir>

QString LibraryFolderPath()
{
    const QString setting = SupportSettings::libraryPath();
    if (setting.isEmpty())
        return {};
    // A relative setting would otherwise follow the working folder.
    return QDir::cleanPath(QDir(platform::paths::home()).absoluteFilePath(platform::paths::expandTilde(setting)));
}

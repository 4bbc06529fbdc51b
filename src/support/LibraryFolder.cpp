#include "support/LibraryFolder.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>

QString LibraryFolderPath()
{
    const QString setting
        = platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("String_Library_Path"));
    if (setting.isEmpty())
        return {};
    // A relative setting would otherwise follow the working folder.
    return QDir::cleanPath(QDir(platform::paths::home()).absoluteFilePath(platform::paths::expandTilde(setting)));
}

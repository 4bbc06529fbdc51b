#pragma once

#include "platform/foundation/Bundle.h"
#include "support/SupportSettings.h"

#include <QDir>
#include <QFile>
#include <QString>

// Points the run's home at `home`, with none of the user's desktop folders,
// the bundle at the built resources, and the library at a new folder in that
// home: where a benchmark of the library's windows starts. Gives the
// library's folder.
inline QString useBenchLibrary(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(PAPERLOFT_RESOURCE_DIR));
    const QString library = home + QStringLiteral("/Paperloft 2 Library");
    QDir().mkpath(library);
    SupportSettings::setLibraryPath(library);
    return library;
}

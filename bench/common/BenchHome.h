#pragma once

#include <QFile>
#include <QString>

// Points the run's home and settings at `home`, so that no benchmark reads
// or writes the user's own. Before the application object is made.
inline void useBenchHome(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
}

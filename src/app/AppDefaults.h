#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// The settings every part of the program may read from its first read on:
// registered once at start, as texts, never written to the settings file.
namespace AppDefaults {

// The 24 keys with their registered texts, in registration order.
QList<QPair<QString, QString>> registeredDefaults();
// Registers them with the standard settings.
void registerApplicationDefaults();

// The library folder used when none is set: "Paperloft 2 Library" in the
// user's documents folder.
QString defaultLibraryPath();

} // namespace AppDefaults

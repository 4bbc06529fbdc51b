#pragma once

#include <QString>

// The names of the seven colour flags, kept in "flagconfig.plist" in the
// library folder. The names are read once per process.

// "None" for flag 0, a flag without an entry or an entry without a name.
QString FlagNameForFlag(qint64 flag);
// Renames a flag and writes the whole table back; does nothing for flag 0
// or before FlagNameForFlag has loaded the table.
void SetFlagName(qint64 flag, const QString &name);

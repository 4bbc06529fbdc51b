#pragma once

#include <QString>

// The library folder named by SupportSettings::libraryPath(), as every
// module must use it: "~" expanded, a relative setting taken from the home
// folder, "." and ".." resolved and no trailing "/"; empty when the setting
// is not set.
QString LibraryFolderPath();

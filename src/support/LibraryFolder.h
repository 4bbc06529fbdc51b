#pragma once

#include <QString>

// The library folder named by the setting "String_Library_Path", as every
// module must use it: "~" expanded, a relative setting taken from the home
// folder, "." and ".." resolved and no trailing "/"; empty when the setting
// is not set.
QString LibraryFolderPath();

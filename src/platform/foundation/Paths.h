#pragma once

#include <QString>

// Where the system keeps its files on this machine.
namespace platform::paths {

// The per-user data folder (XDG data home), standing in for Application Support.
QString applicationSupport();
// The user's Documents folder.
QString documents();
QString home();
// The per-user temporary folder "Paperloft 2" under the system's temporary
// directory, created with mode 0700 (and refused if another user owns it).
// Empty when it cannot be made safely.
QString temporaryFolder();
// Expands a leading "~" to the home folder.
QString expandTilde(const QString &path);
// True when `path` is `folder` or lies inside it (case-sensitive, by "/").
bool isInsideFolder(const QString &path, const QString &folder);

} // namespace platform::paths

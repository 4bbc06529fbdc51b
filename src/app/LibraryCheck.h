#pragma once

#include <QString>

// Whether the library folder can be opened as it stands, asked before
// anything is made in it: a folder that cannot hold a library is refused
// with the reason, and nothing of it is touched.
namespace LibraryCheck {

// Empty when the folder can be used (or made); otherwise the reason.
QString problemWithLibraryFolder(const QString &folder);

// The message shown when the library cannot be opened.
QString failureMessage(const QString &folder, const QString &reason);

} // namespace LibraryCheck

#pragma once

#include <QString>

// Where a file a paired device uploaded is put: beside the received file,
// under the base name the device gave, never over another file.
namespace UploadedFileName {

// The last path component of `name`, or empty when nothing usable remains
// (empty, ".", "..", a NUL or other control character).
QString safeBaseName(const QString &name);
// A path in `folder` for `name` that does not exist yet: "name", then
// "name 2.ext", "name 3.ext", ...; empty for a name that is not usable.
QString freePathInFolder(const QString &folder, const QString &name);

} // namespace UploadedFileName

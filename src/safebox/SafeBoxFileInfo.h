#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One file of the open SafeBox as the document view shows it: {"Type":
// "SafeBox", "Path", "Size" (bytes allocated; 0 for a document package),
// "ID" (file number), "Date" (modified), "CreateDate"}.
namespace SafeBoxFileInfo {

// The dictionary of the file or package at `path`; nothing when it cannot
// be read.
std::optional<QVariantMap> fileInfoOfPath(const QString &path, bool package);

} // namespace SafeBoxFileInfo

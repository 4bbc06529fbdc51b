#pragma once

#include <QString>

namespace platform {

// The one stable 64-bit hash of a string (FNV-1a over its UTF-8 bytes, top
// bit cleared so it fits a signed 64-bit column). Unlike qHash it is the same
// in every process, so it may be stored.
quint64 stableHash(const QString &text);

} // namespace platform

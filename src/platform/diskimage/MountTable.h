#pragma once

#include <QString>

#include <optional>
#include <vector>

// The mounts this process sees, as the kernel lists them.
namespace platform::diskimage {

struct MountEntry {
    QString mountPoint;
    QString fileSystemType;
    // What was mounted: for a FUSE file system, the name its server gave.
    QString source;
};

// Every mount of this process's mount table, in the order listed.
std::vector<MountEntry> readMountTable();
// The topmost mount at `mountPoint` (an absolute path without links).
std::optional<MountEntry> mountAt(const QString &mountPoint);

} // namespace platform::diskimage

#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Rules for what a restore may write. Backup records come from files on disk
// that anyone able to write there could have forged, so the paths and names
// they carry are checked before anything is written.
namespace restoretarget {

// An existing regular file of this user, named by an absolute path without
// "." or ".." parts, reached through no symbolic link at all.
bool isSafeFile(const QString &path);
// The name part of a FileMeta key ("org.filemetainfo:" + name): short
// printable text, so the names formed from it stay under the known prefixes.
bool isRestorableName(const QString &name);
// The value a backup holds for the key of that name, checked by type and
// range (tags through the tag rule); nothing when it fails the check.
std::optional<QVariant> restorableValue(const QString &name, const QVariant &value);
// A backed-up time stamp, when the record holds one, must be a date.
bool isRestorableTimeStamp(const QVariantMap &omDict, const QString &timeKey);

} // namespace restoretarget

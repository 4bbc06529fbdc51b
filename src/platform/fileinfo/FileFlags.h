#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the file manager knows of a file beyond its content: whether it is
// hidden, whether it is a link, and the Finder information that files
// carried over from a Mac keep in an extended attribute.
namespace platform::fileinfo {

// The macOS attribute that holds a file's Finder information, its size, and
// where in it the Finder flags sit, high byte first.
inline constexpr char kFinderInfoName[] = "com.apple.FinderInfo";
inline constexpr int kFinderInfoBytes = 32;
inline constexpr int kFinderFlagsOffset = 8;

// Finder flag bits.
constexpr quint16 kFinderFlagHasBundle = 0x2000;
constexpr quint16 kFinderFlagIsAlias = 0x8000;
constexpr quint16 kFinderFlagInvisible = 0x4000;

// The value of the extended attribute that holds the macOS attribute
// `macName` (stored as "user." + macName); nothing when the file has none or
// cannot be read. Links are not followed.
std::optional<QByteArray> extendedAttribute(const QString &path, const QString &macName);

// A leading dot, or the name listed in the folder's ".hidden" file.
bool isInvisible(const QString &path);
// A symbolic link (the link itself is looked at, never its target).
bool isSymbolicLink(const QString &path);
// The Finder flags of "com.apple.FinderInfo"; nothing when the file has no
// Finder information.
std::optional<quint16> finderFlags(const QString &path);
// The Finder colour label 0 to 7 (bits 1 to 3 of the Finder flags).
int finderLabel(const QString &path);

} // namespace platform::fileinfo

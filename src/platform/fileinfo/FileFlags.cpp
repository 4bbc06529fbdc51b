/*
 * Reads what a file carries besides its content: macOS attributes kept as "user." extended
 * attributes, the Finder flags and colour label taken from its Finder information, whether its
 * name is hidden by a dot or by the folder's ".hidden" list, and whether the path is a link.
 */
#include "platform/fileinfo/FileFlags.h"

#include "platform/fileinfo/FolderHandle.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform::fileinfo {

namespace {

const QString kFinderInfo = QString::fromLatin1(kFinderInfoName);
// Attributes this module reads are small; a larger one is not ours.
constexpr ssize_t kMaxAttributeBytes = 64 * 1024;

} // namespace

std::optional<QByteArray> extendedAttribute(const QString &path, const QString &macName)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray name = "user." + macName.toUtf8();
    // The first call asks only for the size; a missing attribute or one over 64 KiB gives nothing.
    const ssize_t size = lgetxattr(file.constData(), name.constData(), nullptr, 0);
    if (size < 0 || size > kMaxAttributeBytes)
        return std::nullopt;
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t read = lgetxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
    if (read < 0)
        return std::nullopt;
    // The attribute can shrink between the two calls, so the result is cut to what the second read
    // returned; if it grew past the buffer, the read fails and nothing is returned.
    value.truncate(read);
    return value;
}

bool isInvisible(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.startsWith(QLatin1Char('.')))
        return true;
    // An empty name, as for a path ending in "/", and a path that names nothing, not even a
    // dangling link, are never hidden.
    if (name.isEmpty() || (!info.exists() && !info.isSymLink()))
        return false;
    return hiddenNamesInFolder(info.dir().path()).contains(QFile::encodeName(name));
}

bool isSymbolicLink(const QString &path)
{
    struct stat status { };
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::optional<quint16> finderFlags(const QString &path)
{
    const std::optional<QByteArray> info = extendedAttribute(path, kFinderInfo);
    if (!info || info->size() < kFinderInfoBytes)
        return std::nullopt;
    const auto high = quint8(info->at(kFinderFlagsOffset));
    const auto low = quint8(info->at(kFinderFlagsOffset + 1));
    return quint16((high << 8) | low);
}

int finderLabel(const QString &path)
{
    const std::optional<quint16> flags = finderFlags(path);
    // Bits 1 to 3 give the label: flags 0x000C give 6; a file without Finder information gives 0.
    return flags ? (*flags >> 1) & 0x7 : 0;
}

} // namespace platform::fileinfo

/*
 * Opens a file for serving only after checking, on the open descriptor itself, that it is a
 * regular file whose resolved path lies under the served folder's canonical path, then reads byte
 * ranges from it. Because the checks look at what was opened rather than at the path again, a link
 * changed after the open cannot alter which file is served. All opening happens in the
 * constructor; once it has failed, length is 0 and every range read is empty.
 */
#include "sharing/TWDataReader.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sharing {

namespace {

// The path the open descriptor really names, links resolved.
QString pathOfDescriptor(int descriptor)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(descriptor)).symLinkTarget();
}

bool liesInside(const QString &path, const QString &folder)
{
    // The added separator keeps /srv/data2/x from passing as a file inside /srv/data. An empty
    // folder, as canonicalFilePath gives for one that does not exist, admits nothing.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// A descriptor for reading the regular file at `filePath` inside `folder`,
// or -1 with `error` set.
int openInside(const QString &folder, const QString &filePath, QString *error)
{
    const int descriptor = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(filePath, QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = QStringLiteral("%1 is not a regular file").arg(filePath);
    } else if (!liesInside(pathOfDescriptor(descriptor), QFileInfo(folder).canonicalFilePath())) {
        *error = QStringLiteral("%1 lies outside %2").arg(filePath, folder);
    } else {
        return descriptor;
    }
    ::close(descriptor);
    return -1;
}

} // namespace

TWFileDataReader::TWFileDataReader(const QString &servedFolder, const QString &filePath)
    : filePath_(filePath)
{
    const int descriptor = openInside(servedFolder, filePath, &openError_);
    // On success QFile owns the descriptor and later closes it; only a failed open closes it here.
    if (descriptor >= 0 && !fileHandle_.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        openError_ = fileHandle_.errorString();
        ::close(descriptor);
    }
}

quint64 TWFileDataReader::length()
{
    return fileHandle_.isOpen() ? static_cast<quint64>(fileHandle_.size()) : 0;
}

QByteArray TWFileDataReader::readDataOfRange(quint64 location, quint64 length)
{
    if (!fileHandle_.isOpen() || !fileHandle_.seek(static_cast<qint64>(location)))
        return {};
    return fileHandle_.read(static_cast<qint64>(length));
}

} // namespace sharing

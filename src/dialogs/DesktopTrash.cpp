#include "dialogs/DesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of the Trash, made when missing; false unless it is a writable
// folder. Qt moves a file into "files" under the working folder when it
// cannot set the Trash up, so nothing is moved unless both are there.
bool usableFolder(const QString &folder)
{
    return (QFileInfo(folder).isDir() || QDir().mkpath(folder)) && QFileInfo(folder).isWritable();
}

// The deletion date as the Trash's info files write it: local time, no zone.
QByteArray deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    return QByteArray(text, qsizetype(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local)));
}

QByteArray infoFor(const QString &path)
{
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate=" + deletionDate() + '\n';
}

// The name in the Trash for the `attempt`th try: the file's own name first,
// then a number before its extension ("report.2.pdf").
QString candidateName(const QString &fileName, int attempt)
{
    if (attempt == 0)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(".%1").arg(attempt + 1);
    return dot > 0 ? fileName.left(dot) + number + fileName.mid(dot) : fileName + number;
}

// Creates the info file under its own name only, so that two moves never
// claim one name; false with errno set when it could not (EEXIST when the
// name is taken).
bool writeInfoFile(const QByteArray &infoPath, const QByteArray &info)
{
    const int descriptor = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, info.constData(), size_t(info.size())) == ssize_t(info.size());
    ::close(descriptor);
    if (!written) {
        ::unlink(infoPath.constData());
        errno = EIO;
    }
    return written;
}

} // namespace

DesktopTrash::DesktopTrash()
{
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    files_ = trash + QStringLiteral("/files");
    info_ = trash + QStringLiteral("/info");
    struct stat folder { };
    usable_
        = usableFolder(files_) && usableFolder(info_) && ::stat(QFile::encodeName(files_).constData(), &folder) == 0;
    device_ = folder.st_dev;
}

bool DesktopTrash::moveToTrash(const QString &path) const
{
    if (path.isEmpty())
        return true;
    struct stat file { };
    // lstat: a link is moved itself; a dangling one still counts as there.
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (!usable_)
        return false;
    if (file.st_dev == device_) {
        const Move move = moveIntoHomeTrash(path);
        if (move != Move::Elsewhere)
            return move == Move::Done;
    }
    return moveThroughQt(path);
}

DesktopTrash::Move DesktopTrash::moveIntoHomeTrash(const QString &path) const
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray source = QFile::encodeName(absolute);
    const QByteArray info = infoFor(absolute);
    const QString fileName = QFileInfo(absolute).fileName();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString name = candidateName(fileName, attempt);
        const QByteArray infoPath = QFile::encodeName(info_ + QLatin1Char('/') + name + QStringLiteral(".trashinfo"));
        if (!writeInfoFile(infoPath, info)) {
            if (errno == EEXIST)
                continue;
            return Move::Failed;
        }
        const QByteArray target = QFile::encodeName(files_ + QLatin1Char('/') + name);
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return Move::Done;
        const int error = errno;
        ::unlink(infoPath.constData());
        if (error == EEXIST)
            continue;
        // A file system that cannot rename without replacing, or a mount
        // inside the Trash's file system: Qt's move knows those.
        return error == EINVAL || error == EXDEV ? Move::Elsewhere : Move::Failed;
    }
    return Move::Failed;
}

bool DesktopTrash::moveThroughQt(const QString &path) const
{
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    // Put back what went astray rather than lose it.
    QFile::rename(inTrash, path);
    return false;
}

/*
 * Answers standard locations, expands a leading tilde, tests folder containment by string
 * comparison, and builds a temporary folder only the effective user can use.
 */
#include "platform/foundation/Paths.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString home()
{
    return QDir::homePath();
}

namespace {

// The folder must be ours alone: a real directory (not a link someone
// planted), owned by us, with no access for others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info { };
    // lstat does not follow links, so a symlink fails the S_ISDIR test below.
    if (lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // Any group or other permission bit is cleared by chmod to 0700; a failed chmod refuses the
    // folder.
    if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString temporaryFolder()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("Paperloft 2"));
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted; an existing folder is then vetted by isPrivateFolder, and any failure
    // yields an empty string.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        log(QStringLiteral("Paths"), LogError,
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        return QString();
    }
    if (!isPrivateFolder(native)) {
        log(QStringLiteral("Paths"), LogError,
            QStringLiteral("refusing %1: not a private folder of this user").arg(path));
        return QString();
    }
    return path;
}

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return home();
    // Only a bare ~ or ~/ prefix is expanded: ~/a becomes the home path plus /a, and ~user stays
    // as it is.
    if (path.startsWith(QLatin1String("~/")))
        return home() + path.mid(1);
    return path;
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    if (folder.endsWith(QLatin1Char('/')))
        return path.startsWith(folder);
    // The character after the prefix must be a slash: with folder /a/b, /a/b/c is inside and /a/bc
    // is not; startsWith plus inequality ensures that index exists.
    return path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

} // namespace platform::paths

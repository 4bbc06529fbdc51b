#include "metadata/RestoreTarget.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace restoretarget {

namespace {

constexpr qsizetype kLongestName = 200;

bool isCanonical(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)) && QDir::cleanPath(path) == path;
}

bool resolvesToItself(const QByteArray &encoded)
{
    char resolved[PATH_MAX];
    return ::realpath(encoded.constData(), resolved) != nullptr && encoded == resolved;
}

} // namespace

bool isSafeFile(const QString &path)
{
    if (!isCanonical(path))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return resolvesToItself(encoded);
}

bool isRestorableName(const QString &name)
{
    if (name.isEmpty() || name.size() > kLongestName)
        return false;
    for (const QChar character : name) {
        if (!character.isPrint())
            return false;
    }
    return true;
}

} // namespace restoretarget

#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <vector>

namespace platform::xattr {

static_assert(kNoAttribute == ENODATA);

namespace {

const QByteArray kUserPrefix = QByteArrayLiteral("user.");
// The kernel's bound on a list of attribute names.
constexpr size_t kMaxListSize = 65536;

int lastError(ssize_t result)
{
    return result < 0 ? errno : 0;
}

// A path the calls cannot take (empty or with a NUL byte) fails like a bad argument.
bool encodePath(const QString &path, QByteArray *encoded)
{
    *encoded = QFile::encodeName(path);
    return !encoded->isEmpty() && !encoded->contains('\0');
}

} // namespace

QByteArray linuxName(const QString &name)
{
    return kUserPrefix + name.toUtf8();
}

QString nameFromLinux(const QByteArray &name)
{
    if (!name.startsWith(kUserPrefix))
        return QString();
    return QString::fromUtf8(name.mid(kUserPrefix.size()));
}

int get(const QString &path, const QString &name, QByteArray *value, qsizetype maxSize)
{
    QByteArray encoded;
    if (!encodePath(path, &encoded))
        return EINVAL;
    value->resize(maxSize);
    const ssize_t length
        = ::lgetxattr(encoded.constData(), linuxName(name).constData(), value->data(), static_cast<size_t>(maxSize));
    if (length < 0) {
        const int error = errno;
        value->clear();
        return error;
    }
    value->resize(length);
    return 0;
}

int set(const QString &path, const QString &name, const QByteArray &value)
{
    QByteArray encoded;
    if (!encodePath(path, &encoded))
        return EINVAL;
    return lastError(::lsetxattr(
        encoded.constData(), linuxName(name).constData(), value.constData(), static_cast<size_t>(value.size()), 0));
}

int remove(const QString &path, const QString &name)
{
    QByteArray encoded;
    if (!encodePath(path, &encoded))
        return EINVAL;
    return lastError(::lremovexattr(encoded.constData(), linuxName(name).constData()));
}

int list(const QString &path, QStringList *names)
{
    names->clear();
    QByteArray encoded;
    if (!encodePath(path, &encoded))
        return EINVAL;
    std::vector<char> buffer(1024);
    ssize_t length;
    // The list may grow between the size probe and the read; retry with more room.
    while ((length = ::llistxattr(encoded.constData(), buffer.data(), buffer.size())) < 0) {
        if (errno != ERANGE || buffer.size() >= kMaxListSize)
            return errno;
        buffer.resize(buffer.size() * 4);
    }
    for (const QByteArray &entry : QByteArray(buffer.data(), length).split('\0')) {
        const QString name = nameFromLinux(entry);
        if (!name.isEmpty())
            names->append(name);
    }
    return 0;
}

QString errorText(int error)
{
    char buffer[1024];
    const QString text = QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
    if (error == ENOSPC || error == E2BIG)
        return text
            + QStringLiteral(": the file system's space for this file's extended attributes is full "
                             "(ext4 keeps all of a file's attributes in one 4 KiB block)");
    if (error == ENOTSUP)
        return text + QStringLiteral(": the file system does not keep extended attributes");
    return text;
}

} // namespace platform::xattr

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
// Values up to this size are read without a buffer on the heap.
constexpr qsizetype kSmallValueSize = 4096;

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
    // Most values are small: they are read into the stack first, so a read
    // costs one allocation of the value's own size.
    char small[kSmallValueSize];
    const bool fitsSmall = maxSize <= qsizetype(sizeof small);
    if (!fitsSmall)
        value->resize(maxSize);
    char *buffer = fitsSmall ? small : value->data();
    const ssize_t length = ::lgetxattr(encoded.constData(), linuxName(name).constData(), buffer, size_t(maxSize));
    if (length < 0) {
        const int error = errno;
        value->clear();
        return error;
    }
    if (fitsSmall)
        *value = QByteArray(small, length);
    else
        value->resize(length);
    return 0;
}

bool has(const QString &path, const QString &name)
{
    QByteArray encoded;
    return encodePath(path, &encoded) && ::lgetxattr(encoded.constData(), linuxName(name).constData(), nullptr, 0) >= 0;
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
    NameList listed;
    const int error = listed.read(path);
    *names = listed.userNames();
    return error;
}

int NameList::read(const QString &path)
{
    raw_.clear();
    QByteArray encoded;
    if (!encodePath(path, &encoded))
        return EINVAL;
    char small[1024];
    std::vector<char> large;
    char *buffer = small;
    size_t size = sizeof small;
    ssize_t length;
    // The list may grow between the size probe and the read; retry with more room.
    while ((length = ::llistxattr(encoded.constData(), buffer, size)) < 0) {
        if (errno != ERANGE || size >= kMaxListSize)
            return errno;
        large.resize(size * 4);
        buffer = large.data();
        size = large.size();
    }
    raw_ = QByteArray(buffer, length);
    return 0;
}

QStringList NameList::userNames() const
{
    QStringList names;
    for (const QByteArray &entry : raw_.split('\0')) {
        const QString name = nameFromLinux(entry);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool NameList::contains(const QString &name) const
{
    // Each name in the list ends with a NUL; a match must start a name too.
    const QByteArray wanted = linuxName(name) + '\0';
    for (qsizetype at = raw_.indexOf(wanted); at >= 0; at = raw_.indexOf(wanted, at + 1)) {
        if (at == 0 || raw_.at(at - 1) == '\0')
            return true;
    }
    return false;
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

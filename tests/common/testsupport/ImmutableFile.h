#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

// Marks a file immutable while it lives, so that not even the superuser may
// change, rename or remove it (as a file the user locked, or one on a disk
// that refuses writes), or with another such flag (FS_APPEND_FL: a folder
// that only takes new entries); the mark goes with it, even after a failed
// assertion, so the test's folder can be cleared.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString &path, int flag = FS_IMMUTABLE_FL)
        : path_(path)
        , flag_(flag)
    {
        if (!setImmutable(true, &missing_))
            missing_ = QStringLiteral("cannot mark a file %1 here (%2)")
                           .arg(flag == FS_IMMUTABLE_FL ? QStringLiteral("immutable") : QStringLiteral("append-only"),
                               missing_);
    }
    ~ImmutableFile()
    {
        if (missing_.isEmpty())
            setImmutable(false, nullptr);
    }
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;

    // Why the file could not be marked (no right to, a file system without
    // the flag); empty when it is marked.
    QString missing() const { return missing_; }

private:
    bool setImmutable(bool on, QString *error) const
    {
        const int fd = open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        int flags = 0;
        const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags = on ? flags | flag_ : flags & ~flag_, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (!done && error)
            *error = QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0)
            close(fd);
        return done;
    }

    QString path_;
    int flag_;
    QString missing_;
};

} // namespace testsupport

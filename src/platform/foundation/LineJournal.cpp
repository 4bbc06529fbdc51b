#include "platform/foundation/LineJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

void assign(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Entries are paths, which may hold any character but NUL: the line break
// and the escape itself are written escaped.
QByteArray encodeEntry(const QString &entry)
{
    QByteArray line = entry.toUtf8();
    line.replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D");
    return line + '\n';
}

QString decodeEntry(const QByteArray &line)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(line));
}

// The lines around each batch. Every '%' of an entry is written escaped, so
// no entry's line holds either mark.
const QByteArray kBatchBegins = QByteArrayLiteral("%{");
const QByteArray kBatchEnds = QByteArrayLiteral("%}");

QByteArray encodeBatch(const QStringList &entries)
{
    if (entries.isEmpty())
        return {};
    QByteArray batch = kBatchBegins + '\n';
    for (const QString &entry : entries)
        batch += encodeEntry(entry);
    return batch + kBatchEnds + '\n';
}

// The entries of the batches whose end mark was written. A batch a kill cut
// short is followed by the next one's begin mark, perhaps on the same line.
// Lines outside any batch are entries of a journal an earlier version wrote,
// one write an append, and still owed.
QStringList decodeBatches(const QList<QByteArray> &lines)
{
    QStringList entries;
    QStringList batch;
    bool inBatch = false;
    for (const QByteArray &line : lines) {
        if (line.contains(kBatchBegins)) {
            batch.clear();
            inBatch = true;
        } else if (line == kBatchEnds) {
            if (inBatch)
                entries += batch;
            batch.clear();
            inBatch = false;
        } else if (!line.isEmpty() && !line.contains('\0')) {
            (inBatch ? batch : entries).append(decodeEntry(line));
        }
    }
    return entries;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t part = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            return false;
        written += part;
    }
    return true;
}

} // namespace

LineJournal::LineJournal(QString path)
    : path_(std::move(path))
{
}

LineJournal::~LineJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LineJournal::openLocked(QString *error)
{
    if (fd_ >= 0)
        return true;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QByteArray native = QFile::encodeName(path_);
    fd_ = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        folderOwesName_ = fd_ >= 0;
    }
    if (fd_ < 0)
        assign(error, errnoText(QStringLiteral("cannot open the journal"), path_));
    return fd_ >= 0;
}

bool LineJournal::append(const QStringList &entries, QString *error)
{
    const QByteArray lines = encodeBatch(entries);
    if (lines.isEmpty())
        return true;
    std::lock_guard lock(mutex_);
    if (!openLocked(error))
        return false;
    // A write may stop part way (a kill, a full disk): the batch's end mark
    // comes last, so what was torn off is never read as written.
    if (writeAll(fd_, lines))
        return true;
    assign(error, errnoText(QStringLiteral("cannot write to the journal"), path_));
    return false;
}

QString LineJournal::appendAndSync(const QStringList &entries)
{
    QString error;
    if (!append(entries, &error) || !sync(&error))
        return error.isEmpty() ? QStringLiteral("cannot write the journal") : error;
    return {};
}

bool LineJournal::sync(QString *error)
{
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
        assign(error, errnoText(QStringLiteral("cannot sync the journal"), path_));
        return false;
    }
    // A journal this one made is only found after a power cut once its
    // folder holds its name on the disk too.
    if (!folderOwesName_)
        return true;
    const int folder
        = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool named = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    if (named) {
        folderOwesName_ = false;
        return true;
    }
    assign(error, errnoText(QStringLiteral("cannot sync the folder of the journal"), path_));
    return false;
}

bool LineJournal::clear(QString *error)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 && !QFileInfo::exists(path_))
        return true;
    if (!openLocked(error))
        return false;
    if (::ftruncate(fd_, 0) == 0)
        return true;
    assign(error, errnoText(QStringLiteral("cannot clear the journal"), path_));
    return false;
}

bool LineJournal::replace(const QStringList &entries, QString *error)
{
    const QByteArray lines = encodeBatch(entries);
    std::lock_guard lock(mutex_);
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QByteArray target = QFile::encodeName(path_);
    const QByteArray written = target + ".new";
    const int fd = ::open(written.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool whole = fd >= 0 && writeAll(fd, lines) && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!whole || ::rename(written.constData(), target.constData()) != 0) {
        assign(error, errnoText(QStringLiteral("cannot rewrite the journal"), path_));
        ::unlink(written.constData());
        return false;
    }
    // The descriptor names the file the rename replaced: the next append
    // opens the new one.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return true;
}

QStringList LineJournal::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        assign(error, QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    // What follows the last line break is a line the crash cut short (or
    // nothing); a power loss may also leave blocks of zeros, which no entry
    // holds.
    lines.removeLast();
    return decodeBatches(lines);
}

} // namespace platform

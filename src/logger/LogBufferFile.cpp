/*
 * Keeps an append-only file of length-prefixed records whole. open scans the records from the
 * start and cuts off whatever follows the last whole one. append writes a record in full or
 * truncates back to the size it found. The free functions read records back, either by offset from
 * the open descriptor or all at once from a path, and find record boundaries only through each
 * record's big-endian length field.
 */
#include "logger/LogBufferFile.h"

#include "logger/LogRecord.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readExactly(int descriptor, qint64 offset, char *buffer, qint64 size)
{
    // Loops because pread may return fewer bytes than asked for. A return of 0 means the file
    // ended before `size` bytes, which fails like any error other than an interrupted call.
    qint64 done = 0;
    while (done < size) {
        const ssize_t count = pread(descriptor, buffer + done, size - done, offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

// The size of the record at `offset`, or 0 when there is no whole record
// there in a file of `fileSize` bytes.
qint64 recordSizeAt(int descriptor, qint64 offset, qint64 fileSize)
{
    char lengthField[LogRecordLengthFieldSize];
    // Six bytes must remain (the length field and the part count) before the length is read. A
    // length field of 8 gives a 12-byte record, which is rejected if only 10 bytes remain from
    // `offset`.
    if (fileSize - offset < LogRecordLengthFieldSize + 2
        || !readExactly(descriptor, offset, lengthField, LogRecordLengthFieldSize))
        return 0;
    const qint64 size = LogRecordLengthFieldSize + qFromBigEndian<uint32_t>(lengthField);
    return size < 6 || fileSize - offset < size ? 0 : size;
}

qint64 fileSizeOf(int descriptor)
{
    struct stat status { };
    // -1 when fstat fails, which makes every size check against it fail.
    return fstat(descriptor, &status) == 0 ? status.st_size : -1;
}

// Where the whole records of the file end.
qint64 endOfWholeRecords(int descriptor, qint64 fileSize)
{
    qint64 offset = 0;
    // Stops at the first place where no whole record starts, even if well-formed records follow
    // later.
    while (const qint64 size = recordSizeAt(descriptor, offset, fileSize))
        offset += size;
    return offset;
}

} // namespace

LogBufferFile::~LogBufferFile()
{
    close();
}

bool LogBufferFile::open(const QString &path, QString *error)
{
    close();
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const qint64 size = fileSizeOf(descriptor);
    const qint64 wholeEnd = endOfWholeRecords(descriptor, size);
    // When the size could not be read, wholeEnd is 0, which is not below -1, so nothing is cut.
    if (wholeEnd < size && ftruncate(descriptor, wholeEnd) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        ::close(descriptor);
        return false;
    }
    descriptor_ = descriptor;
    path_ = path;
    return true;
}

void LogBufferFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    path_.clear();
}

bool LogBufferFile::append(const QByteArray &record)
{
    if (descriptor_ < 0)
        return false;
    // A failed append truncates back to this size. With O_APPEND every write lands at the end, and
    // a partial write resumes from `written`.
    const qint64 start = fileSizeOf(descriptor_);
    qsizetype written = 0;
    while (written < record.size()) {
        const ssize_t count = ::write(descriptor_, record.constData() + written, record.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Never leave part of a record behind: readers find records by their lengths.
            const bool rolledBack = start >= 0 && ftruncate(descriptor_, start) == 0;
            Q_UNUSED(rolledBack)
            return false;
        }
        written += count;
    }
    return true;
}

QByteArray readLogRecordsAt(int descriptor, qint64 offset, qint64 maxBytes)
{
    const qint64 fileSize = fileSizeOf(descriptor);
    qint64 end = offset;
    while (const qint64 size = recordSizeAt(descriptor, end, fileSize)) {
        // A record that would push the total past maxBytes ends the run, unless it is the first.
        // With maxBytes 100 and records of 40, 50 and 30 bytes, this returns 90 bytes; a first
        // record of 150 bytes is returned alone.
        if (end > offset && end - offset + size > maxBytes)
            break;
        end += size;
        if (end - offset >= maxBytes)
            break;
    }
    QByteArray bytes(end - offset, Qt::Uninitialized);
    // No whole record at `offset` gives an empty array, and a failed read gives a null one.
    if (!readExactly(descriptor, offset, bytes.data(), bytes.size()))
        return QByteArray();
    return bytes;
}

std::vector<QByteArray> readLogFileRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A record cut short at the end of the file is left out, and a file that cannot be opened
    // gives no records.
    return splitLogRecords(file.readAll());
}

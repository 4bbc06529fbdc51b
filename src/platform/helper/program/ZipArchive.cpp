/*
 * Wraps minizip's unz functions around a zip file from outside. It refuses archives whose
 * directory lists more than `kMaxEntries`, and it counts every inflated byte of every read in
 * `inflated_`, against one budget for the whole archive. `readMember` locates a member, refuses
 * encrypted ones and streams the member in 64 KiB chunks to a consumer. `member` collects those
 * chunks into one array.
 */
#include "ZipArchive.h"

#include <QFile>

#include <unzip.h>

namespace helperprocess {

namespace {

constexpr int kChunkBytes = 64 * 1024;
constexpr int kMaxNameBytes = 4096;

} // namespace

ZipArchive::ZipArchive(const QString &path)
    : file_(unzOpen64(QFile::encodeName(path).constData()))
{
    unz_global_info64 info {};
    // A file that cannot be opened leaves `file_` null; an unreadable or oversized directory
    // closes it, so the archive counts as not open.
    if (file_ && (unzGetGlobalInfo64(file_, &info) != UNZ_OK || info.number_entry > kMaxEntries)) {
        unzClose(file_);
        file_ = nullptr;
    }
}

ZipArchive::~ZipArchive()
{
    if (file_)
        unzClose(file_);
}

QStringList ZipArchive::memberNames()
{
    QStringList names;
    if (!file_)
        return names;
    char name[kMaxNameBytes];
    for (int status = unzGoToFirstFile(file_); status == UNZ_OK && quint64(names.size()) < kMaxEntries;
         status = unzGoToNextFile(file_)) {
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(file_, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            names.append(QString::fromUtf8(name));
    }
    return names;
}

bool ZipArchive::readMember(const QString &name, qint64 maxBytes, const std::function<bool(QByteArrayView)> &consume)
{
    // A case sensitivity of 1 makes the name match exactly.
    if (!file_ || unzLocateFile(file_, name.toUtf8().constData(), 1) != UNZ_OK)
        return false;
    unz_file_info64 info {};
    // Bit 0 of the general-purpose flag marks an encrypted entry.
    if (unzGetCurrentFileInfo64(file_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK || (info.flag & 1) != 0)
        return false;
    if (unzOpenCurrentFile(file_) != UNZ_OK)
        return false;
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    qint64 read = 0;
    int got = 0;
    bool withinLimits = true;
    bool wanted = true;
    // The declared sizes may lie; the limits hold for what is inflated.
    while (wanted && (got = unzReadCurrentFile(file_, buffer.data(), kChunkBytes)) > 0) {
        read += got;
        inflated_ += got;
        // `inflated_` persists across calls, so all members together stay within the budget. A
        // chunk that crosses either limit is never handed over: with `maxBytes` 100000, only the
        // first 65536 bytes reach `consume`.
        withinLimits = read <= maxBytes && inflated_ <= kMaxInflatedBytes;
        if (!withinLimits)
            break;
        wanted = consume(QByteArrayView(buffer.constData(), got));
    }
    const bool closed = unzCloseCurrentFile(file_) == UNZ_OK;
    // Success needs the limits kept, and either a consumer that stopped or a clean end of data
    // (`got` 0, not an error) with a successful close.
    return withinLimits && (!wanted || (got == 0 && closed));
}

QByteArray ZipArchive::member(const QString &name, qint64 maxBytes)
{
    QByteArray content;
    const bool read = readMember(name, maxBytes, [&](QByteArrayView chunk) {
        content.append(chunk);
        return true;
    });
    // A partial read is discarded rather than returned.
    return read ? content : QByteArray();
}

} // namespace helperprocess

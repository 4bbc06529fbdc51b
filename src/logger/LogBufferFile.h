#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The file log records are appended to. Every record goes in whole or not
// at all, so the file is always a sequence of whole records.
class LogBufferFile {
public:
    LogBufferFile() = default;
    ~LogBufferFile();
    LogBufferFile(const LogBufferFile &) = delete;
    LogBufferFile &operator=(const LogBufferFile &) = delete;

    // Opens the file for appending (made with mode 0600 when missing). A record
    // cut short at the end, left by a process that died while writing, is cut
    // off first. False with the reason when it cannot be opened.
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return descriptor_ >= 0; }
    const QString &path() const { return path_; }
    // For reading the file back while it is open.
    int descriptor() const { return descriptor_; }

    // Appends the whole record, or leaves the file as it was and returns false.
    bool append(const QByteArray &record);

private:
    int descriptor_ = -1;
    QString path_;
};

// Reads whole records of a log file from `offset` on: as many as fit in
// `maxBytes`, but always the first one, however large. Empty at the end of
// the file or when the bytes there are not a whole record.
QByteArray readLogRecordsAt(int descriptor, qint64 offset, qint64 maxBytes);

// Every whole record of a log file, in order.
std::vector<QByteArray> readLogFileRecords(const QString &path);

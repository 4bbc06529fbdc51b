#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// The files a response is stored in on its way to the destination: the
// temporary file the body is written to as it arrives, and its inflated twin
// when a gzip body is inflated as it streams. The destination is replaced
// only by a final answer that arrived whole; an abandoned download leaves
// nothing behind unless it may be resumed. The temporary path is the
// request's own setting, so each call is given it.
class HTTPDownloadFile {
public:
    // For an attempt's first bytes: `resume` continues the file on disk,
    // else the files start afresh.
    bool open(QString &temporaryPath, bool resume, bool inflating, QWErrorPtr *error);
    bool isOpen() const { return file_ != nullptr; }
    // The bytes as they came, and what they inflate to when inflating.
    void write(const char *bytes, qsizetype length) { file_->write(bytes, length); }
    void writeInflated(const char *bytes, qsizetype length) { inflatedFile_->write(bytes, length); }
    // Before a time-out retry measures what is on disk.
    void flush();
    void close();

    // Puts the whole answer at the destination: the temporary file moved
    // there, or inflated into it for a gzip body.
    bool finish(
        const QString &destination, QString &temporaryPath, bool compressed, bool inflatedAsItCame, QWErrorPtr *error);
    // The attempt is abandoned: its files go, the temporary one stays for a
    // download that may be resumed.
    bool discard(QString &temporaryPath, bool keepForResume, QWErrorPtr *error);

private:
    bool inflateToPrivateFile(const QString &compressedPath, QWErrorPtr *error);
    bool moveIntoPlace(const QString &path, const QString &destination, QWErrorPtr *error);

    std::unique_ptr<QFile> file_;
    std::unique_ptr<QFile> inflatedFile_;
    QString inflatedPath_;
};

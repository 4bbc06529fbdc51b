#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class QWHTTPRequest;

// The stream a request body is read from: over data or a file, with every
// read taking part in the bandwidth throttling of all requests.
class QWInputStream {
public:
    enum Status { NotOpen, Open, AtEnd, Closed, Error };

    static std::shared_ptr<QWInputStream> inputStreamWithFileAtPath(
        const QString &path, const std::shared_ptr<QWHTTPRequest> &request);
    static std::shared_ptr<QWInputStream> inputStreamWithData(
        const QByteArray &data, const std::shared_ptr<QWHTTPRequest> &request);

    bool open();
    void close();
    // Bytes read (0 at the end, negative on error).
    qsizetype read(char *buffer, qsizetype maxLength);
    Status streamStatus() const { return status_; }
    QWErrorPtr streamError() const { return error_; }
    std::shared_ptr<QWHTTPRequest> request() const { return request_.lock(); }

private:
    QWInputStream() = default;
    // The wrapped stream's own read.
    qsizetype readWrapped(char *buffer, qsizetype length);

    QByteArray data_;
    qsizetype offset_ = 0;
    std::unique_ptr<QFile> file_;
    std::weak_ptr<QWHTTPRequest> request_;
    Status status_ = NotOpen;
    QWErrorPtr error_;
};

#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class QWHTTPRequest;
class QWInputStream;

// The body a request sends: collected in memory or in a file on disk, gzipped
// when asked, measured once, and read again from the start by each attempt
// (a redirect that keeps the method and a retry send it again). The files it
// makes itself are private to their owner and live until the request ends.
class HTTPRequestBody {
public:
    HTTPRequestBody() = default;
    ~HTTPRequestBody();
    HTTPRequestBody(const HTTPRequestBody &) = delete;
    HTTPRequestBody &operator=(const HTTPRequestBody &) = delete;

    // The same body for another request; the files this one made stay its own.
    void copyTo(HTTPRequestBody &other) const;

    void setData(const QByteArray &data);
    const QByteArray &data() const { return data_; }
    void setFilePath(const QString &path) { filePath_ = path; }
    void setStreamsFromDisk(bool stream) { streamsFromDisk_ = stream; }
    bool streamsFromDisk() const { return streamsFromDisk_; }
    void setCompressed(bool compressed) { compressed_ = compressed; }
    bool isCompressed() const { return compressed_; }
    // Data or a file has been given.
    bool hasContent() const { return !data_.isEmpty() || !filePath_.isEmpty(); }

    void append(const QByteArray &bytes);
    void appendFile(const QString &path);

    // Closes the collection, gzips when asked, and measures what will go.
    bool build(QWErrorPtr *error);
    quint64 length() const { return length_; }
    // The bytes an attempt sends, from the start; null without a body.
    std::shared_ptr<QWInputStream> streamForAttempt(const std::shared_ptr<QWHTTPRequest> &request) const;

    // The request ends: the files made here go.
    bool removeTemporaryFiles(QWErrorPtr *error);
    // A redirect that turns into a GET sends no body any more.
    bool drop(QWErrorPtr *error);

private:
    void startCollecting();
    void write(const QByteArray &bytes);
    bool compressFile(QWErrorPtr *error);

    QByteArray data_;
    QByteArray compressedData_;
    bool streamsFromDisk_ = false;
    QString filePath_;
    QString compressedFilePath_;
    bool madeFile_ = false;
    std::unique_ptr<QFile> writeStream_;
    bool compressed_ = false;
    quint64 length_ = 0;
};

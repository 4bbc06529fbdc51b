#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct z_stream_s;

// gzip of request bodies, in memory piece by piece or file to file.
class QWDataCompressor {
public:
    QWDataCompressor();
    ~QWDataCompressor();
    QWDataCompressor(const QWDataCompressor &) = delete;
    QWDataCompressor &operator=(const QWDataCompressor &) = delete;

    static std::unique_ptr<QWDataCompressor> compressor();
    QWErrorPtr setupStream();
    QWErrorPtr closeStream();
    bool streamReady() const { return streamReady_; }
    // The compressed bytes this piece produced; empty with no error for empty input.
    QByteArray compressBytes(const char *bytes, qsizetype length, QWErrorPtr *error, bool shouldFinish);

    static QByteArray compressData(const QByteArray &data, QWErrorPtr *error);
    static bool compressDataFromFile(const QString &sourcePath, const QString &destinationPath, QWErrorPtr *error);
    static QWErrorPtr deflateErrorWithCode(int code);

private:
    std::unique_ptr<z_stream_s> zStream_;
    bool streamReady_ = false;
};

#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct z_stream_s;

// Inflates gzip or zlib response bodies, in one go or piece by piece as they
// arrive. Concatenated gzip members are decoded one after the other; only a
// stream that reached its end counts as whole.
class QWDataDecompressor {
public:
    QWDataDecompressor();
    ~QWDataDecompressor();
    QWDataDecompressor(const QWDataDecompressor &) = delete;
    QWDataDecompressor &operator=(const QWDataDecompressor &) = delete;

    static std::unique_ptr<QWDataDecompressor> decompressor();
    QWErrorPtr setupStream();
    QWErrorPtr closeStream();
    bool streamReady() const { return streamReady_; }
    // The bytes this piece inflated to; continues the stream of earlier calls.
    QByteArray uncompressBytes(const char *bytes, qsizetype length, QWErrorPtr *error);
    // The same, handing the output to `sink` in pieces of at most 256 KiB; a
    // sink answering false stops the work.
    using Sink = std::function<bool(const char *bytes, qsizetype length)>;
    bool uncompressBytes(const char *bytes, qsizetype length, const Sink &sink, QWErrorPtr *error);
    // After the last piece: an error when the stream stopped before its end.
    QWErrorPtr finishStream() const;
    // Stops with an error once more than this many bytes came out (0: no limit).
    void setOutputLimit(qint64 limit) { outputLimit_ = limit; }

    static QByteArray uncompressData(const QByteArray &data, QWErrorPtr *error);
    static bool uncompressDataFromFile(const QString &sourcePath, const QString &destinationPath, QWErrorPtr *error);
    static QWErrorPtr inflateErrorWithCode(int code);
    // The error of a body past its size limit, inflated or not.
    static QWErrorPtr outputLimitError(qint64 limit);
    // In-memory bodies stop with an error past this size, so a small hostile
    // body cannot fill the memory.
    static constexpr qint64 defaultMemoryLimit = 512LL * 1024 * 1024;

private:
    std::unique_ptr<z_stream_s> zStream_;
    bool streamReady_ = false;
    bool reachedEnd_ = false;
    bool sawInput_ = false;
    qint64 outputLimit_ = 0;
    qint64 produced_ = 0;
};

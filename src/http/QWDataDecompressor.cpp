/*
 * Inflates one zlib or gzip body that may arrive in any number of pieces, keeping a single zlib
 * stream alive across calls to uncompressBytes. setupStream must succeed before any piece is fed;
 * decompressor() calls it, and closeStream or the destructor releases it. Every piece adds to a
 * running output count that is checked against the optional limit, and finishStream, called after
 * the last piece, reports a body that never reached its stream end. The static helpers run a fresh
 * decompressor over a whole buffer, capped by defaultMemoryLimit, or hand one to the file
 * transcoder, which feeds the source file piece by piece.
 */
#include "http/QWDataDecompressor.h"

#include "http/ZFileTranscoder.h"

#include <zlib.h>

namespace {

// True when the remaining input opens with the two gzip magic bytes; with fewer than two bytes
// left the rest counts as no further member and is ignored.
bool startsGzipMember(const Bytef *bytes, uInt length)
{
    return length >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

} // namespace

QWDataDecompressor::QWDataDecompressor()
    : zStream_(std::make_unique<z_stream>())
{
}

QWDataDecompressor::~QWDataDecompressor()
{
    // closeStream does nothing when the stream was never set up or is already closed, so an
    // explicit close before destruction leads to no second inflateEnd.
    closeStream();
}

std::unique_ptr<QWDataDecompressor> QWDataDecompressor::decompressor()
{
    auto made = std::make_unique<QWDataDecompressor>();
    // The status of setupStream is dropped; if setup fails, streamReady stays false and every
    // later non-empty uncompressBytes call answers a stream error.
    made->setupStream();
    return made;
}

QWErrorPtr QWDataDecompressor::setupStream()
{
    // A second call on a ready stream keeps its current state instead of restarting it.
    if (streamReady_)
        return nullptr;
    *zStream_ = z_stream {};
    // Window bits 15 + 32: zlib or gzip, whichever header the data has.
    const int status = inflateInit2(zStream_.get(), 47);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    streamReady_ = true;
    // Only reachedEnd_ is reset here; produced_ and sawInput_ keep their values across a close and
    // a new setup.
    reachedEnd_ = false;
    return nullptr;
}

QWErrorPtr QWDataDecompressor::closeStream()
{
    if (!streamReady_)
        return nullptr;
    // Cleared before inflateEnd, so even a failed end leaves the object closed and a repeated
    // close does nothing.
    streamReady_ = false;
    const int status = inflateEnd(zStream_.get());
    return status == Z_OK ? nullptr : inflateErrorWithCode(status);
}

QByteArray QWDataDecompressor::uncompressBytes(const char *bytes, qsizetype length, QWErrorPtr *error)
{
    QByteArray output;
    const bool worked = uncompressBytes(
        bytes, length,
        [&output](const char *piece, qsizetype pieceLength) {
            // This sink never refuses, so only an inflate error or the output limit stops the
            // call.
            output.append(piece, pieceLength);
            return true;
        },
        error);
    // On failure any output already gathered is thrown away.
    return worked ? output : QByteArray();
}

bool QWDataDecompressor::uncompressBytes(const char *bytes, qsizetype length, const Sink &sink, QWErrorPtr *error)
{
    // Empty input succeeds without touching state and without setting sawInput_, so a body made
    // only of empty pieces passes finishStream.
    if (length == 0)
        return true;
    if (!streamReady_) {
        if (error)
            *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return false;
    }
    // Once set, finishStream treats a stream that never reached its end as truncated.
    sawInput_ = true;
    // Output goes out in bounded pieces, so a small hostile body is caught by
    // the limit (or written away) before it has taken much memory.
    constexpr qsizetype pieceSize = 256 * 1024;
    char piece[pieceSize];
    // zlib wants a non-const next_in but only reads from it.
    zStream_->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
    zStream_->avail_in = uInt(length);
    for (;;) {
        // Example: two gzip members A and B in one piece; inflate stops with Z_STREAM_END at the
        // start of B, the magic bytes match, and inflateReset lets B decode into the same output.
        if (reachedEnd_) {
            // A further gzip member continues the body; anything else after the end is ignored.
            if (!startsGzipMember(zStream_->next_in, zStream_->avail_in))
                return true;
            // inflateReset keeps the window bits given to inflateInit2, so header detection still
            // applies to the next member.
            inflateReset(zStream_.get());
            reachedEnd_ = false;
        }
        zStream_->next_out = reinterpret_cast<Bytef *>(piece);
        zStream_->avail_out = uInt(pieceSize);
        const int status = inflate(zStream_.get(), Z_NO_FLUSH);
        const qsizetype produced = pieceSize - qsizetype(zStream_->avail_out);
        produced_ += produced;
        // The limit is checked on the total across all calls, before the sink sees the piece.
        // Example: limit 512 MiB, 100 KiB short of it so far, and this round gives 256 KiB, so the
        // call fails.
        if (outputLimit_ > 0 && produced_ > outputLimit_) {
            if (error)
                *error = outputLimitError(outputLimit_);
            return false;
        }
        // A sink answering false stops the call with no error set.
        if (produced > 0 && !sink(piece, produced))
            return false;
        if (status == Z_STREAM_END) {
            reachedEnd_ = true;
            // The loop goes back to the top, where any bytes after the end are checked for a
            // further member.
            continue;
        }
        // Z_BUF_ERROR only means no progress was possible with the current buffers, not that the
        // data is corrupt.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (error)
                *error = inflateErrorWithCode(status);
            return false;
        }
        // All input is taken and the buffer was not filled, so nothing is pending. A buffer filled
        // exactly may hide more output, so the loop runs again.
        if (zStream_->avail_in == 0 && zStream_->avail_out > 0)
            return true;
        // No progress and no input left: the rest must come with the next call.
        if (status == Z_BUF_ERROR && zStream_->avail_in == 0)
            return true;
    }
}

QWErrorPtr QWDataDecompressor::finishStream() const
{
    // A stream that received no data, or one that completed, counts as whole, so an empty body is
    // not an error.
    if (!sawInput_ || reachedEnd_)
        return nullptr;
    return makeRequestError(
        QWCompressionError, QStringLiteral("Decompression of data failed because the compressed data ended early"));
}

QByteArray QWDataDecompressor::uncompressData(const QByteArray &data, QWErrorPtr *error)
{
    // Empty input gives an empty result and no error, without creating a stream.
    if (data.isEmpty())
        return {};
    auto made = decompressor();
    made->setOutputLimit(defaultMemoryLimit);
    QWErrorPtr failure;
    QByteArray result = made->uncompressBytes(data.constData(), data.size(), &failure);
    // The truncation check runs only when inflating succeeded, so the first error found is the one
    // reported.
    if (!failure)
        failure = made->finishStream();
    if (failure) {
        if (error)
            *error = failure;
        return {};
    }
    return result;
}

bool QWDataDecompressor::uncompressDataFromFile(
    const QString &sourcePath, const QString &destinationPath, QWErrorPtr *error)
{
    // The three callbacks capture made by reference; it lives until transcodeFile returns.
    auto made = decompressor();
    zfile::Transcoder transcoder {
        QStringLiteral("Decompression"),
        [&](const QByteArray &piece, bool, const zfile::Transcoder::Write &write, QWErrorPtr *pieceError) {
            // The transcoder's write function serves as the sink, so a failed write stops the
            // inflating.
            return made->uncompressBytes(piece.constData(), piece.size(), write, pieceError);
        },
        [&](QWErrorPtr *finishError) {
            *finishError = made->finishStream();
            // The finish step gives no further bytes; it only checks for truncation.
            return QByteArray();
        },
        [&] { return made->closeStream(); },
    };
    return zfile::transcodeFile(sourcePath, destinationPath, transcoder, error);
}

QWErrorPtr QWDataDecompressor::outputLimitError(qint64 limit)
{
    return makeRequestError(QWCompressionError,
        QStringLiteral("Decompression of data failed because it inflates past %1 bytes").arg(limit));
}

QWErrorPtr QWDataDecompressor::inflateErrorWithCode(int code)
{
    return makeRequestError(QWCompressionError, QStringLiteral("Decompression of data failed with code %1").arg(code));
}

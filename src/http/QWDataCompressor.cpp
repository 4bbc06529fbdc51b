#include "http/QWDataCompressor.h"

#include "http/ZFileTranscoder.h"

#include <zlib.h>

#include <algorithm>

QWDataCompressor::QWDataCompressor()
    : zStream_(std::make_unique<z_stream>())
{
}

QWDataCompressor::~QWDataCompressor()
{
    closeStream();
}

std::unique_ptr<QWDataCompressor> QWDataCompressor::compressor()
{
    auto made = std::make_unique<QWDataCompressor>();
    made->setupStream();
    return made;
}

QWErrorPtr QWDataCompressor::setupStream()
{
    if (streamReady_)
        return nullptr;
    *zStream_ = z_stream {};
    // Window bits 15 + 16: a gzip wrapper rather than zlib's.
    const int status = deflateInit2(zStream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    streamReady_ = true;
    return nullptr;
}

QWErrorPtr QWDataCompressor::closeStream()
{
    if (!streamReady_)
        return nullptr;
    streamReady_ = false;
    const int status = deflateEnd(zStream_.get());
    // A stream closed before it finished answers Z_DATA_ERROR; nothing is lost then.
    return status == Z_OK || status == Z_DATA_ERROR ? nullptr : deflateErrorWithCode(status);
}

QByteArray QWDataCompressor::compressBytes(const char *bytes, qsizetype length, QWErrorPtr *error, bool shouldFinish)
{
    if (length == 0 && !shouldFinish)
        return {};
    if (!streamReady_) {
        if (error)
            *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return {};
    }
    const qsizetype step = std::max<qsizetype>(length / 2, 1024);
    QByteArray output(step, Qt::Uninitialized);
    zStream_->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
    zStream_->avail_in = uInt(length);
    const uLong before = zStream_->total_out;
    int status = Z_OK;
    do {
        const qsizetype produced = qsizetype(zStream_->total_out - before);
        if (produced >= output.size())
            output.resize(output.size() + step);
        zStream_->next_out = reinterpret_cast<Bytef *>(output.data() + produced);
        zStream_->avail_out = uInt(output.size() - produced);
        status = deflate(zStream_.get(), shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END || status == Z_BUF_ERROR)
            break;
        if (status != Z_OK) {
            if (error)
                *error = deflateErrorWithCode(status);
            return {};
        }
    } while (zStream_->avail_out == 0 || zStream_->avail_in > 0);
    output.resize(qsizetype(zStream_->total_out - before));
    return output;
}

QByteArray QWDataCompressor::compressData(const QByteArray &data, QWErrorPtr *error)
{
    if (data.isEmpty())
        return {};
    auto made = compressor();
    return made->compressBytes(data.constData(), data.size(), error, true);
}

bool QWDataCompressor::compressDataFromFile(
    const QString &sourcePath, const QString &destinationPath, QWErrorPtr *error)
{
    auto made = compressor();
    bool compressedSome = false;
    zfile::Transcoder transcoder {
        QStringLiteral("Compression"),
        [&](const QByteArray &piece, bool last, const zfile::Transcoder::Write &write, QWErrorPtr *pieceError) {
            compressedSome = !last;
            const QByteArray out = made->compressBytes(piece.constData(), piece.size(), pieceError, last);
            return !*pieceError && write(out.constData(), out.size());
        },
        [&](QWErrorPtr *finishError) {
            // Input that ended on a whole piece has not been finished yet.
            return compressedSome ? made->compressBytes(nullptr, 0, finishError, true) : QByteArray();
        },
        [&] { return made->closeStream(); },
    };
    return zfile::transcodeFile(sourcePath, destinationPath, transcoder, error);
}

QWErrorPtr QWDataCompressor::deflateErrorWithCode(int code)
{
    return makeRequestError(QWCompressionError, QStringLiteral("Compression of data failed with code %1").arg(code));
}

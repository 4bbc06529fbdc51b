#pragma once

#include "http/QWError.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The file-to-file loop shared by compression and decompression: reads the
// source in 256 KiB pieces, hands each to `transcode` and writes the result.
namespace zfile {

struct Transcoder {
    QString verb; // "Compression" or "Decompression"
    // Piece in, output handed to `write` (which answers false when it failed);
    // `last` is set for the final piece.
    using Write = std::function<bool(const char *bytes, qsizetype length)>;
    std::function<bool(const QByteArray &piece, bool last, const Write &write, QWErrorPtr *error)> transcode;
    // After the whole input: what is left to write, or an error.
    std::function<QByteArray(QWErrorPtr *error)> finish;
    std::function<QWErrorPtr()> close;
};

constexpr qint64 chunkSize = 262144;

bool transcodeFile(
    const QString &sourcePath, const QString &destinationPath, const Transcoder &transcoder, QWErrorPtr *error);

} // namespace zfile

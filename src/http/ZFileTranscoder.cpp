/*
 * Drives a Transcoder from one file to another: it opens the destination, then the source, feeds
 * the source in chunkSize pieces to transcode, writes what finish returns and closes the
 * transcoder. Each return path calls close exactly once. Failures return false, with the error
 * stored only when the caller passed a place for it.
 */
#include "http/ZFileTranscoder.h"

#include <QFile>
#include <QFileInfo>

namespace zfile {

namespace {

// Returns false so callers can return its result directly; nothing is stored when error is null.
bool failWith(QWErrorPtr *error, const QString &text, QWErrorPtr underlying = {})
{
    if (error)
        *error = makeRequestError(QWCompressionError, text, std::move(underlying));
    return false;
}

QWErrorPtr fileError(const QFile &file)
{
    return makeError(QStringLiteral("QWFileErrorDomain"), int(file.error()), file.errorString());
}

} // namespace

bool transcodeFile(
    const QString &sourcePath, const QString &destinationPath, const Transcoder &transcoder, QWErrorPtr *error)
{
    QFile destination(destinationPath);
    // The destination is opened and truncated before the source is checked, so a missing source
    // still leaves an empty destination file.
    if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        transcoder.close();
        return failWith(error,
            QStringLiteral("%1 of %2 failed because we were to create a file at %3")
                .arg(transcoder.verb, sourcePath, destinationPath));
    }
    QFile source(sourcePath);
    if (!QFileInfo(sourcePath).isFile()) {
        transcoder.close();
        return failWith(
            error, QStringLiteral("%1 of %2 failed the file does not exist").arg(transcoder.verb, sourcePath));
    }
    if (!source.open(QIODevice::ReadOnly)) {
        transcoder.close();
        return failWith(error,
            QStringLiteral("%1 of %2 failed because we were unable to read from the source data file")
                .arg(transcoder.verb, sourcePath),
            fileError(source));
    }
    bool writeFailed = false;
    auto writeOut = [&](const char *bytes, qsizetype length) {
        // An empty write counts as success. The flag is overwritten on every call, so it reflects
        // only the latest write.
        writeFailed = length > 0 && destination.write(bytes, length) != length;
        return !writeFailed;
    };
    auto writeFailure = [&] {
        transcoder.close();
        return failWith(error,
            QStringLiteral("%1 of %2 failed because we were unable to write to the destination data "
                           "file at %3")
                .arg(transcoder.verb, sourcePath, destinationPath),
            fileError(destination));
    };
    for (;;) {
        const QByteArray piece = source.read(chunkSize);
        if (source.error() != QFile::NoError) {
            transcoder.close();
            return failWith(error,
                QStringLiteral("%1 of %2 failed because we were unable to read from the source data file")
                    .arg(transcoder.verb, sourcePath),
                fileError(source));
        }
        if (piece.isEmpty())
            break;
        QWErrorPtr pieceError;
        // last is set when a piece is shorter than chunkSize. A file of exactly 524288 bytes gives
        // two full pieces and then an empty read ends the loop, so no piece is marked last.
        if (!transcoder.transcode(piece, piece.size() < chunkSize, writeOut, &pieceError)) {
            // The flag separates a refusal caused by the destination from the transcoder's own
            // error, so the reported error names the destination file.
            if (writeFailed)
                return writeFailure();
            transcoder.close();
            if (error)
                *error = pieceError;
            return false;
        }
    }
    QWErrorPtr finishError;
    const QByteArray tail = transcoder.finish(&finishError);
    if (finishError) {
        transcoder.close();
        if (error)
            *error = finishError;
        return false;
    }
    if (!writeOut(tail.constData(), tail.size()))
        return writeFailure();
    // An error from close turns an otherwise complete run into a failure.
    if (QWErrorPtr closeError = transcoder.close()) {
        if (error)
            *error = closeError;
        return false;
    }
    return true;
}

} // namespace zfile

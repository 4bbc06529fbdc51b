/*
 * Holds a request body in memory or in a file, gzips it when asked, measures it, and gives each
 * attempt a fresh stream from the start. append and appendFile collect bytes through
 * startCollecting and write. build closes the collection and fixes length_, and streamForAttempt
 * picks the gzipped or plain bytes. Files made here are removed by drop, removeTemporaryFiles or
 * the destructor.
 */
#include "http/HTTPRequestBody.h"

#include "http/HTTPTemporaryFile.h"
#include "http/QWDataCompressor.h"
#include "http/QWInputStream.h"

#include <QFileInfo>

HTTPRequestBody::~HTTPRequestBody()
{
    removeTemporaryFiles(nullptr);
}

void HTTPRequestBody::copyTo(HTTPRequestBody &other) const
{
    other.data_ = data_;
    // madeFile_ and the compression state are not copied, so the copy never removes a file this
    // body made.
    other.streamsFromDisk_ = streamsFromDisk_;
    other.filePath_ = filePath_;
    other.length_ = length_;
}

void HTTPRequestBody::setData(const QByteArray &data)
{
    data_ = data;
    length_ = quint64(data.size());
}

void HTTPRequestBody::startCollecting()
{
    // An in-memory body needs no file; write then appends to data_.
    if (!streamsFromDisk_)
        return;
    if (filePath_.isEmpty()) {
        // A path given by setFilePath is used as it is and is truncated by the open below; only a
        // path made here is marked for removal.
        filePath_ = httptemporary::newPath();
        madeFile_ = true;
    }
    if (!writeStream_) {
        writeStream_ = std::make_unique<QFile>(filePath_);
        httptemporary::openPrivately(*writeStream_, QIODevice::WriteOnly | QIODevice::Truncate);
    }
}

void HTTPRequestBody::write(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (streamsFromDisk_)
        writeStream_->write(bytes);
    else
        data_.append(bytes);
}

void HTTPRequestBody::append(const QByteArray &bytes)
{
    startCollecting();
    write(bytes);
}

void HTTPRequestBody::appendFile(const QString &path)
{
    startCollecting();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (;;) {
        // Reads 256 KiB at a time; an empty piece ends the copy. A file that fails to open adds
        // nothing.
        const QByteArray piece = file.read(262144);
        if (piece.isEmpty())
            break;
        write(piece);
    }
}

bool HTTPRequestBody::compressFile(QWErrorPtr *error)
{
    // The compressed file is made once per body, and later builds reuse it.
    if (!compressedFilePath_.isEmpty())
        return true;
    compressedFilePath_ = httptemporary::newPath();
    // Made private first: the compressor writes into the file as it is.
    QFile made(compressedFilePath_);
    httptemporary::openPrivately(made, QIODevice::WriteOnly);
    made.close();
    return QWDataCompressor::compressDataFromFile(filePath_, compressedFilePath_, error);
}

bool HTTPRequestBody::build(QWErrorPtr *error)
{
    if (!filePath_.isEmpty()) {
        // Closing the write stream flushes the collected bytes, so the size measured below is the
        // file's full length.
        writeStream_.reset();
        if (compressed_ && !compressFile(error))
            return false;
        const QString sendPath = compressed_ ? compressedFilePath_ : filePath_;
        const QFileInfo info(sendPath);
        if (!info.exists()) {
            *error = makeRequestError(QWFileManagementError,
                QStringLiteral("Failed to get attributes for file at path '%1'").arg(sendPath),
                makeError(QStringLiteral("QWFileErrorDomain"), ENOENT, QStringLiteral("No such file")));
            return false;
        }
        // length_ is the size actually sent: the gzipped file's size when compressed.
        length_ = quint64(info.size());
        return true;
    }
    if (compressed_) {
        QWErrorPtr compressError;
        compressedData_ = QWDataCompressor::compressData(data_, &compressError);
        if (compressError) {
            *error = compressError;
            return false;
        }
        length_ = quint64(compressedData_.size());
        return true;
    }
    length_ = quint64(data_.size());
    return true;
}

std::shared_ptr<QWInputStream> HTTPRequestBody::streamForAttempt(const std::shared_ptr<QWHTTPRequest> &request) const
{
    if (streamsFromDisk_ && QFileInfo::exists(filePath_)) {
        const bool sendCompressed = !compressedFilePath_.isEmpty() && QFileInfo::exists(compressedFilePath_);
        // The gzipped file is sent only if it was made and still exists; otherwise the plain file
        // goes.
        return QWInputStream::inputStreamWithFileAtPath(sendCompressed ? compressedFilePath_ : filePath_, request);
    }
    // No data and no usable file gives null, meaning no body.
    if (data_.isEmpty())
        return nullptr;
    return QWInputStream::inputStreamWithData(
        compressed_ && !compressedData_.isEmpty() ? compressedData_ : data_, request);
}

bool HTTPRequestBody::removeTemporaryFiles(QWErrorPtr *error)
{
    writeStream_.reset();
    // The compressed file is always one made here; the collected file only when madeFile_ says so.
    // Both removals run even if the first fails.
    bool removed = httptemporary::remove(compressedFilePath_, error);
    compressedFilePath_.clear();
    if (madeFile_) {
        removed = httptemporary::remove(filePath_, error) && removed;
        filePath_.clear();
        madeFile_ = false;
    }
    return removed;
}

bool HTTPRequestBody::drop(QWErrorPtr *error)
{
    const bool removed = removeTemporaryFiles(error);
    // Everything is cleared, so later attempts get a null stream and a length of zero.
    data_.clear();
    compressedData_.clear();
    filePath_.clear();
    streamsFromDisk_ = false;
    length_ = 0;
    return removed;
}

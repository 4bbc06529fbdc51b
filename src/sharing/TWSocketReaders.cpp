#include "sharing/TWSocketReaders.h"

#include "logger/Logger.h"
#include "sharing/SharingWire.h"
#include "sharing/UploadedFile.h"

#include <algorithm>

namespace sharing {

using namespace wire;

TWSocketReader::TWSocketReader(SocketPtr socket, TWServer *server, QString className, long commandTag)
    : socket_(std::move(socket))
    , server_(server)
    , className_(std::move(className))
    , commandTag_(commandTag)
{
}

TWSocketReader::~TWSocketReader() = default;

void TWSocketReader::startReader()
{
    // The length first, then exactly that many bytes: a length is never
    // taken from a read that may hold fewer than its four bytes.
    socket_->readDataToLength(4, requestTimeout, commandTag_);
    socket_->writeData(int32Data(0), -1, TagHandshake);
}

void TWSocketReader::doReadData(const QByteArray &data, long tag)
{
    if (tag != commandTag_) {
        handleRead(data, tag);
        return;
    }
    if (!readCommandHeader_) {
        const qint32 length = readInt32(data);
        if (length <= 0 || length > maxArchiveLength) {
            refuse(QStringLiteral("parameter archive length %1 is outside 1 to %2").arg(length).arg(maxArchiveLength));
            return;
        }
        readCommandHeader_ = true;
        socket_->readDataToLength(static_cast<size_t>(length), requestTimeout, commandTag_);
        return;
    }
    readCommandHeader_ = false;
    QString error;
    const std::optional<QVariantMap> parameter = decodeParameter(data, &error);
    if (!parameter) {
        LogMessage(className_, 0, QStringLiteral("Unarchiver object error: %@"), error);
        socket_->writeData(errorReply(-2), -1, commandTag_);
        closeAfterWriting();
        return;
    }
    server_->didFinishGreeting(socket_, readAheadAllowance());
    handleParameter(*parameter);
}

void TWSocketReader::refuse(const QString &reason)
{
    LogMessage(className_, 0, QStringLiteral("Closing the connection from %@: %@"), socket_->connectedHost(), reason);
    server_->releaseSlot(this);
    socket_->disconnect();
}

// The slot is free before the last write goes out: once the exchange has
// ended for the peer, its next request must find room.
void TWSocketReader::closeAfterWriting()
{
    server_->releaseSlot(this);
    socket_->disconnectAfterWriting();
}

void TWSocketReader::watchForClose()
{
    socket_->readDataWithTimeout(requestTimeout, TagIdle, 1);
}

// ---- data request

TWSocketDataInfoReader::TWSocketDataInfoReader(SocketPtr socket, TWServer *server)
    : TWSocketReader(std::move(socket), server, QStringLiteral("TWSocketDataInfoReader"), TagDataCommand)
{
}

QByteArray TWSocketDataInfoReader::errorReply(qint64 value) const
{
    return int32Data(static_cast<qint32>(value));
}

void TWSocketDataInfoReader::handleParameter(const QVariantMap &parameter)
{
    const QByteArray reply = server_->onSocketDataInfoReaderDataRquest(this, parameter);
    if (reply.size() > maxDataReplyLength) {
        refuse(QStringLiteral("the reply of %1 bytes is too long").arg(reply.size()));
        return;
    }
    server_->didFinishExchange(this);
    socket_->writeData(
        reply.isEmpty() ? int32Data(0) : int32Data(static_cast<qint32>(reply.size())) + reply, -1, TagDataReply);
    // The client closes once it has the reply; one that does not is timed out.
    watchForClose();
}

void TWSocketDataInfoReader::handleRead(const QByteArray &, long)
{
    refuse(QStringLiteral("bytes after the data request"));
}

// ---- download

TWSocketFileReader::TWSocketFileReader(SocketPtr socket, TWServer *server)
    : TWSocketReader(std::move(socket), server, QStringLiteral("TWSocketFileReader"), TagDownloadCommand)
{
}

QByteArray TWSocketFileReader::errorReply(qint64 value) const
{
    return int64Data(value);
}

void TWSocketFileReader::handleParameter(const QVariantMap &parameter)
{
    dataReader_ = server_->onSocketRequestFileByParameter(this, parameter);
    const quint64 length = dataReader_ ? dataReader_->length() : 0;
    if (length == 0 || length > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        socket_->writeData(int64Data(0), -1, TagDownloadTotal);
        closeAfterWriting();
        return;
    }
    dataLength_ = static_cast<qint64>(length);
    socket_->readDataToLength(1, requestTimeout, TagDownloadTotal);
    socket_->writeData(int64Data(dataLength_), -1, TagDownloadTotal);
}

qint64 TWSocketFileReader::largestPackage() const
{
    return std::clamp<qint64>(server_->limits().downloadPackageSize, 1, packageSize);
}

// A peer holds at most one package unread: the next goes out after its
// acknowledgement.
qint64 TWSocketFileReader::readAheadAllowance() const
{
    return largestPackage() + qint64(sizeof(qint32));
}

// The next acknowledgement is read only once the package before it has gone
// out whole: a peer that acknowledges ahead without reading then holds at
// most one package in memory, and the file is read as the socket drains.
// The package has only gone into the system's buffers then, so the peer is
// given the time to read it at the minimum rate besides the usual wait.
void TWSocketFileReader::didWriteData(long tag)
{
    if (tag != TagDownloadPackage || --packageWritesPending_ != 0)
        return;
    const double readingTime
        = double(packageLength_) / double(std::max<qint64>(1, server_->limits().minimumBytesPerSecond));
    socket_->readDataToLength(1, requestTimeout + readingTime, TagDownloadTotal);
}

void TWSocketFileReader::handleRead(const QByteArray &data, long tag)
{
    if (tag != TagDownloadTotal || data != lf()) {
        refuse(QStringLiteral("unexpected bytes in a download"));
        return;
    }
    if (dataSendedLength_ >= dataLength_) {
        watchForClose();
        return;
    }
    const qint64 chunk = std::min(largestPackage(), dataLength_ - dataSendedLength_);
    const QByteArray bytes
        = dataReader_->readDataOfRange(static_cast<quint64>(dataSendedLength_), static_cast<quint64>(chunk));
    if (bytes.size() != chunk) {
        refuse(QStringLiteral("the file to send could not be read"));
        return;
    }
    dataSendedLength_ += chunk;
    packageLength_ = chunk;
    if (dataSendedLength_ >= dataLength_)
        server_->didFinishExchange(this);
    // Two writes rather than one joined copy of the chunk.
    packageWritesPending_ = 2;
    socket_->writeData(int32Data(static_cast<qint32>(chunk)), -1, TagDownloadPackage);
    socket_->writeData(bytes, -1, TagDownloadPackage);
}

// ---- upload

TWSocketFileUpload::TWSocketFileUpload(SocketPtr socket, TWServer *server)
    : TWSocketReader(std::move(socket), server, QStringLiteral("TWSocketFileUpload"), TagUploadCommand)
{
}

TWSocketFileUpload::~TWSocketFileUpload()
{
    if (!finished_ && !outputPath_.isEmpty())
        QFile::remove(outputPath_);
    server_->releaseReceivingSpace(this);
}

QByteArray TWSocketFileUpload::errorReply(qint64 value) const
{
    return int64Data(value);
}

void TWSocketFileUpload::didDisconnect()
{
    if (!finished_ && !outputPath_.isEmpty()) {
        outputStream_.close();
        QFile::remove(outputPath_);
        outputPath_.clear();
    }
    server_->releaseReceivingSpace(this);
}

void TWSocketFileUpload::abandon(const QString &reason)
{
    didDisconnect();
    refuse(reason);
}

void TWSocketFileUpload::handleParameter(const QVariantMap &parameter)
{
    if (!parameter.contains(QStringLiteral("Size"))) {
        refuse(QStringLiteral("the upload names no size"));
        return;
    }
    parameter_ = parameter;
    dataLength_ = parameter.value(QStringLiteral("Size")).toLongLong();
    if (dataLength_ < 1) {
        LogMessage(className_, 0, QStringLiteral("Read file size == 0"));
        socket_->writeData(int64Data(-3), -1, TagUploadCommand);
        closeAfterWriting();
        return;
    }
    // Refused before any file is made: a name that can never be kept.
    if (usableUploadName(parameter.value(QStringLiteral("Name")).toString()).isEmpty()) {
        refuse(QStringLiteral("the upload names no usable file name"));
        return;
    }
    QString error;
    outputPath_ = createReceivingFile(&error);
    outputStream_.setFileName(outputPath_);
    if (outputPath_.isEmpty() || !outputStream_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        abandon(error.isEmpty() ? outputStream_.errorString() : error);
        return;
    }
    if (!server_->reserveReceivingSpace(this, outputPath_, dataLength_, &error)) {
        abandon(error);
        return;
    }
    socket_->readDataToLength(4, requestTimeout, TagUploadPackageLength);
    socket_->writeData(int64Data(-2), -1, TagUploadCommand);
}

void TWSocketFileUpload::handleRead(const QByteArray &data, long tag)
{
    if (tag == TagUploadPackageLength) {
        const qint32 length = readInt32(data);
        if (length <= 0 || length > packageSize || length > dataLength_ - dataReadedLength_) {
            abandon(QStringLiteral("package length %1 is outside 1 to %2")
                        .arg(length)
                        .arg(std::min(packageSize, dataLength_ - dataReadedLength_)));
            return;
        }
        socket_->readDataToLength(static_cast<size_t>(length), requestTimeout, TagUploadPackage);
        socket_->writeData(lf(), -1, TagUploadPackageLength);
        return;
    }
    if (tag != TagUploadPackage || outputPath_.isEmpty()) {
        abandon(QStringLiteral("unexpected bytes in an upload"));
        return;
    }
    if (outputStream_.write(data) != data.size()) {
        abandon(QStringLiteral("cannot write the uploaded file: %1").arg(outputStream_.errorString()));
        return;
    }
    dataReadedLength_ += data.size();
    if (dataReadedLength_ < dataLength_) {
        socket_->readDataToLength(4, requestTimeout, TagUploadPackageLength);
        socket_->writeData(lf(), -1, TagUploadCommand);
        return;
    }
    outputStream_.close();
    finished_ = true;
    // Free while the owner keeps the file: the peer's next upload may come
    // the moment the acknowledgement below reaches it.
    server_->releaseSlot(this);
    server_->releaseReceivingSpace(this);
    server_->onSocketRecevieData(this, outputPath_, parameter_);
    socket_->writeData(lf(), -1, TagUploadCommand);
    closeAfterWriting();
}

} // namespace sharing

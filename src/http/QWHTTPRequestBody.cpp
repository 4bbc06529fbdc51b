#include "http/ConnectionTable.h"
#include "http/QWDataCompressor.h"
#include "http/QWDataDecompressor.h"
#include "http/QWHTTPRequest.h"
#include "http/QWNetworkQueue.h"

#include "platform/foundation/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

QString temporaryPath()
{
    return QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QWErrorPtr fileSystemError(const QFile &file)
{
    return makeError(QStringLiteral("QWFileErrorDomain"), int(file.error()), file.errorString());
}

QWErrorPtr attributesError(const QString &path)
{
    return makeRequestError(QWFileManagementError,
        QStringLiteral("Failed to get attributes for file at path '%1'").arg(path),
        makeError(QStringLiteral("QWFileErrorDomain"), ENOENT, QStringLiteral("No such file")));
}

QWErrorPtr moveError(const QString &from, const QString &to, const QFile &file)
{
    return makeRequestError(QWFileManagementError,
        QStringLiteral("Failed to move file from '%1' to '%2'").arg(from, to), fileSystemError(file));
}

// The start of a "bytes first-last/total" Content-Range, or -1.
qint64 contentRangeStart(const QString &value)
{
    const QString text = value.trimmed();
    if (!text.startsWith(QLatin1String("bytes ")))
        return -1;
    bool ok = false;
    const qint64 start = text.mid(6).section(QLatin1Char('-'), 0, 0).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

// ---- collecting the body

void QWHTTPRequest::setupPostBody()
{
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyFilePath_.isEmpty()) {
            postBodyFilePath_ = temporaryPath();
            didCreateTemporaryPostDataFile_ = true;
        }
        if (!postBodyWriteStream_) {
            postBodyWriteStream_ = std::make_unique<QFile>(postBodyFilePath_);
            postBodyWriteStream_->open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }
}

void QWHTTPRequest::appendPostData(const QByteArray &data)
{
    setupPostBody();
    appendBodyBytes(data);
}

void QWHTTPRequest::appendBodyBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (shouldStreamPostDataFromDisk_)
        postBodyWriteStream_->write(bytes);
    else
        postBody_.append(bytes);
}

void QWHTTPRequest::appendPostDataFromFile(const QString &path)
{
    setupPostBody();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (;;) {
        const QByteArray piece = file.read(262144);
        if (piece.isEmpty())
            break;
        appendBodyBytes(piece);
    }
}

void QWHTTPRequest::setPostBody(const QByteArray &body)
{
    postBody_ = body;
    postLength_ = quint64(body.size());
    setRequestMethod(requestMethod_);
}

void QWHTTPRequest::setPostBodyFilePath(const QString &path)
{
    postBodyFilePath_ = path;
    setRequestMethod(requestMethod_);
}

void QWHTTPRequest::setShouldStreamPostDataFromDisk(bool stream)
{
    shouldStreamPostDataFromDisk_ = stream;
}

void QWHTTPRequest::buildPostBody()
{
    if (haveBuiltPostBody_)
        return;
    finishBuildingPostBody();
}

void QWHTTPRequest::finishBuildingPostBody()
{
    if (!postBodyFilePath_.isEmpty()) {
        postBodyWriteStream_.reset();
        QString sendPath = postBodyFilePath_;
        if (shouldCompressRequestBody_) {
            if (compressedPostBodyFilePath_.isEmpty()) {
                compressedPostBodyFilePath_ = temporaryPath();
                QWErrorPtr compressError;
                if (!QWDataCompressor::compressDataFromFile(
                        postBodyFilePath_, compressedPostBodyFilePath_, &compressError)) {
                    failWithError(compressError);
                    return;
                }
            }
            sendPath = compressedPostBodyFilePath_;
        }
        const QFileInfo info(sendPath);
        if (!info.exists()) {
            failWithError(attributesError(sendPath));
            return;
        }
        postLength_ = quint64(info.size());
    } else if (shouldCompressRequestBody_) {
        QWErrorPtr compressError;
        compressedPostBody_ = QWDataCompressor::compressData(postBody_, &compressError);
        if (compressError) {
            failWithError(compressError);
            return;
        }
        postLength_ = quint64(compressedPostBody_.size());
    } else {
        postLength_ = quint64(postBody_.size());
    }
    if (postLength_ > 0) {
        if (requestMethod_ == QLatin1String("GET") || requestMethod_ == QLatin1String("DELETE")
            || requestMethod_ == QLatin1String("HEAD"))
            setRequestMethod(QStringLiteral("POST"));
        addRequestHeader(QStringLiteral("Content-Length"), QString::number(postLength_));
    }
    haveBuiltPostBody_ = true;
}

// ---- receiving

bool QWHTTPRequest::isResponseCompressed() const
{
    return responseHeaders_.value(QStringLiteral("Content-Encoding"))
        .contains(QLatin1String("gzip"), Qt::CaseInsensitive);
}

void QWHTTPRequest::handleBytesAvailable()
{
    if (!headersRead_)
        readResponseHeaders();
    if (complete_ || !readStream_ || !readStream_->hasBytesAvailable())
        return;
    const qsizetype bufferSize = contentLength_ <= 65536 ? 16384 : contentLength_ <= 262144 ? 65536 : 262144;
    const qsizetype length = readSizeUnderThrottle(bufferSize);
    char buffer[262144];
    const qsizetype count = readStream_->read(buffer, length);
    if (count <= 0)
        return;
    const bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses;
    QByteArray inflated;
    if (inflating) {
        if (!dataDecompressor_) {
            dataDecompressor_ = QWDataDecompressor::decompressor();
            if (downloadDestinationPath.isEmpty())
                dataDecompressor_->setOutputLimit(maxInflatedResponseLength);
        }
        QWErrorPtr inflateError;
        inflated = dataDecompressor_->uncompressBytes(buffer, count, &inflateError);
        if (inflateError) {
            cancelLoad();
            failWithError(inflateError);
            return;
        }
    }
    totalBytesRead_ += quint64(count);
    lastActivityTime_ = platform::clock::now();
    incrementBandwidthUsedInLastSecond(quint64(count));
    if (needsRedirect_ && shouldRedirect && allowResumeForFileDownloads)
        return;
    QWHTTPRequestDelegate *target = delegate_;
    if (dataReceivedBlock_ || (target && target->didReceiveData)) {
        passOnReceivedData(inflating ? inflated : QByteArray(buffer, count));
        return;
    }
    if (downloadDestinationPath.isEmpty()) {
        rawResponseData_.append(inflating ? inflated : QByteArray(buffer, count));
        return;
    }
    if (totalBytesRead_ == quint64(count) && !openDownloadStreams())
        return;
    fileDownloadOutputStream_->write(buffer, count);
    if (inflating)
        inflatedFileDownloadOutputStream_->write(inflated);
}

bool QWHTTPRequest::openDownloadStreams()
{
    // The first bytes of an attempt: continue the file only when the server
    // answered the Range with the bytes that follow those on disk.
    const bool askedRange = message_ && message_->headers.contains(QStringLiteral("Range"));
    const qint64 onDisk = temporaryFileDownloadPath.isEmpty() ? 0 : QFileInfo(temporaryFileDownloadPath).size();
    const bool resume = askedRange && responseStatusCode_ == 206
        && contentRangeStart(responseHeaders_.value(QStringLiteral("Content-Range"))) == onDisk && onDisk > 0;
    if (askedRange && !resume && partialDownloadSize_ > 0) {
        incrementDownloadSizeBy(-qint64(partialDownloadSize_));
        partialDownloadSize_ = 0;
    }
    if (!resume) {
        // Afresh: the inflater and the files start over with this body.
        dataDecompressor_.reset();
        fileDownloadOutputStream_.reset();
        inflatedFileDownloadOutputStream_.reset();
    }
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (resume ? QIODevice::Append : QIODevice::Truncate);
    if (!fileDownloadOutputStream_) {
        if (temporaryFileDownloadPath.isEmpty())
            temporaryFileDownloadPath = temporaryPath();
        fileDownloadOutputStream_ = std::make_unique<QFile>(temporaryFileDownloadPath);
        if (!fileDownloadOutputStream_->open(mode)) {
            QWErrorPtr openError = makeRequestError(QWFileManagementError,
                QStringLiteral("Failed to create file at path '%1'").arg(temporaryFileDownloadPath),
                fileSystemError(*fileDownloadOutputStream_));
            cancelLoad();
            failWithError(openError);
            return false;
        }
    }
    const bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses;
    if (inflating && !inflatedFileDownloadOutputStream_) {
        if (!dataDecompressor_)
            dataDecompressor_ = QWDataDecompressor::decompressor();
        if (temporaryUncompressedDataDownloadPath_.isEmpty())
            temporaryUncompressedDataDownloadPath_ = temporaryPath();
        inflatedFileDownloadOutputStream_ = std::make_unique<QFile>(temporaryUncompressedDataDownloadPath_);
        inflatedFileDownloadOutputStream_->open(mode);
    }
    return true;
}

void QWHTTPRequest::finishDownloadFile()
{
    if (downloadDestinationPath.isEmpty() || temporaryFileDownloadPath.isEmpty())
        return;
    fileDownloadOutputStream_.reset();
    inflatedFileDownloadOutputStream_.reset();
    if (!QFileInfo::exists(temporaryFileDownloadPath)) {
        // An empty body wrote nothing: the destination is an empty file.
        QFile empty(temporaryFileDownloadPath);
        empty.open(QIODevice::WriteOnly);
    }
    if (isResponseCompressed()) {
        if (shouldWaitToInflateCompressedResponses) {
            QWErrorPtr inflateError;
            if (!QWDataDecompressor::uncompressDataFromFile(
                    temporaryFileDownloadPath, downloadDestinationPath, &inflateError))
                fileError_ = inflateError;
        } else {
            moveIntoPlace(temporaryUncompressedDataDownloadPath_);
            temporaryUncompressedDataDownloadPath_.clear();
        }
        removeTemporaryDownloadFile();
        return;
    }
    moveIntoPlace(temporaryFileDownloadPath);
    temporaryFileDownloadPath.clear();
}

void QWHTTPRequest::moveIntoPlace(const QString &path)
{
    // A file already at the destination is replaced, inflated or not.
    QWErrorPtr removeError;
    if (!removeFileAtPath(downloadDestinationPath, &removeError)) {
        fileError_ = removeError;
        return;
    }
    QFile downloaded(path);
    if (!downloaded.rename(downloadDestinationPath))
        fileError_ = moveError(path, downloadDestinationPath, downloaded);
}

bool QWHTTPRequest::updatePartialDownloadSize()
{
    if (allowResumeForFileDownloads && !downloadDestinationPath.isEmpty() && !temporaryFileDownloadPath.isEmpty()
        && QFileInfo::exists(temporaryFileDownloadPath)) {
        const QFileInfo info(temporaryFileDownloadPath);
        partialDownloadSize_ = quint64(info.size());
    }
    return true;
}

QByteArray QWHTTPRequest::responseData()
{
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses) {
        auto decompressor = QWDataDecompressor::decompressor();
        decompressor->setOutputLimit(maxInflatedResponseLength);
        QWErrorPtr inflateError;
        QByteArray inflated
            = decompressor->uncompressBytes(rawResponseData_.constData(), rawResponseData_.size(), &inflateError);
        if (inflateError || decompressor->finishStream())
            return {};
        return inflated;
    }
    return rawResponseData_;
}

QString QWHTTPRequest::responseString()
{
    const QByteArray data = responseData();
    if (data.isNull())
        return {};
    QStringDecoder decoder(responseEncoding_);
    return decoder.decode(data);
}

void QWHTTPRequest::useDataFromCache()
{
    auto head = mainRequest();
    QWHTTPRequest &target = head ? *head : *this;
    const QWHeaders headers = downloadCache->cachedResponseHeadersForURL(url_);
    const QString dataPath = downloadCache->pathToCachedResponseDataForURL(url_);
    if (!headers.isEmpty() && !dataPath.isEmpty()) {
        responseStatusCode_ = headers.value(QStringLiteral("X-QWHTTPRequest-Response-Status-Code")).toInt();
        didUseCachedResponse_ = true;
        target.responseHeaders_ = headers;
        target.responseStatusCode_ = responseStatusCode_;
        if (target.downloadDestinationPath.isEmpty())
            target.rawResponseData_ = downloadCache->cachedResponseDataForURL(url_);
        else
            target.downloadDestinationPath = dataPath;
        target.contentLength_ = headers.value(QStringLiteral("Content-Length")).toULongLong();
        target.totalBytesRead_ = target.contentLength_;
        target.parseStringEncodingFromHeaders();
        target.responseCookies_ = QWCookieStorage::cookiesWithResponseHeaderFields(headers, url_);
        if (target.willRedirect()) {
            if (!target.willAskDelegateToConfirmRedirect())
                target.performRedirect();
            return;
        }
    }
    target.complete_ = true;
    target.downloadComplete_ = true;
    if (target.redirectCount_ == 0)
        target.originalURL_ = target.url_;
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    if (head)
        markAsFinished();
}

bool QWHTTPRequest::removeTemporaryFile(QString &path)
{
    // The path is let go either way; a failure fails the request.
    QWErrorPtr removeError;
    const bool removed = removeFileAtPath(path, &removeError);
    if (!removed)
        failWithError(removeError);
    path.clear();
    return removed;
}

bool QWHTTPRequest::removeTemporaryDownloadFile()
{
    return removeTemporaryFile(temporaryFileDownloadPath);
}

bool QWHTTPRequest::removeTemporaryUncompressedDownloadFile()
{
    return removeTemporaryFile(temporaryUncompressedDataDownloadPath_);
}

bool QWHTTPRequest::removeTemporaryUploadFile()
{
    return !didCreateTemporaryPostDataFile_ || removeTemporaryFile(postBodyFilePath_);
}

bool QWHTTPRequest::removeTemporaryCompressedUploadFile()
{
    return removeTemporaryFile(compressedPostBodyFilePath_);
}

// ---- progress

void QWHTTPRequest::setUploadProgressDelegate(QWProgressDelegate *delegate)
{
    std::lock_guard lock(cancelledLock_);
    uploadProgressDelegate_ = delegate;
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setMaxValue)
            target.setMaxValue(1.0);
    });
}

void QWHTTPRequest::setDownloadProgressDelegate(QWProgressDelegate *delegate)
{
    std::lock_guard lock(cancelledLock_);
    downloadProgressDelegate_ = delegate;
    callProgress(&QWHTTPRequest::downloadProgressDelegate_, [](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setMaxValue)
            target.setMaxValue(1.0);
    });
}

void QWHTTPRequest::callProgress(QWProgressDelegate *QWHTTPRequest::*field,
    const std::function<void(QWProgressDelegate &, QWHTTPRequest &)> &call) const
{
    auto self
        = std::const_pointer_cast<QWHTTPRequest>(std::static_pointer_cast<const QWHTTPRequest>(shared_from_this()));
    // The field is read again on the main thread, so a delegate cleared there is not called.
    onMainThread([self, field, call] {
        QWProgressDelegate *target = nullptr;
        {
            std::lock_guard lock(self->cancelledLock_);
            target = (*self).*field;
        }
        if (target)
            call(*target, *self);
    });
}

void QWHTTPRequest::setIndicator(QWProgressDelegate *QWHTTPRequest::*field, double progress, double total) const
{
    const double fraction = total > 0 ? progress / total : 0;
    callProgress(field, [fraction](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setDoubleValue)
            target.setDoubleValue(fraction);
    });
}

void QWHTTPRequest::performBlockOnMainThread(const std::function<void()> &block) const
{
    if (block)
        onMainThread(block);
}

void QWHTTPRequest::resetProgressDelegates()
{
    if (shouldResetUploadProgress) {
        incrementUploadSizeBy(showAccurateProgress ? qint64(postLength_) : 1);
        setIndicator(&QWHTTPRequest::uploadProgressDelegate_, 0, 1);
    }
    if (shouldResetDownloadProgress && partialDownloadSize_ == 0)
        setIndicator(&QWHTTPRequest::downloadProgressDelegate_, 0, 1);
}

void QWHTTPRequest::reportSentBytes(qint64 amount, double shown, double total)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestDidSendBytes(*self, amount);
    });
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
        if (target.didSendBytes)
            target.didSendBytes(request, amount);
    });
    setIndicator(&QWHTTPRequest::uploadProgressDelegate_, shown, total);
    const qint64 bodyLength = qint64(postLength_);
    if (bytesSentBlock_)
        performBlockOnMainThread([self, amount, bodyLength] {
            if (self->bytesSentBlock_)
                self->bytesSentBlock_(amount, bodyLength);
        });
}

void QWHTTPRequest::removeUploadProgressSoFar()
{
    const qint64 amount = -qint64(totalBytesSent_);
    reportSentBytes(amount, 0, double(postLength_));
}

void QWHTTPRequest::incrementUploadSizeBy(qint64 amount)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestIncrementUploadSizeBy(*self, amount);
        if (self->uploadSizeIncrementedBlock_)
            self->uploadSizeIncrementedBlock_(amount);
    });
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
        if (target.incrementUploadSizeBy)
            target.incrementUploadSizeBy(request, amount);
    });
}

void QWHTTPRequest::incrementDownloadSizeBy(qint64 amount)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestIncrementDownloadSizeBy(*self, amount);
        if (self->downloadSizeIncrementedBlock_)
            self->downloadSizeIncrementedBlock_(amount);
    });
    callProgress(
        &QWHTTPRequest::downloadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
            if (target.incrementDownloadSizeBy)
                target.incrementDownloadSizeBy(request, amount);
        });
}

void QWHTTPRequest::updateProgressIndicators()
{
    if (mainRequest())
        return;
    if (!showAccurateProgress && (!complete_ || updatedProgress_))
        return;
    std::lock_guard lock(requestshared::progressLock());
    updateUploadProgress();
    updateDownloadProgress();
}

void QWHTTPRequest::updateUploadProgress()
{
    if (cancelled_ || totalBytesSent_ == 0)
        return;
    if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength_) {
        uploadBufferSize_ = totalBytesSent_;
        incrementUploadSizeBy(-qint64(uploadBufferSize_));
    }
    qint64 amount = 0;
    if (showAccurateProgress) {
        if (totalBytesSent_ == postLength_ || lastBytesSent_ > 0)
            amount = qint64(totalBytesSent_) - qint64(lastBytesSent_);
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0)
        return;
    reportSentBytes(amount, double(totalBytesSent_ - uploadBufferSize_), double(postLength_ - uploadBufferSize_));
}

void QWHTTPRequest::updateDownloadProgress()
{
    if (!headersRead_ && !didUseCachedResponse_)
        return;
    if (needsRedirect_ || (contentLength_ == 0 && !complete_))
        return;
    const quint64 soFar = totalBytesRead_ + partialDownloadSize_;
    qint64 amount = 0;
    if (showAccurateProgress && contentLength_ > 0) {
        amount = qint64(soFar) - qint64(lastBytesRead_);
        if (amount == 0)
            return;
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestDidReceiveBytes(*self, amount);
    });
    callProgress(
        &QWHTTPRequest::downloadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
            if (target.didReceiveBytes)
                target.didReceiveBytes(request, amount);
        });
    const qint64 total = qint64(contentLength_ + partialDownloadSize_);
    setIndicator(&QWHTTPRequest::downloadProgressDelegate_, double(soFar), double(total));
    if (bytesReceivedBlock_)
        performBlockOnMainThread([self, amount, total] {
            if (self->bytesReceivedBlock_)
                self->bytesReceivedBlock_(amount, total);
        });
    lastBytesRead_ = soFar;
}
